/*
 * Tests how version strings are split into numbers, how two versions are compared, and how the
 * update check reads a JSON version file from the local test service. The UpdateCheck fixture
 * points the shared Watcher::versionFile at the service and puts the maker's file back in its
 * destructor. It also seeds an earlier Update before each check. check() waits for the probe's
 * checkForUpdate and returns h->update(). A newer "mac" version replaces the verdict, the running
 * or an older version clears it, and a malformed or failed answer keeps the earlier one.
 */
#include "service/Constants.h"
#include "support/Printers.h"
#include "support/SharedSessionWatch.h"
#include "support/WatcherHarness.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <limits>

namespace {

// Trace: "v.+5.-2" skips the letters and the sign before the first digit, leaving "5.-2", which
// reads as {5, -2}. "1..2." drops its empty pieces and gives {1, 2}.
TEST(VersionParts, NumbersFromTheFirstDigitOn) {
    const QList<std::pair<QString, QList<qint64>>> cases = {
        {"R.0.43", {0, 43}},
        {"0.43.0", {0, 43, 0}},
        {"1..2.", {1, 2}},
        {"v.+5.-2", {5, -2}},             // a sign before the first digit is skipped with the letters
        {"2.+5.-2", {2, 5, -2}},
        {"3-beta.1", {0, 1}},             // a piece with letters reads as 0
        {" 1 .2", {0, 2}},                // so does one with a blank
        {"0.99999999999999999999", {0, 0}},  // beyond 64 bits
        {"1.9223372036854775807", {1, std::numeric_limits<qint64>::max()}},
        {"Ⅻ.3", {0, 3}},                  // a Roman numeral starts the number but is no ASCII digit
        {"𝟏.2", {0, 2}},                  // so does a mathematical digit outside the BMP
        {"版本三.2", {0, 2}},             // and a numeral that is a letter as well
        {"½.7", {0, 7}},
        {"version x.1", {1}},             // letters without a numeric value are skipped
        {"beta", {}},
        {"", {}},
    };
    for (const auto& [text, parts] : cases) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(Watcher::versionParts(text), parts);
    }
}

// Missing parts count as 0, so "0.43.0" equals "R.0.43". "-1" reads from its first digit as {1},
// which is newer than {0}.
TEST(IsNewer, PartByPartWithMissingPartsZero) {
    struct Case {
        QString version;
        QString other;
        bool newer;
    };
    const QList<Case> cases = {
        {"0.44", "R.0.43", true},   {"1", "R.0.43", true},        {"0.43.1", "R.0.43", true},
        {"0.100", "0.43", true},    {"R.0.43", "R.0.43", false},  {"0.43.0", "R.0.43", false},
        {"0.42.9", "R.0.43", false}, {"R.0.43", "0.44", false},   {"beta", "R.0.43", false},
        {"", "", false},            {"0.0.1", "", true},          {"-1", "0", true},  // the sign goes with the letters
    };
    for (const Case& c : cases) {
        SCOPED_TRACE((c.version + " vs " + c.other).toStdString());
        EXPECT_EQ(Watcher::isNewer(c.version, c.other), c.newer);
    }
}

// The update file on the local service; an earlier verdict stands before each check.
struct UpdateCheck : ::testing::Test {
    WatcherHarness h;
    const Watcher::Update earlier{"R.0.50", QUrl("https://veltrano.example.com/orvane/earlier")};
    const QString path = "/orvane/version.json";

    UpdateCheck() {
        h.start();
        // Points the check at the test service over https; the destructor puts the maker's file
        // back, since this static is shared by every test.
        Watcher::versionFile = "https://" + h.service.host() + path;
        // Seeds the verdict that a failed or malformed check must leave untouched.
        WatcherProbe::setUpdate(*h, earlier);
    }
    ~UpdateCheck() override { Watcher::versionFile = Maker::updateFile; }

    std::optional<Watcher::Update> check() {
        // Blocks until the check's coroutine finishes, so update() reflects this check.
        QCoro::waitFor(WatcherProbe::checkForUpdate(*h));
        return h->update();
    }
};

