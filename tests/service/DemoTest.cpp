/*
 * Checks how a demo session is kept as JSON under the "demo" default and read back. Demo::set
 * writes or removes the key. Demo::current decodes it and gives nothing once the clock reaches its
 * until, and Demo::kept reports whether the key is there at all. Clock::setForTesting fixes "now"
 * for the end checks.
 */
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Demo.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Only the end time varies between the tests that use this.
DemoSession session(Date until) { return DemoSession{"o", "r", "Demo room", "C0DE", "t", until}; }

TEST(Demo, StoredAndReadBackToTheFractionOfASecond) {
    Clock::setForTesting(Date{800000000.0});
    DemoSession stored = session(Date{800003600.123456789});
    Demo::set(stored);
    ASSERT_TRUE(Demo::current());
    EXPECT_EQ(*Demo::current(), stored);
    // The raw double is compared exactly, so the stored form must keep the fraction and not round
    // to whole seconds or milliseconds.
    EXPECT_EQ(Demo::current()->until.seconds, 800003600.123456789);
}

TEST(Demo, StoredFormIsJsonWithSecondsSince2001) {
    Demo::set(session(Date{1.5}));
    QJsonObject object = QJsonDocument::fromJson(UserDefaults::standard().value("demo").toByteArray()).object();
    EXPECT_EQ(object.value("until").toDouble(), 1.5);
    EXPECT_EQ(object.value("code").toString(), "C0DE");
}

// With until equal to now, the session is already over, yet it stays kept and untilWords is empty.
// A quarter second earlier, the same data is current again.
TEST(Demo, EndsExactlyAtItsUntil) {
    Clock::setForTesting(Date{1000.25});
    Demo::set(session(Date{1000.25}));
    EXPECT_FALSE(Demo::current());
    EXPECT_TRUE(Demo::kept());
    EXPECT_EQ(Demo::untilWords(), "");
    Clock::setForTesting(Date{1000.0});
    EXPECT_TRUE(Demo::current());
    EXPECT_FALSE(Demo::untilWords().isEmpty());
}

// Each blob lacks a field, gives one the wrong type, or is not JSON. Decoding fails, so current is
// empty, but the raw key is left in place.
TEST(Demo, UndecodableDataIsKeptButNotCurrent) {
    Clock::setForTesting(Date{0});
    const QList<QByteArray> stored = {
        R"({"org":"o","room":"r","name":"n","token":"t","until":100})",              // no code
        R"({"org":"o","room":"r","name":"n","code":5,"token":"t","until":100})",     // code not text
        R"({"org":"o","room":"r","name":"n","code":"c","token":"t","until":"100"})", // until not a number
        "not json"};
    for (const QByteArray& data : stored) {
        UserDefaults::standard().set("demo", data);
        EXPECT_FALSE(Demo::current()) << data.constData();
        EXPECT_TRUE(Demo::kept());
    }
}

// Clearing when nothing is stored leaves nothing behind, and clearing after a set removes the key
// itself.
TEST(Demo, SettingNoneRemovesTheKey) {
    Demo::set(std::nullopt);
    EXPECT_FALSE(Demo::kept());
    Demo::set(session(Clock::now() + 10));
    Demo::set(std::nullopt);
    EXPECT_FALSE(Demo::kept());
    EXPECT_FALSE(UserDefaults::standard().contains("demo"));
}

}  // namespace
