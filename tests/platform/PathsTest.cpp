/*
 * Checks Paths::runtime(), which picks the folder for the program's sockets, lock and pictures
 * folder, inside a temporary home. Each case sets TMPDIR, XDG_CACHE_HOME and XDG_RUNTIME_DIR and
 * stages what lies at the per-user name under TMPDIR. After runtime() runs, the test expects a
 * real directory owned by the user, with mode 0700 and, where a case says so, exactly the entries
 * listed. Cases that hand entries to another user need root and are skipped otherwise. The second
 * test runs only as root: it stages another user's leftovers, then checks from a child that has
 * become a non-root user that the program's own names can still be made.
 */
#include "platform/Paths.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Mode 0700 as Qt permission flags, used for folders closed to everyone but their owner.
constexpr QFile::Permissions ownerOnly = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// The mode bits of a folder, as the system keeps them.
mode_t modeOf(const QString& path) {
    // lstat measures a link itself, not its target. If the call fails, the zeroed struct gives 0,
    // which fails any mode check.
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    // The mask keeps the permission, set-id and sticky bits and drops the file type.
    return info.st_mode & 07777;
}

// Puts a socket, a link or a file at the path, as that user's.
void put(const QString& path, mode_t type, uid_t owner) {
    const QByteArray name = QFile::encodeName(path);
    // The link's target need not exist. Other types are made by mknod, which creates sockets and
    // regular files alike with mode 0600.
    if (type == S_IFLNK)
        EXPECT_EQ(::symlink("/elsewhere/orvane", name.constData()), 0);
    else
        EXPECT_EQ(::mknod(name.constData(), type | 0600, 0), 0);
    // lchown changes the entry itself, never a link's target, and a gid of -1 leaves the group as
    // it is. Giving an entry to another user only succeeds as root.
    EXPECT_EQ(::lchown(name.constData(), owner, gid_t(-1)), 0);
}

// Where the program's sockets go: a folder that only the user owns and
// reaches, whoever else uses the temporary folder; what another user put in it
// while it stood open goes, and the user's own stays.
TEST(Paths, TheRuntimeFolderIsOneOnlyTheUserOwnsAndReaches) {
    const QString home = TempHome::current().path();
    // The per-user name under the temporary folder is suffixed with the effective uid, so each
    // user gets a different one.
    const QString temporary = home + "/tmp", ownName = temporary + "/orvane-" + QString::number(::geteuid());
    // The fallback that runtime() is expected to use when the per-user name is held by a file, a
    // link or another user's folder.
    const QString inCache = home + "/cache/orvane-runtime";
    QDir().mkdir(temporary);
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(temporary));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home + "/cache"));
    // Puts TMPDIR back and unsets XDG_CACHE_HOME even if a case fails partway.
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
    // 65534 is only used here as a uid other than the tester's own.
    const uid_t me = ::geteuid(), another = 65534;
    // Leaves another user's socket, lock file and link beside the user's own socket and pictures
    // folder. Only the last two are expected to survive runtime().
    const auto theirsAndMine = [&](mode_t mode) {
        QDir().mkdir(ownName);
        ::chmod(QFile::encodeName(ownName).constData(), mode);
        put(ownName + "/orvane", S_IFSOCK, another);
        put(ownName + "/orvane.lock", S_IFREG, another);
        put(ownName + "/orvane-web-1", S_IFLNK, another);
        put(ownName + "/orvane-web-2", S_IFSOCK, me);
        QDir().mkdir(ownName + "/Veltrano QR");
    };
    // The session folder is used as given, but is passed over when it is open to others or
    // relative. The per-user folder is then used, and the cache folder when something else holds
    // that name.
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
        {"one left open to all, with another user's folders named like the socket and the lock, one closed and "
         "holding something",
         std::nullopt,
         [&] {
             QDir().mkdir(ownName);
             ::chmod(QFile::encodeName(ownName).constData(), 0777);
             for (const QString& name : {ownName + "/orvane", ownName + "/orvane.lock"}) {
                 QDir().mkdir(name, ownerOnly);
                 put(name + "/theirs", S_IFREG, another);
                 EXPECT_EQ(::chown(QFile::encodeName(name).constData(), another, another), 0);
             }
             QFile::remove(ownName + "/orvane.lock/theirs");
             put(ownName + "/orvane-web-2", S_IFSOCK, me);
         },
         ownName, true, QStringList{"orvane-web-2"}},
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
        // A file or a folder may be left at the per-user name by the previous case, so both are
        // removed, along with the cache fallback.
        QFile::remove(ownName);
        QDir(ownName).removeRecursively();
        QDir(inCache).removeRecursively();
        if (c.session)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(*c.session));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        // Staging happens after the environment is set and before runtime() looks.
        c.before();

        const QString folder = Paths::runtime();
        EXPECT_EQ(folder, c.folder);
        // A link to a directory would pass isDir, so isSymLink rules that case out.
        EXPECT_TRUE(QFileInfo(folder).isDir() && !QFileInfo(folder).isSymLink());
        EXPECT_EQ(QFileInfo(folder).ownerId(), ::geteuid());
        // Expected even where a case left the folder at 0777, so a folder that is kept is closed
        // again.
        EXPECT_EQ(modeOf(folder), 0700u);
        if (c.left) {
            // QDir::System is needed for sockets to be listed. Sorting by name makes the order
            // fixed.
            const QStringList held =
                QDir(folder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            // Joined into strings so that a mismatch prints both lists in full.
            EXPECT_EQ(held.join(", ").toStdString(), c.left->join(", ").toStdString());
        }
    }
    // The open session folder, made 0705, is still 0705: runtime() passes it over but leaves its
    // mode alone.
    EXPECT_EQ(modeOf(home + "/open"), 0705u) << "the session's folder is the session's to set";
}