TEST_F(UpdateCheck, ReachesAVerdictOrKeepsTheEarlierOne) {
    const QUrl downloadPage(Maker::downloadPage);
    const QUrl given("https://veltrano.example.com/orvane/get/0.44");
    // Wraps an entry under "mac" in a 200 answer.
    auto mac = [](const QJsonObject& entry) { return TestService::json(200, {{"mac", entry}}); };
    struct Case {
        const char* name;
        TestService::Answer answer;
        std::optional<Watcher::Update> update;
    };
    // Trace: a missing, empty, numeric or non-web "url" falls back to the maker's download page
    // while the version is still taken. A body that is not an object with a string "mac" version
    // keeps the earlier verdict, as do the 404 and 500 answers.
    const QList<Case> cases = {
        {"newer", mac({{"version", "0.44"}, {"url", given.toString()}}), Watcher::Update{"0.44", given}},
        {"the running version", mac({{"version", "R.0.43"}, {"url", given.toString()}}), std::nullopt},
        {"older", mac({{"version", "0.42"}}), std::nullopt},
        {"no url", mac({{"version", "1.0"}}), Watcher::Update{"1.0", downloadPage}},
        {"an empty url", mac({{"version", "1.0"}, {"url", ""}}), Watcher::Update{"1.0", downloadPage}},
        {"a url that is a number", mac({{"version", "1.0"}, {"url", 7}}), Watcher::Update{"1.0", downloadPage}},
        {"a url that is no web page", mac({{"version", "1.0"}, {"url", "file:///bin/sh"}}),
         Watcher::Update{"1.0", downloadPage}},
        {"not JSON", TestService::text(200, "<html>"), earlier},
        {"a JSON array", TestService::text(200, "[{\"mac\":{\"version\":\"9\"}}]"), earlier},
        {"mac not an object", TestService::json(200, {{"mac", "9"}}), earlier},
        {"a version that is a number", mac({{"version", 9}}), earlier},
        {"only another platform", TestService::json(200, {{"win", QJsonObject{{"version", "9"}}}}), earlier},
        {"404", TestService::json(404, {{"mac", QJsonObject{{"version", "9"}}}}), earlier},
        {"500", TestService::json(500, {{"mac", QJsonObject{{"version", "9"}}}}), earlier},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reseeded because the previous row may have cleared or replaced the verdict.
        WatcherProbe::setUpdate(*h, earlier);
        h.service.answer("GET", path, c.answer);
        EXPECT_EQ(check(), c.update);
        // None of these answers, including the failed ones, sets a problem.
        EXPECT_EQ(h->problem(), "");
    }
}

TEST_F(UpdateCheck, AnUnreachableSiteKeepsTheEarlierVerdict) {
    // Nothing listens on this port, so the request fails and the earlier verdict stands.
    Watcher::versionFile = "https://127.0.0.1:" + QString::number(TestService::closedPort()) + path;
    EXPECT_EQ(check(), earlier);
}

TEST_F(UpdateCheck, APlainGetWithTheProgramsUserAgent) {
    h.service.answer("GET", path, TestService::json(200, {{"mac", QJsonObject{{"version", "0.44"}}}}));
    check();
    const QList<TestService::Request> sent = h.service.requests(path);
    ASSERT_EQ(sent.size(), 1);
    // The user agent carries the running version "R.0.43", the same one the comparisons treat as
    // current; no cookie or authorization header is sent.
    EXPECT_EQ(sent[0].header("user-agent"), "Orvane/R.0.43");
    EXPECT_FALSE(sent[0].hasHeader("cookie"));
    EXPECT_FALSE(sent[0].hasHeader("authorization"));
}

TEST_F(UpdateCheck, EachCheckAsksTheSiteWithinFifteenSecondsWhateverIsCached) {
    // Records the QNetworkRequests sent, so their transfer timeouts can be checked.
    SharedSessionWatch session;
    TestService::Answer cacheable = TestService::json(200, {{"mac", QJsonObject{{"version", "0.44"}}}});
    // max-age=3600 would let a cache answer the next check; the second check must still reach the
    // service.
    cacheable.headers = {{"Cache-Control", "max-age=3600"}};
    h.service.answer("GET", path, cacheable);
    check();
    h.service.answer("GET", path, TestService::json(200, {{"mac", QJsonObject{{"version", "R.0.43"}}}}));
    EXPECT_EQ(check(), std::nullopt) << "the second answer, not the first one kept";
    EXPECT_EQ(h.service.requests(path).size(), 2);
    ASSERT_EQ(session.sent.size(), 2);
    // Every check's request gives up after 15,000 ms.
    for (const QNetworkRequest& request : session.sent) EXPECT_EQ(request.transferTimeout(), 15'000);
}

}  // namespace
