#include "service/CarryOver.h"

#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "service/Constants.h"
#include "service/Private.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>

#include <sys/stat.h>

namespace {

bool somethingAt(const QString& path) {
    QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

}  // namespace

QString CarryOver::oldFolder() { return Paths::supportRoot() + "/Veltrano Folio"; }

void CarryOver::run() {
    UserDefaults& defaults = UserDefaults::standard();
    if (defaults.boolean("carriedOver")) return;
    // Marked first, so that a step that fails is not tried again at every start.
    defaults.set("carriedOver", true);

    UserDefaults old(oldBundle);
    // The server the previous edition talked to, whatever the present one is.
    const QString oldServer = old.string("server");
    for (const QString& key : old.keys()) {
        if (!defaults.contains(key)) defaults.set(key, old.value(key));
    }

    if (QFileInfo(oldFolder()).isDir() && !somethingAt(Private::dir())) {
        QDir().mkpath(QFileInfo(Private::dir()).path());
        // Everything in it, modes kept and links copied as links; a failure leaves what was made.
        std::error_code failed;
        std::filesystem::copy(QFile::encodeName(oldFolder()).toStdString(),
                              QFile::encodeName(Private::dir()).toStdString(),
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                              failed);
        // The copy took the old folder's mode; it holds the session cookie.
        ::chmod(QFile::encodeName(Private::dir()).constData(), 0700);
        // The old edition kept no server with its cookie: it belongs to the
        // server the old settings name, never to the one set now; naming none,
        // they meant the built-in one.
        const QString carried = Private::read(QStringLiteral("session"));
        if (!carried.trimmed().isEmpty()) Private::setCookie(carried, oldServer.isEmpty() ? Maker::serviceHost : oldServer);
    }
}
