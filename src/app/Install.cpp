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
#include <QTemporaryDir>

#include <functional>
#include <vector>

namespace {

const QString dontOfferMove = QStringLiteral("dontOfferMove");

// The programs the program runs from beside itself, which go where it goes. A
// copy without one still runs: it passes over what the helper does, or draws
// its page pictures itself.
const QStringList helpers{QLatin1String(Decode::decoderFileName), QLatin1String(PageRenderer::fileName)};

// One file of the move: the running one (empty when it is missing) and its place.
struct Part {
    QString from, to;
};

QString failureOf(const Part& part, const QString& why) { return "“" + QFileInfo(part.to).fileName() + "” — " + why; }

// Steps already taken, undone in reverse when a later one fails.
class Undo {
public:
    ~Undo() {
        for (auto step = steps.rbegin(); step != steps.rend(); ++step) (*step)();
    }
    void add(std::function<void()> step) { steps.push_back(std::move(step)); }
    void keep() { steps.clear(); }

private:
    std::vector<std::function<void()>> steps;
};

// A file the Trash took goes back where it was, and the Trash forgets it.
void untrash(const QString& inTrash, const QString& place) {
    if (!QFile::rename(inTrash, place)) return;
    const QFileInfo trashed(inTrash);
    QFile::remove(trashed.dir().absolutePath() + "/../info/" + trashed.fileName() + ".trashinfo");
}

// The program and its helpers move together or not at all: each is first
// copied beside its place, then the older copies go to the Trash (also one
// whose helper is missing here, which would speak an older command line),
// then the copies take their places. Empty on success, else what failed,
// naming the part.
QString moveTogether(const QList<Part>& parts) {
    if (!QDir().mkpath(AppBundle::appsFolder())) return "Cannot make the folder " + AppBundle::appsFolder();
    const QTemporaryDir copies(AppBundle::appsFolder() + "/.moving-XXXXXX");
    if (!copies.isValid()) return copies.errorString();
    for (const Part& part : parts) {
        QFile from(part.from);
        if (!part.from.isEmpty() && !from.copy(copies.filePath(QFileInfo(part.to).fileName())))
            return failureOf(part, from.errorString());
    }

    Undo undo;
    // Qt looks for the home trash only in a data folder that exists, and puts
    // the file somewhere else otherwise.
    QDir().mkpath(Paths::supportRoot());
    for (const Part& part : parts) {
        if (!QFileInfo::exists(part.to) && !QFileInfo(part.to).isSymLink()) continue;
        QFile older(part.to);
        if (!older.moveToTrash()) return failureOf(part, older.errorString());
        undo.add([inTrash = older.fileName(), place = part.to] { untrash(inTrash, place); });
    }
    for (const Part& part : parts) {
        if (part.from.isEmpty()) continue;
        QFile copy(copies.filePath(QFileInfo(part.to).fileName()));
        if (!copy.rename(part.to)) return failureOf(part, copy.errorString());
        undo.add([place = part.to] { QFile::remove(place); });
    }
    undo.keep();
    return {};
}

// The program and the helpers, each with its place beside the installed copy.
QList<Part> partsOf(const QString& bundle, const QString& target) {
    QList<Part> parts{{bundle, target}};
    const QDir from = QFileInfo(bundle).dir(), to = QFileInfo(target).dir();
    for (const QString& helper : helpers)
        parts.append({from.exists(helper) ? from.filePath(helper) : QString(), to.filePath(helper)});
    return parts;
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
    const QString failure = moveTogether(partsOf(bundle, target));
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
