#include "app/Install.h"

#include "app/Alert.h"
#include "pictures/PageRenderer.h"
#include "platform/AppBundle.h"
#include "platform/Application.h"
#include "platform/LoginItem.h"
#include "platform/MachineWords.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "platform/Workspace.h"
#include "service/Constants.h"
#include "service/Private.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString dontOfferMove = QStringLiteral("dontOfferMove");

// Empty on success, else the failure's description.
QString replaceInstalledCopy(const QString& bundle, const QString& target) {
    QFile old(target);
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) {
        // Qt looks for the home trash only in a data folder that exists, and
        // puts the file somewhere else otherwise.
        QDir().mkpath(Paths::supportRoot());
        if (!old.moveToTrash()) return old.errorString();
    }
    if (!QDir().mkpath(AppBundle::appsFolder())) return "Cannot make the folder " + AppBundle::appsFolder();
    QFile running(bundle);
    if (!running.copy(target)) return running.errorString();
    return {};
}

}  // namespace

QString Install::appsPath() { return AppBundle::appsPath(productName); }

bool Install::opensAtLogin() { return LoginItem::status() == LoginItem::Status::enabled; }

void Install::offerMove() {
    const QString bundle = AppBundle::path();
    if (bundle.startsWith(AppBundle::appsFolder() + "/") || bundle.contains("/build/") ||
        UserDefaults::standard().boolean(dontOfferMove)) {
        return;
    }

    const MachineWords words = MachineWords::here();
    const Alert::Answer answer = Alert::run({
        .message = words.moveQuestion,
        .informative = words.moveReason,
        .buttons = {words.moveButton, QStringLiteral("Not Now")},
        .suppression = QStringLiteral("Don't ask again"),
    });
    if (answer.suppressed) UserDefaults::standard().set(dontOfferMove, true);
    if (answer.button != 0) return;

    const QString target = appsPath();
    QString failure = replaceInstalledCopy(bundle, target);
    // The page renderer goes with the program, beside it; without one the
    // program draws its pages itself.
    const QString renderer = QFileInfo(bundle).path() + u'/' + QLatin1String(PageRenderer::fileName);
    if (failure.isEmpty() && QFileInfo(renderer).isFile())
        failure = replaceInstalledCopy(renderer, QFileInfo(target).path() + u'/' + QLatin1String(PageRenderer::fileName));
    if (!failure.isEmpty()) {
        Private::noteError("moving to Applications: " + failure);
        Alert::run({
            .message = QStringLiteral("The app could not be moved"),
            .informative = words.moveByHand + "\n\n" + failure,
        });
        return;
    }

    // The running copy stays where it is; the new one takes over once it has started.
    Workspace::openApplication(target, [](const QString& error) {
        if (error.isEmpty()) {
            Application::terminate();
        } else {
            Private::noteError("opening the moved app: " + error);
        }
    });
}

void Install::setOpensAtLogin(bool on) {
    const QString failure = on ? LoginItem::registerApp() : LoginItem::unregisterApp();
    if (!failure.isEmpty()) Private::noteError("open at login: " + failure);
    if (!on) return;
    if (LoginItem::status() == LoginItem::Status::requiresApproval) LoginItem::openSettings();
}
