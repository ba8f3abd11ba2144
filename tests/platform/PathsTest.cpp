#include "platform/Paths.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// The mode bits of a folder, as the system keeps them.
mode_t modeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

// Puts a socket, a link or a file at the path, as that user's.
void put(const QString& path, mode_t type, uid_t owner) {
    const QByteArray name = QFile::encodeName(path);
    if (type == S_IFLNK)
        EXPECT_EQ(::symlink("/elsewhere/orvane", name.constData()), 0);
    else
        EXPECT_EQ(::mknod(name.constData(), type | 0600, 0), 0);
    EXPECT_EQ(::lchown(name.constData(), owner, gid_t(-1)), 0);
}

// Where the program's sockets go: a folder that only the user owns and
// reaches, whoever else uses the temporary folder; what another user put in it
// while it stood open goes, and the user's own stays.
TEST(Paths, TheRuntimeFolderIsOneOnlyTheUserOwnsAndReaches) {
    const QString home = TempHome::current().path();
    const QString temporary = home + "/tmp", ownName = temporary + "/orvane-" + QString::number(::geteuid());
    const QString inCache = home + "/cache/orvane-runtime";
    QDir().mkdir(temporary);
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + "/cache"));
    const auto restore = qScopeGuard([&] {
        qputenv("TMPDIR", savedTemporary);
        qunsetenv("XDG_CACHE_HOME");
    });

    struct Case {
        const char* what;
        std::optional<QString> session;  // $XDG_RUNTIME_DIR
        std::function<void()> before;
        QString folder;
        bool needsRoot = false;  // to give a folder or a file to another user
        std::optional<QStringList> left = std::nullopt;  // what the folder holds then
    };
    const uid_t me = ::geteuid(), another = 65534;
    const auto theirsAndMine = [&](mode_t mode) {
        QDir().mkdir(ownName);
        ::chmod(QFile::encodeName(ownName).constData(), mode);
        put(ownName + "/orvane", S_IFSOCK, another);
        put(ownName + "/orvane.lock", S_IFREG, another);
        put(ownName + "/orvane-web-1", S_IFLNK, another);
        put(ownName + "/orvane-web-2", S_IFSOCK, me);
        QDir().mkdir(ownName + "/Veltrano QR");
    };
    const QList<Case> cases = {
        {"the session's own", home + "/run", [] {}, home + "/run"},
        {"no session folder", std::nullopt, [] {}, ownName},
        {"a session folder open to others", home + "/open",
         [&] { QDir().mkdir(home + "/open", ownerOnly | QFile::ReadOther | QFile::ExeOther); }, ownName},
        {"a session folder named relatively", QString("run"), [] {}, ownName},
        {"one made before and opened since", std::nullopt,
         [&] { QDir().mkdir(ownName, ownerOnly | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther); }, ownName},
        {"a file in its place", std::nullopt, [&] { QFile(ownName).open(QIODevice::WriteOnly); }, inCache},
        {"a link in its place", std::nullopt, [&] { QFile::link(home + "/run", ownName); }, inCache},
        {"another user's in its place", std::nullopt,
         [&] {
             QDir().mkdir(ownName, ownerOnly);
             EXPECT_EQ(::chown(QFile::encodeName(ownName).constData(), 65534, 65534), 0);
         },
         inCache, true},
        {"one left open to all, with another user's socket, lock and link in it", std::nullopt,
         [&] { theirsAndMine(0777); }, ownName, true, QStringList{"Veltrano QR", "orvane-web-2"}},
        {"one closed since, another user's socket, lock and link still in it", std::nullopt,
         [&] { theirsAndMine(0700); }, ownName, true, QStringList{"Veltrano QR", "orvane-web-2"}},
        {"one left open, with the user's own socket in it", std::nullopt,
         [&] {
             QDir().mkdir(ownName);
             ::chmod(QFile::encodeName(ownName).constData(), 0777);
             put(ownName + "/orvane", S_IFSOCK, me);
         },
         ownName, false, QStringList{"orvane"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;  // only root gives a folder away
        QFile::remove(ownName);
        QDir(ownName).removeRecursively();
        QDir(inCache).removeRecursively();
        if (c.session)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*c.session));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        c.before();

        const QString folder = Paths::runtime();
        EXPECT_EQ(folder, c.folder);
        EXPECT_TRUE(QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink());
        EXPECT_EQ(QFileInfo(folder).ownerId(), ::geteuid());
        EXPECT_EQ(modeOf(folder), 0700u);
        if (c.left) {
            const QStringList held =
                QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            EXPECT_EQ(held.join(", ").toStdString(), c.left->join(", ").toStdString());
        }
    }
    EXPECT_EQ(modeOf(home + "/open"), 0705u) << "the session's folder is the session's to set";
}

}  // namespace
