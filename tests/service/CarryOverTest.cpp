/*
 * Checks the one-time carry-over that copies an older edition's settings and private folder into
 * the current ones. Settings are merged, and a key already present wins. The folder is copied only
 * when no private folder exists yet, and the copy ends up readable by its owner alone. The old
 * session cookie is filed under the server the old settings named, or under the built-in server
 * when they named none. Each test seeds the old store and folder through the helpers, calls
 * CarryOver::run, then reads the current defaults and Private. A "carriedOver" mark in the current
 * defaults makes any later run do nothing.
 */
#include "platform/UserDefaults.h"
#include "service/CarryOver.h"
#include "service/Constants.h"
#include "service/Network.h"
#include "service/Private.h"
#include "support/Await.h"
#include "support/TempHome.h"
#include "support/TestService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// defaults() is the current edition's store. oldDefaults() builds a new handle on
// CarryOver::oldBundle at each call, so anything written through it is what run() later reads as
// the old edition's settings.
UserDefaults& defaults() { return UserDefaults::standard(); }
UserDefaults oldDefaults() { return UserDefaults(CarryOver::oldBundle); }

// The parent directories are made first so nested paths such as pages/abc.jpg can be written. A
// failed open fails the test through ASSERT, which in a void helper only returns from the helper.
void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A missing file reads as an empty array, so a comparison with the expected bytes fails instead of
// stopping the test.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An old edition that left settings and a folder with a cookie and a picture.
void oldEditionLeftThingsBehind() {
    // The three keys cover the cases checked below: a key the current store lacks (org), one it
    // may already hold (server), and a value that is not text.
    oldDefaults().set("org", "old-org");
    oldDefaults().set("server", "old.example.com");
    oldDefaults().set("orgPictures.old-org", true);
    // The session file holds the old cookie and is set to 0600 below, so the copy's mode can be
    // compared with it.
    writeFile(CarryOver::oldFolder() + "/session", "old-cookie");
    writeFile(CarryOver::oldFolder() + "/pages/abc.jpg", "\xff\xd8 jpeg");
    ::chmod(QFile::encodeName(CarryOver::oldFolder() + "/session").constData(), 0600);
}

TEST(CarryOver, TakesOldSettingsAndFolderWithoutRemovingThem) {
    oldEditionLeftThingsBehind();
    // Setting server in the current store makes it a conflict. Because it differs from the old
    // server, the carried cookie belongs to the old server's name and not to the present one.
    defaults().set("server", "mine.example.com");

    // All checks follow directly after run() returns, with no event loop in between.
    CarryOver::run();

    EXPECT_TRUE(defaults().boolean("carriedOver"));
    EXPECT_EQ(defaults().string("org"), "old-org");
    EXPECT_EQ(defaults().string("server"), "mine.example.com");  // a key already present wins
    EXPECT_EQ(defaults().value("orgPictures.old-org"), QVariant(true));  // values keep their type
    EXPECT_EQ(Private::cookie(), "");  // the server set now never set it
    EXPECT_EQ(Private::cookieFor("old.example.com"), "old-cookie");
    EXPECT_EQ(readFile(Private::url("pages/abc.jpg")), "\xff\xd8 jpeg");
    // It is zero-initialised, so if stat fails the mode reads as 0 and the check below fails
    // instead of reading leftover bytes.
    struct stat info {};
    ::stat(QFile::encodeName(Private::url("session")).constData(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Reading the old store and folder back shows that carry-over copies and never moves or
    // deletes.
    EXPECT_EQ(oldDefaults().string("org"), "old-org");
    EXPECT_EQ(readFile(CarryOver::oldFolder() + "/session"), "old-cookie");
}

// The old folder is left open to group and world, and umask(0) removes the usual masking, so a
// 0700 result can only come from run() setting the mode itself.
TEST(CarryOver, TheCopiedFolderIsTheOwnersAloneWhateverTheUmask) {
    oldEditionLeftThingsBehind();
    ::chmod(QFile::encodeName(CarryOver::oldFolder()).constData(), 0755);
    // umask returns the mask it replaces, and that mask is put back right after run() so later
    // tests see the process's usual mask.
    const mode_t before = ::umask(0);
    CarryOver::run();
    ::umask(before);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(Private::dir()).constData(), &info), 0);
    // Masking with 07777 also keeps the setuid, setgid and sticky bits, so any of them being set
    // fails the check too.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(readFile(Private::url("pages/abc.jpg")), "\xff\xd8 jpeg");
}

