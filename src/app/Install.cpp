#include "app/Install.h"

#include "app/Alert.h"
#include "pictures/Decode.h"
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

// The programs the program runs from beside itself, which go where it goes. A
// copy without one still runs: it passes over what the helper does, or draws
// its page pictures itself.
const QStringList helpers{QLatin1String(Decode::decoderFileName), QLatin1String(PageRenderer::fileName)};

// An older copy at the target goes to the trash. Empty on success, else the
// failure's description.
QString replaceInstalledCopy(const QString& source, const QString& target) {
    QFile old(target);
    if (QFileInfo(target).exists() || QFileInfo(target).isSymLink()) {
        // Qt looks for the home trash only in a data folder that exists, and
        // puts the file somewhere else otherwise.
        QDir().mkpath(Paths::supportRoot());
        if (!old.moveToTrash()) return old.errorString();
    }
    if (!QDir().mkpath(AppBundle::appsFolder())) return "Cannot make the folder " + AppBundle::appsFolder();
    QFile copy(source);
    if (!copy.copy(target)) return copy.errorString();
    return {};
}

// The program and the helpers beside it.
QString replaceInstalledCopies(const QString& bundle, const QString& target) {
    if (QString failure = replaceInstalledCopy(bundle, target); !failure.isEmpty()) return failure;
    const QDir from = QFileInfo(bundle).dir(), to = QFileInfo(target).dir();
    for (const QString& helper : helpers) {
        if (!from.exists(helper)) continue;
        if (QString failure = replaceInstalledCopy(from.filePath(helper), to.filePath(helper)); !failure.isEmpty())
            return failure;
    }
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
    const QString failure = replaceInstalledCopies(bundle, target);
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
