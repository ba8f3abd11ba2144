#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Constants.h"
#include "service/Demo.h"
#include "service/Settings.h"
#include "support/TestService.h"

#include <QFile>
#include <QVariantList>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <sys/stat.h>

namespace {

UserDefaults& defaults() { return UserDefaults::standard(); }

DemoSession demoFor(double secondsLeft) {
    return DemoSession{"demo-org", "d1", "Demo room", "AB12", "tok", Clock::now() + secondsLeft};
}

TEST(Settings, ServerFallsBackToTheBuiltInHostWhenMissingOrEmpty) {
    EXPECT_EQ(Settings::server(), Maker::serviceHost);
    defaults().set("server", QString());
    EXPECT_EQ(Settings::server(), Maker::serviceHost);
    defaults().set("server", " vn.example.org ");
    EXPECT_EQ(Settings::server(), " vn.example.org ");  // used as it stands
}

// The store holds the demo's token.
TEST(Settings, TheStoreIsReadableByItsOwnerAloneWhateverTheUmask) {
    const QList<QPair<const char*, std::optional<mode_t>>> cases = {
        {"made by the program", std::nullopt},
        {"made open to all before", 0644},
    };
    for (const auto& [what, modeBefore] : cases) {
        SCOPED_TRACE(what);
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
        EXPECT_EQ(defaults().string("org"), modeBefore ? "acme" : "");
    }
}

TEST(Settings, PerOrgKeysFollowTheOrgAndComeBackWhenItIsChosenAgain) {
    EXPECT_EQ(Settings::org(), "");
    Settings::setOrgToken("bare");
    EXPECT_EQ(defaults().string("orgToken."), "bare");

    defaults().set("org", "acme");
    Settings::setRoom("r1", "Main hall");
    Settings::keepOffer(true, false);
    Settings::keepNearby(true);
    EXPECT_EQ(defaults().string("room.acme"), "r1");
    EXPECT_EQ(defaults().string("roomName.acme"), "Main hall");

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
    defaults().set("room.acme", QString());
    defaults().set("roomName.acme", "Stale name");
    EXPECT_EQ(Settings::room(), std::nullopt);
    EXPECT_EQ(Settings::roomName(), "");
}

TEST(Settings, SettingNoRoomStoresEmptyTextUnderBothKeys) {
    defaults().set("org", "acme");
    Settings::setRoom("r1", "Main hall");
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
    Settings::setRoom("r2", "Side room");  // still written, under the demo org's keys
    EXPECT_EQ(defaults().string("room.demo-org"), "r2");
    EXPECT_EQ(Settings::room(), "d1");
    Settings::keepOffer(true, true);
    EXPECT_TRUE(defaults().boolean("orgPictures.demo-org"));

    Clock::advanceForTesting(61);
    EXPECT_EQ(Settings::org(), "acme");
    EXPECT_EQ(Settings::room(), "r1");
    EXPECT_FALSE(Settings::allowPictures());
}

TEST(Settings, PinKeyNamesOrgAndRoom) {
    defaults().set("org", "acme");
    Settings::setPin(Pin{52.5, 13.4});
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

class RefreshOffer : public ::testing::Test {
protected:
    void SetUp() override {
        service.trust();
        defaults().set("server", service.host());
        defaults().set("org", "acme co");
    }
    void refresh() { QCoro::waitFor(Settings::refreshOffer()); }
    TestService service;
    const QString path = "/org/acme%20co/config.json";
};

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

TEST_F(RefreshOffer, NoOrgMeansNoRequest) {
    defaults().remove("org");
    refresh();
    EXPECT_TRUE(service.requests().isEmpty());
}

}  // namespace
