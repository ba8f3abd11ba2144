#include "platform/Paths.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {
QString fromEnvironment(const char* name, const QString& fallback) {
    QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? value : fallback;
}

// Whether it is a folder itself, not a link to one, of this user's; and then
// whether it is closed to everyone else.
struct Own {
    bool folder = false, closed = false;
};
Own ownFolder(const QByteArray& name) {
    struct stat info {};
    if (::lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return {};
    return {true, (info.st_mode & 077) == 0};
}

bool isOwnAndClosed(const QString& path) { return ownFolder(QFile::encodeName(path)).closed; }

// What another user put in the folder while it stood open to others may stand
// in for the program's sockets, its lock or its folders: it goes. A folder
// that still holds something, which the user may be unable to empty, is set
// aside under a hidden name the program never uses; renaming it within the
// user's own folder needs no right to it.
void clearOthers(const QString& path) {
    const QString aside = QStringLiteral(".others-");
    const QDir::Filters everything = QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot;
    int next = 0;
    for (const QString& entry : QDir(path).entryList(everything)) {
        const QByteArray name = QFile::encodeName(Paths::join(path, entry));
        struct stat info {};
        if (::lstat(name.constData(), &info) != 0 || info.st_uid == ::geteuid()) continue;
        if (!S_ISDIR(info.st_mode)) {
            ::unlink(name.constData());
            continue;
        }
        if (::rmdir(name.constData()) == 0 || entry.startsWith(aside)) continue;
        // A name taken, by the user's or by one set aside before, is passed over.
        for (;; ++next) {
            const QByteArray to = QFile::encodeName(Paths::join(path, aside + QString::number(next)));
            struct stat taken {};
            if (::lstat(to.constData(), &taken) == 0) continue;
            if (::rename(name.constData(), to.constData()) == 0 || (errno != EEXIST && errno != ENOTEMPTY)) break;
        }
    }
}

// Makes the folder for this user alone, or closes it again when it is the
// user's already, with nothing of another user's in the way; false when it is
// anything else (another user's, a link, a file).
bool makeOwn(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) return false;
    const Own own = ownFolder(name);
    if (!own.folder || (!own.closed && ::chmod(name.constData(), 0700) != 0)) return false;
    clearOthers(path);
    return true;
}
}  // namespace

QString Paths::home() { return fromEnvironment("HOME", QDir::homePath()); }

QString Paths::supportRoot() {
#ifdef Q_OS_MACOS
    return home() + "/Library/Application Support";
#else
    return fromEnvironment("XDG_DATA_HOME", home() + "/.local/share");
#endif
}

QString Paths::configRoot() { return fromEnvironment("XDG_CONFIG_HOME", home() + "/.config"); }

QString Paths::runtime() {
    const QString given = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(given) && isOwnAndClosed(given)) return given;
    // The temporary folder is everyone's: another user may have taken the name
    // first, and the cache folder under the user's home is then the place.
    const QString made = join(QDir::tempPath(), "orvane-" + QString::number(::geteuid()));
    if (makeOwn(made)) return made;
    const QString cache = fromEnvironment("XDG_CACHE_HOME", home() + "/.cache");
    const QString inCache = join(cache, QStringLiteral("orvane-runtime"));
    if (QDir().mkpath(cache) && makeOwn(inCache)) return inCache;
    return {};
}

QString Paths::join(QString folder, const QString& name) {
    while (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    return folder.endsWith(u'/') ? folder + name : folder + u'/' + name;
}
