/*
 * Tests for Settings and Demo over the UserDefaults store. Values kept for an org live under keys
 * of the form "kind.org", and the pin under "pin.org.room". Switching the stored org therefore
 * hides one org's values and brings back another's, and a live demo session stands in for the org
 * and room until the test clock passes its end. Orgs whose names differ only in slashes keep
 * separate values, and a store file written directly as a serialized map is read under the keys it
 * spells. The RefreshOffer fixture points the server at a local TestService and checks which
 * answers from the org's config.json change the three offer flags.
 */
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Constants.h"
#include "service/Demo.h"
#include "service/Settings.h"
#include "support/Await.h"
#include "support/SharedSessionWatch.h"
#include "support/TestService.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QVariantList>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <sys/stat.h>

namespace {

UserDefaults& defaults() { return UserDefaults::standard(); }

// The session ends secondsLeft after the test clock's now, so advancing the clock past that ends
// the demo.
DemoSession demoFor(double secondsLeft) {
    return DemoSession{"demo-org", "d1", "Demo room", "AB12", "tok", Clock::now() + secondsLeft};
}

TEST(Settings, ServerFallsBackToTheBuiltInHostWhenMissingOrEmpty) {
    EXPECT_EQ(Settings::server(), Maker::serviceHost);
    defaults().set("server", QString());
    EXPECT_EQ(Settings::server(), Maker::serviceHost);
    // Only a missing or empty value falls back; surrounding blanks are not trimmed.
    defaults().set("server", " vn.example.org ");
    EXPECT_EQ(Settings::server(), " vn.example.org ");  // used as it stands
}

// The store holds the demo's token.
TEST(Settings, TheStoreIsReadableByItsOwnerAloneWhateverTheUmask) {
    // Two starting points: no store file at all, or one already made by writing "org" and then
    // opened to 0644.
    const QList<QPair<const char*, std::optional<mode_t>>> cases = {
        {"made by the program", std::nullopt},
        {"made open to all before", 0644},
    };
    for (const auto& [what, modeBefore] : cases) {
        SCOPED_TRACE(what);
        // The store file is removed each round, so the first case really starts without one.
        QFile::remove(defaults().filePath());
        if (modeBefore) {
            defaults().set("org", "acme");
            ::chmod(QFile::encodeName(defaults().filePath()).constData(), *modeBefore);
        }
        const mode_t before = ::umask(0);
        Demo::set(demoFor(600));
        ::umask(before);
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(defaults().filePath()).constData(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        ASSERT_TRUE(Demo::current().has_value());
        EXPECT_EQ(Demo::current()->token, "tok");
        // The org written before the demo in the second case survives Demo::set; with no store
        // beforehand there is no org key and string() gives empty text.
        EXPECT_EQ(defaults().string("org"), modeBefore ? "acme" : "");
    }
}

TEST(Settings, PerOrgKeysFollowTheOrgAndComeBackWhenItIsChosenAgain) {
    EXPECT_EQ(Settings::org(), "");
    // With no org, the per-org key ends in a bare dot.
    Settings::setOrgToken("bare");
    EXPECT_EQ(defaults().string("orgToken."), "bare");

    defaults().set("org", "acme");
    Settings::setRoom("r1", "Main hall");
    Settings::keepOffer(true, false);
    Settings::keepNearby(true);
    EXPECT_EQ(defaults().string("room.acme"), "r1");
    EXPECT_EQ(defaults().string("roomName.acme"), "Main hall");

    // A different org sees none of acme's keys, so room is unset and the flags read false until
    // acme is chosen again.
    defaults().set("org", "other");
    EXPECT_EQ(Settings::room(), std::nullopt);
    EXPECT_FALSE(Settings::allowPictures());
    EXPECT_FALSE(Settings::allowNearby());

    defaults().set("org", "acme");
    EXPECT_EQ(Settings::room(), "r1");
    EXPECT_EQ(Settings::roomName(), "Main hall");
    EXPECT_TRUE(Settings::allowPictures());
    EXPECT_FALSE(Settings::offerDownload());
    EXPECT_TRUE(Settings::allowNearby());
}

TEST(Settings, AnEmptyRoomIsNoRoomAndHidesItsName) {
    defaults().set("org", "acme");
    // An empty room counts as no room, and the name is hidden even though it is still stored.
    defaults().set("room.acme", QString());
    defaults().set("roomName.acme", "Stale name");
    EXPECT_EQ(Settings::room(), std::nullopt);
    EXPECT_EQ(Settings::roomName(), "");
}

TEST(Settings, SettingNoRoomStoresEmptyTextUnderBothKeys) {
    defaults().set("org", "acme");
    Settings::setRoom("r1", "Main hall");
    // With no room, the given name is ignored and both keys get empty text.
    Settings::setRoom(std::nullopt, "ignored");
    EXPECT_EQ(defaults().value("room.acme"), QVariant(QString()));
    EXPECT_EQ(defaults().value("roomName.acme"), QVariant(QString()));
}

TEST(Settings, ADemoStandsInForTheOrgAndRoomAndItsKeysAreUsedUntilItEnds) {
    defaults().set("org", "acme");
    Settings::setRoom("r1", "Main hall");
    Demo::set(demoFor(60));

    EXPECT_EQ(Settings::org(), "demo-org");
    EXPECT_EQ(Settings::room(), "d1");
    EXPECT_EQ(Settings::roomName(), "Demo room");
    // setRoom writes under the demo org, yet room() keeps giving the demo's room while the demo
    // lasts.
    Settings::setRoom("r2", "Side room");  // still written, under the demo org's keys
    EXPECT_EQ(defaults().string("room.demo-org"), "r2");
    EXPECT_EQ(Settings::room(), "d1");
    Settings::keepOffer(true, true);
    EXPECT_TRUE(defaults().boolean("orgPictures.demo-org"));

    // One second past the 60-second demo, the stored org, its room and its flags apply again; acme
    // never kept an offer, so pictures read false.
    Clock::advanceForTesting(61);
    EXPECT_EQ(Settings::org(), "acme");
    EXPECT_EQ(Settings::room(), "r1");
    EXPECT_FALSE(Settings::allowPictures());
}

TEST(Settings, PinKeyNamesOrgAndRoom) {
    defaults().set("org", "acme");
    Settings::setPin(Pin{52.5, 13.4});
    // With no room the pin key ends in a dot. Choosing room r1 switches to "pin.acme.r1", which is
    // empty at first, and clearing the room brings the first pin back.
    EXPECT_EQ(defaults().value("pin.acme.").toList(), (QVariantList{52.5, 13.4}));
    Settings::setRoom("r1", "Hall");
    EXPECT_EQ(Settings::pin(), std::nullopt);
    Settings::setPin(Pin{1, 2});
    EXPECT_EQ(Settings::pin(), (Pin{1, 2}));
    Settings::setPin(std::nullopt);
    EXPECT_FALSE(defaults().contains("pin.acme.r1"));
    Settings::setRoom(std::nullopt, "");
    EXPECT_EQ(Settings::pin(), (Pin{52.5, 13.4}));
}

TEST(Settings, APinOfTheWrongShapeIsNoPin) {
    defaults().set("org", "acme");
    // A pin must be a list of exactly two numbers; any other count, a string inside, or a plain
    // string or number gives no pin.
    const QList<QVariant> wrongShapes = {
        QVariantList{1.0}, QVariantList{1.0, 2.0, 3.0}, QVariantList{1.0, QString("2")},
        QVariantList{}, QVariant(QString("1,2")), QVariant(3.0)};
    for (const QVariant& stored : wrongShapes) {
        defaults().set("pin.acme.", stored);
        EXPECT_EQ(Settings::pin(), std::nullopt) << stored.toString().toStdString();
    }
    defaults().set("pin.acme.", QVariantList{1, 2});  // whole numbers are numbers too
    EXPECT_EQ(Settings::pin(), (Pin{1, 2}));
}

// Everything an org keeps, written and read back under the current org.
struct OrgValues {
    QString room, roomName, token;
    bool pictures, download, nearby;
    std::optional<Pin> pin;
    // Defaulted equality lets one EXPECT_EQ compare everything an org keeps at once.
    bool operator==(const OrgValues&) const = default;
};

void keep(const OrgValues& values) {
    Settings::setRoom(values.room, values.roomName);
    Settings::setOrgToken(values.token);
    Settings::keepOffer(values.pictures, values.download);
    Settings::keepNearby(values.nearby);
    Settings::setPin(values.pin);
}

// No room maps to empty text so that it compares equal to the empty room in an OrgValues.
OrgValues stored() {
    return {Settings::room().value_or(QString()), Settings::roomName(), Settings::orgToken(), Settings::allowPictures(),
            Settings::offerDownload(), Settings::allowNearby(), Settings::pin()};
}

TEST(Settings, OrgsThatDifferOnlyInTheirSlashesKeepTheirOwnValues) {
    const QList<QPair<QString, QString>> pairs = {
        {"acme/", "acme"}, {"a//b", "a/b"}, {"/acme", "acme"}, {"a/b", "a%2Fb"}, {"x/", "x//"}};
    const OrgValues first{"r1", "Main hall", "tok-1", true, true, true, Pin{1.5, 2.5}};
    const OrgValues second{"r2", "Side room", "tok-2", false, true, false, Pin{-3, 4}};
    const OrgValues nothing{"", "", "", false, false, false, std::nullopt};
    for (const auto& [one, other] : pairs) {
        SCOPED_TRACE((one + " and " + other).toStdString());
        // All keys are cleared so each pair starts from an empty store.
        for (const QString& key : defaults().keys()) defaults().remove(key);
        defaults().set("org", one);
        keep(first);
        defaults().set("org", other);
        EXPECT_EQ(stored(), nothing);
        keep(second);
        defaults().set("org", one);
        EXPECT_EQ(stored(), first);
        // The key spells the org exactly as given, slashes included.
        EXPECT_TRUE(defaults().keys().contains("orgToken." + one));
        defaults().set("org", other);
        EXPECT_EQ(stored(), second);
        Settings::setPin(std::nullopt);  // removing one org's pin leaves the other's
        defaults().set("org", one);
        EXPECT_EQ(Settings::pin(), first.pin);
    }
}

// The store as an earlier version wrote it, where a slash in a key was kept as
// QSettings folded it.
void storeAsEarlierVersions(const QMap<QString, QVariant>& values) {
    // Writes the map straight into the store's file in QDataStream form, bypassing UserDefaults,
    // so the test controls the exact keys on disk.
    QFile file(defaults().filePath());
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).path()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QDataStream out(&file);
    out.setVersion(QDataStream::Qt_6_4);
    out << values;
}

TEST(Settings, WhatAnEarlierVersionStoredIsReadUnderTheKeyThatSpellsIt) {
    storeAsEarlierVersions({{"org", "a/b"},
                            {"room.a/b", "r1"},
                            {"roomName.a/b", "Main hall"},
                            {"orgToken.a/b", "tok"},
                            {"orgPictures.a/b", true},
                            {"pin.a/b.r1", QVariantList{1.5, 2.5}},
                            {"orgToken.acme", "acme's"}});
    // Download and nearby were never stored, so they read false.
    const OrgValues earlier{"r1", "Main hall", "tok", true, false, false, Pin{1.5, 2.5}};
    EXPECT_EQ(stored(), earlier);
    // Reading leaves the seven stored keys as they are and adds none.
    EXPECT_EQ(defaults().keys().size(), 7);
    EXPECT_TRUE(defaults().keys().contains("pin.a/b.r1"));

    // "a//b" is a different org from "a/b" and sees none of its values.
    defaults().set("org", "a//b");
    EXPECT_EQ(stored(), (OrgValues{"", "", "", false, false, false, std::nullopt}));
    defaults().set("org", "acme");
    EXPECT_EQ(Settings::orgToken(), "acme's");

    // Once written again, the earlier values stay, and a removed pin stays removed.
    defaults().set("org", "a/b");
    EXPECT_EQ(stored(), earlier);
    // Removing the pin and renewing the token change only those two values; the rest read back as
    // stored.
    Settings::setPin(std::nullopt);
    EXPECT_EQ(Settings::pin(), std::nullopt);
    Settings::setOrgToken("renewed");
    EXPECT_EQ(stored(), (OrgValues{"r1", "Main hall", "renewed", true, false, false, std::nullopt}));
}

class RefreshOffer : public ::testing::Test {
protected:
    // The server is this test's TestService and the org contains a blank, which appears as %20 in
    // the requested path.
    void SetUp() override {
        service.trust();
        defaults().set("server", service.host());
        defaults().set("org", "acme co");
    }
    void refresh() { QCoro::waitFor(Settings::refreshOffer()); }
    TestService service;
    const QString path = "/org/acme%20co/config.json";
};

// Only a JSON true or the number 1 turns a flag on. The string "true" reads as false and even
// turns off the nearby flag kept as true just before. The request carries no cookie or
// authorization, and its user agent does not contain the app's name.
TEST_F(RefreshOffer, ReadsFlagsThatAreTrueOrOneAndNothingElse) {
    service.answer("GET", path,
                   TestService::json(200, {{"slidesPictures", true}, {"slidesDownload", 1}, {"slidesNearby", "true"}}));
    Settings::keepNearby(true);
    refresh();
    EXPECT_TRUE(Settings::allowPictures());
    EXPECT_TRUE(Settings::offerDownload());
    EXPECT_FALSE(Settings::allowNearby());

    ASSERT_EQ(service.requests().size(), 1);
    const auto request = service.requests().first();
    EXPECT_EQ(request.path, path);
    EXPECT_FALSE(request.hasHeader("cookie"));
    EXPECT_FALSE(request.hasHeader("authorization"));
    EXPECT_FALSE(request.header("user-agent").contains("Orvane"));
}

TEST_F(RefreshOffer, AnythingButAJsonObjectWithStatus200ChangesNothing) {
    // A 304, a 404, text that is not JSON and a JSON array each leave all three flags as kept;
    // each answer still costs one request.
    const QList<TestService::Answer> answers = {
        TestService::text(304, ""), TestService::json(404, {{"slidesPictures", false}}),
        TestService::text(200, "not json"), TestService::text(200, "[1,2]")};
    for (const auto& answer : answers) {
        Settings::keepOffer(true, true);
        Settings::keepNearby(true);
        service.answer("GET", path, answer);
        refresh();
        EXPECT_TRUE(Settings::allowPictures()) << answer.status;
        EXPECT_TRUE(Settings::offerDownload()) << answer.status;
        EXPECT_TRUE(Settings::allowNearby()) << answer.status;
    }
    EXPECT_EQ(service.requests().size(), answers.size());
}

// The first answer allows caching for an hour, yet the second refresh still reaches the server and
// its answer wins. Both requests appear in session.sent.
TEST_F(RefreshOffer, EachRefreshAsksTheServerWhateverIsCached) {
    SharedSessionWatch session;
    TestService::Answer cacheable = TestService::json(200, {{"slidesPictures", true}});
    cacheable.headers = {{"Cache-Control", "max-age=3600"}};
    service.answer("GET", path, cacheable);
    refresh();
    EXPECT_TRUE(Settings::allowPictures());
    service.answer("GET", path, TestService::json(200, {{"slidesPictures", false}}));
    refresh();
    EXPECT_FALSE(Settings::allowPictures()) << "the second answer, not the first one kept";
    EXPECT_EQ(service.requests(path).size(), 2);
    EXPECT_EQ(session.sent.size(), 2);
}

// The timeout runs on the test clock: 59.9 seconds plus some real running leave the refresh
// pending, and the last 0.1 second makes it give up. The flags then stay as kept, since the late
// answer is never applied.
TEST_F(RefreshOffer, AnAnswerThatTakesSixtySecondsIsGivenUp) {
    Clock::setForTesting(Date{1e9});
    Settings::keepOffer(true, true);
    TestService::Answer late = TestService::json(200, {{"slidesPictures", false}, {"slidesDownload", false}});
    late.delay = std::chrono::minutes(10);
    service.answer("GET", path, late);
    bool over = false;
    auto refreshing = [&]() -> QCoro::Task<> {
        co_await Settings::refreshOffer();
        over = true;
    };
    QCoro::Task<> task = refreshing();
    ASSERT_TRUE(runUntil([&] { return service.requests(path).size() == 1; }));
    Clock::advanceForTesting(59.9);
    runFor(200 * slowdown);
    EXPECT_FALSE(over);
    Clock::advanceForTesting(0.1);
    ASSERT_TRUE(runUntil([&] { return over; }));
    EXPECT_TRUE(Settings::allowPictures());
    EXPECT_TRUE(Settings::offerDownload());
}

// Without an org no request is made at all.
TEST_F(RefreshOffer, NoOrgMeansNoRequest) {
    defaults().remove("org");
    refresh();
    EXPECT_TRUE(service.requests().isEmpty());
}

}  // namespace