// Runs `what` in a child process as that user, whom, unlike root, a folder
// closed to them stops; what it says.
std::string asUser(uid_t user, const std::function<std::string()>& what) {
    int pipe[2];
    EXPECT_EQ(::pipe(pipe), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        // Supplementary groups and the gid are dropped before the uid, because once the uid is
        // changed the process may no longer change its groups. If any step fails, the child
        // reports "not the user" instead of running what.
        const bool became = ::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0 &&
                            ::setresuid(user, user, user) == 0;
        const std::string said = became ? what() : "not the user";
        // _exit skips atexit handlers and stdio flushing inherited from the parent, so the child
        // cannot disturb the test run.
        [[maybe_unused]] const ssize_t written = ::write(pipe[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string said;
    char part[256];
    // Reads to end of file, so output longer than 256 bytes arrives in parts.
    for (ssize_t got; (got = ::read(pipe[0], part, sizeof part)) > 0;) said.append(part, size_t(got));
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The child's output is printed alongside a failure to show how far it got.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said;
    return said;
}

// Whatever another user left in the user's folder while it stood open, the
// user, who is not root, can make the program's socket, lock and pictures
// folder there once it is found, and the user's own socket stays.
TEST(Paths, WhatAnotherUserLeftInAFolderFoundOpenIsOutOfTheUsersWay) {
    // Root is needed to create entries owned by other users and to switch users in the child.
    if (::geteuid() != 0) GTEST_SKIP() << "only root stages two other users";
    const QString home = TempHome::current().path(), temporary = home + "/tmp";
    const uid_t user = 65533, another = 65534;
    const QString folder = temporary + "/orvane-" + QString::number(user);
    // The user reaches the temporary folder, as everyone does.
    ::chmod(QFile::encodeName(home).constData(), 0711);
    QDir().mkdir(temporary);
    ::chmod(QFile::encodeName(temporary).constData(), 01777);
    const QByteArray savedTemporary = qgetenv("TMPDIR"), savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temporary));
    // Without a session folder, runtime() goes to the per-user folder under TMPDIR.
    qunsetenv("XDG_RUNTIME_DIR");
    const auto restore = qScopeGuard([&] {
        qputenv("TMPDIR", savedTemporary);
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        ::chmod(QFile::encodeName(home).constData(), 0700);
    });

    // A folder of that user's with that mode, and a file of theirs in it.
    const auto theirs = [&](const QString& name, mode_t mode, bool holding) {
        EXPECT_TRUE(QDir().mkdir(name));
        if (holding) put(name + "/theirs", S_IFREG, another);
        // The file is put in before the folder changes owner and mode, so root can still fill a
        // folder that ends up closed to the user.
        EXPECT_EQ(::chown(QFile::encodeName(name).constData(), another, another), 0);
        EXPECT_EQ(::chmod(QFile::encodeName(name).constData(), mode), 0);
    };
    struct Case {
        const char* what;
        std::function<void()> left;
    };
    const QList<Case> cases = {
        {"folders named like the socket and the lock, closed to the user, one holding something",
         [&] {
             theirs(folder + "/orvane", 0700, true);
             theirs(folder + "/orvane.lock", 0700, false);
         }},
        {"a file the user may not read or write and a link to the user's own folder, in their places",
         [&] {
             EXPECT_EQ(::mknod(QFile::encodeName(folder + "/orvane").constData(), S_IFREG, 0), 0);
             EXPECT_EQ(::lchown(QFile::encodeName(folder + "/orvane").constData(), another, another), 0);
             EXPECT_EQ(::symlink(".", QFile::encodeName(folder + "/orvane.lock").constData()), 0);
             EXPECT_EQ(::lchown(QFile::encodeName(folder + "/orvane.lock").constData(), another, another), 0);
         }},
        {"a folder open to all named like the pictures folder, holding one closed to the user",
         [&] {
             theirs(folder + "/Veltrano QR", 0777, false);
             theirs(folder + "/Veltrano QR/closed", 0700, true);
         }},
        {"folders holding something under the program's names and hidden ones",
         [&] {
             for (const char* name : {"orvane", "orvane.lock", ".others-0", ".others-1", ".orvane"})
                 theirs(folder + "/" + name, 0700, true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(folder).removeRecursively();
        // The folder is the user's own but left at 0777, so another user could have written into
        // it. The user's socket goes in before the leftovers.
        QDir().mkdir(folder);
        ::chown(QFile::encodeName(folder).constData(), user, user);
        ::chmod(QFile::encodeName(folder).constData(), 0777);
        put(folder + "/orvane-web-2", S_IFSOCK, user);
        c.left();

        // Runs as the user, not root, so permissions apply. All results come back as one string,
        // so a failure shows every part at once.
        const std::string said = asUser(user, [&] {
            const QString found = Paths::runtime();
            if (found != folder) return "found " + found.toStdString();
            const auto at = [&](const char* name) { return QFile::encodeName(folder + "/" + name); };
            const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // The address is zero-initialised, so copying the path bytes without a terminator
            // still leaves sun_path terminated.
            std::memcpy(address.sun_path, at("orvane").constData(), size_t(at("orvane").size()));
            const bool socket = ::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
            // O_CREAT with O_EXCL fails if anything, even a dangling link, is at the name. Success
            // therefore shows that the lock name was cleared.
            const bool lock = ::open(at("orvane.lock").constData(), O_RDWR | O_CREAT | O_EXCL, 0600) >= 0;
            const bool pictures = ::mkdir(at("Veltrano QR").constData(), 0700) == 0;
            struct stat own {};
            const bool kept = ::lstat(at("orvane-web-2").constData(), &own) == 0 && S_ISSOCK(own.st_mode);
            // Each bool converts to 1 or 0 in the text.
            return "closed " + std::to_string(modeOf(folder) == 0700) + ", socket " + std::to_string(socket) +
                   ", lock " + std::to_string(lock) + ", pictures " + std::to_string(pictures) + ", own socket " +
                   std::to_string(kept);
        });
        EXPECT_EQ(said, "closed 1, socket 1, lock 1, pictures 1, own socket 1");
    }
}

}  // namespace