// The local service is the server set now; the old edition talked to the
// server its settings name, or to one nobody can tell.
TEST(CarryOver, TheCarriedCookieGoesOnlyToTheServerThatSetIt) {
    // An absent oldServer means the old settings named no server. An absent presentServer means
    // the current store has none.
    struct Case {
        const char* name;
        std::optional<QString> oldServer;  // "%HOST%": the local service
        std::optional<QString> presentServer;
        QByteArray cookieSent;  // to the local service; empty: none
    };
    const QList<Case> cases = {
        {"the old server is the one set now", "%HOST%", std::nullopt, "vn-session=old-cookie"},
        {"another server is set now", "old.example.com", "%HOST%", ""},
        {"the old server set again by hand", "%HOST%", "%HOST%", "vn-session=old-cookie"},
        {"the old edition used the built-in server", std::nullopt, "%HOST%", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are built inside the loop, so each case starts with its own TempHome and its own
        // TestService, with a host that differs from case to case.
        TempHome home;
        TestService service;
        service.trust();
        service.answer("GET", "/svc/auth/auth/socket-token", TestService::json(200, {{"token", "t"}}));
        // "%HOST%" is replaced per case because each case's service has its own host.
        const auto server = [&](const QString& value) { return QString(value).replace("%HOST%", service.host()); };
        oldDefaults().set("org", "acme");
        if (c.oldServer) oldDefaults().set("server", server(*c.oldServer));
        if (c.presentServer) defaults().set("server", server(*c.presentServer));
        writeFile(CarryOver::oldFolder() + "/session", "old-cookie");

        CarryOver::run();
        // A Network made after run() asks for a socket token through canSend. That request is the
        // only place the test sees which cookie, if any, the carried session sends to the local
        // service.
        Network net;
        awaitValue(net.canSend());

        const QList<TestService::Request> asked = service.requests();
        // An empty header is expected both when no request went out and when the request carried
        // no cookie.
        EXPECT_EQ(asked.isEmpty() ? QByteArray() : asked.first().header("cookie"), c.cookieSent);
        // Whatever server is set now, the cookie stays filed under the old server's name.
        if (c.oldServer) {
            EXPECT_EQ(Private::cookieFor(server(*c.oldServer)), "old-cookie");
        }
    }
}

// Old settings that name no server meant the built-in one: a speaker who never
// changed it stays signed in there, and nowhere else.
TEST(CarryOver, ACookieOfOldSettingsWithoutAServerIsTheBuiltInServers) {
    // These cases cover old settings that named no server. The built-in host typed in by hand
    // counts as that same server.
    struct Case {
        const char* name;
        std::optional<QString> presentServer;
        QString cookie;  // for the server set now
    };
    const QList<Case> cases = {
        {"no server set now either", std::nullopt, "old-cookie"},
        {"the built-in server set by hand", Maker::serviceHost, "old-cookie"},
        {"another server set now", "mine.example.com", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        oldDefaults().set("org", "acme");
        if (c.presentServer) defaults().set("server", *c.presentServer);
        writeFile(CarryOver::oldFolder() + "/session", "old-cookie");

        CarryOver::run();
        // Private::cookie() looks up the cookie for the server set now, so it is empty when
        // another host is set. The next line shows it is still filed under Maker::serviceHost.
        EXPECT_EQ(Private::cookie(), c.cookie);
        EXPECT_EQ(Private::cookieFor(Maker::serviceHost), "old-cookie");
    }
}

// With nothing old present, the first run only sets the mark. Old data that appears afterwards is
// ignored by the second run, so neither org nor the private folder shows up.
TEST(CarryOver, RunsOnceOnly) {
    CarryOver::run();
    EXPECT_TRUE(defaults().boolean("carriedOver"));
    oldEditionLeftThingsBehind();  // appears after the first start

    CarryOver::run();
    EXPECT_FALSE(defaults().contains("org"));
    EXPECT_FALSE(QFileInfo::exists(Private::dir()));
}

// An existing empty private folder blocks the folder copy, while the settings are still merged.
TEST(CarryOver, NeverCopiesOverAPrivateFolderThatExists) {
    oldEditionLeftThingsBehind();
    QDir().mkpath(Private::dir());

    CarryOver::run();
    EXPECT_TRUE(QDir(Private::dir()).isEmpty());
    EXPECT_EQ(defaults().string("org"), "old-org");
}

// keys() holding only the mark shows that run() writes nothing else when there is no old store and
// no old folder.
TEST(CarryOver, WithNothingOldOnlyTheMarkIsSet) {
    CarryOver::run();
    EXPECT_EQ(defaults().keys(), QStringList({"carriedOver"}));
    EXPECT_FALSE(QFileInfo::exists(Private::dir()));
}

}  // namespace
