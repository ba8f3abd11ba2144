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

// Where the program's sockets go: a folder that only the user owns and
// reaches, whoever else uses the temporary folder.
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
        bool needsRoot = false;  // to give a folder to another user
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
    }
    EXPECT_EQ(modeOf(home + "/open"), 0705u) << "the session's folder is the session's to set";
}

}  // namespace
