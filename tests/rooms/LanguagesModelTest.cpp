/*
 * Tests the model behind the block for choosing slide translation languages. load reads the
 * offered choices, the limit and the chosen codes from the org's slides-languages endpoint. toggle
 * changes the choice at once, PUTs it, and then takes the service's answer as the choice. The
 * fixture points the settings at a local TestService and signs in with a cookie. loaded() brings
 * the model to a known state, German chosen with a limit of three, and clears the recorded
 * requests.
 */
#include "rooms/LanguagesModel.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "service/Demo.h"
#include "service/Network.h"
#include "service/Private.h"
#include "support/Printers.h"
#include "support/TestService.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace {

using Answer = TestService::Answer;
using Choice = LanguagesModel::Choice;

const QString languages = "/svc/auth/admin/orgs/acme/slides-languages";

// fr has no name, so the model shows its code in place of one.
const QJsonArray offered{QJsonObject{{"code", "de"}, {"name", "Deutsch"}}, QJsonObject{{"code", "fr"}},
                         QJsonObject{{"code", "es"}, {"name", "Español"}}};

// Builds a successful answer; passing QJsonValue::Undefined as max leaves the key out.
QJsonObject state(const QJsonValue& langs, const QJsonValue& max = 3) {
    QJsonObject answer{{"ok", true}, {"choices", offered}, {"langs", langs}};
    if (!max.isUndefined()) answer.insert("max", max);
    return answer;
}

class LanguagesModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        service.trust();
        UserDefaults::standard().set("server", service.host());
        UserDefaults::standard().set("org", "acme");
        // Sent as the vn-session cookie, as the first load test checks.
        Private::setCookie("c00kie");
    }
    // A model that loaded the offered languages with German chosen, at most three.
    void loaded() {
        service.answer("GET", languages, TestService::json(200, state(QJsonArray{"de"})));
        QCoro::waitFor(langs.load());
        ASSERT_TRUE(langs.shown());
        service.clearRequests();
    }
    // A local port with nothing listening, so requests to it get no answer.
    QString closedServer() const { return QString("127.0.0.1:%1").arg(TestService::closedPort()); }

    TestService service;
    Network net;
    LanguagesModel langs{net};
};

// Before any load the block is hidden and the limit is six.
TEST_F(LanguagesModelTest, StartsHiddenWithALimitOfSix) {
    EXPECT_FALSE(langs.shown());
    EXPECT_EQ(langs.limit(), 6);
    EXPECT_TRUE(langs.chosen().isEmpty());
    EXPECT_TRUE(langs.choices().isEmpty());
    EXPECT_EQ(langs.fixed(), "");
    EXPECT_EQ(langs.note(), "");
}

// Entries whose code is not text, or that are not objects, are skipped. A name that is not text
// falls back to the code, and both the offered order and the chosen order are kept.
TEST_F(LanguagesModelTest, ALoadShowsWhatTheServiceOffersAndHasChosen) {
    QJsonArray choices = offered;
    choices.append(QJsonObject{{"code", 7}, {"name", "Seven"}});
    choices.append("it");
    choices.append(QJsonObject{{"code", "pt"}, {"name", false}});
    service.answer("GET", languages,
                   TestService::json(200, {{"ok", true}, {"choices", choices}, {"max", 4}, {"langs", QJsonArray{"fr", "de"}}}));
    QCoro::waitFor(langs.load());

    EXPECT_TRUE(langs.shown());
    EXPECT_EQ(langs.choices(),
              (QList<Choice>{{"de", "Deutsch"}, {"fr", "fr"}, {"es", "Español"}, {"pt", "pt"}}));
    EXPECT_EQ(langs.limit(), 4);
    EXPECT_EQ(langs.chosen(), (QStringList{"fr", "de"}));
    EXPECT_EQ(langs.fixed(), "");
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_EQ(service.requests().first().method, "GET");
    EXPECT_EQ(service.requests().first().path, languages);
    EXPECT_EQ(service.requests().first().header("cookie"), "vn-session=c00kie");
}

// A missing or fractional max leaves the limit at six. When the chosen codes cannot be shown as
// ticks, being more than max or including one that is not offered, fixed lists them all joined by
// ", ", and chosen stays {"de"} as loaded() left it. Langs with a non-text entry leave nothing
// chosen and nothing fixed.
TEST_F(LanguagesModelTest, AChoiceThatCannotBeShownAsTicksIsFixed) {
    struct Case {
        const char* name;
        QJsonObject answer;
        int limit;
        QString fixed;
        QStringList chosen;
    };
    // Seven entries with repeats, one more than the max of six used with it.
    const QJsonArray seven{"de", "fr", "es", "de", "fr", "es", "de"};
    const QList<Case> cases = {
        {"no max", state(QJsonArray{"fr"}, QJsonValue::Undefined), 6, "", {"fr"}},
        {"max not whole", state(QJsonArray{"fr"}, 2.5), 6, "", {"fr"}},
        {"more than max", state(seven, 6), 6, "de, fr, es, de, fr, es, de", {"de"}},
        {"not offered", state(QJsonArray{"de", "ja"}), 3, "de, ja", {"de"}},
        {"none", state(QJsonArray{}), 3, "", {}},
        {"langs not all text", state(QJsonArray{"fr", 2}), 3, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loaded();
        service.answer("GET", languages, TestService::json(200, c.answer));
        QCoro::waitFor(langs.load());
        EXPECT_TRUE(langs.shown());
        EXPECT_EQ(langs.limit(), c.limit);
        EXPECT_EQ(langs.fixed(), c.fixed);
        EXPECT_EQ(langs.chosen(), c.chosen);
    }
}

// Any answer other than a 200 with ok true hides the block and keeps the last choice. Without a
// cookie or during a demo session, no request is sent at all.
TEST_F(LanguagesModelTest, ALoadThatIsNotAcceptedLeavesTheBlockHidden) {
    struct Case {
        const char* name;
        Answer answer;
        bool signedIn = true;
        bool demo = false;
    };
    const QList<Case> cases = {
        {"created", TestService::json(201, state(QJsonArray{"fr"}))},
        {"ok false", TestService::json(200, {{"ok", false}})},
        {"forbidden", TestService::json(403, {{"error", "no"}})},
        {"not signed in", TestService::json(200, state(QJsonArray{"fr"})), false},
        {"demo", TestService::json(200, state(QJsonArray{"fr"})), true, true},
    };
    Clock::setForTesting(Date{1e9});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loaded();
        Private::setCookie(c.signedIn ? "c00kie" : "");
        Demo::set(c.demo ? std::optional(DemoSession{"acme", "d1", "Demo", "QX", "t", Date{1e9} + 600}) : std::nullopt);
        service.answer("GET", languages, c.answer);
        QCoro::waitFor(langs.load());
        EXPECT_FALSE(langs.shown());
        EXPECT_EQ(langs.chosen(), QStringList{"de"});
        EXPECT_EQ(service.requests().size(), c.signedIn && !c.demo ? 1 : 0);
        // Restores the sign-in and clears the demo so that the next case's loaded() can succeed.
        Private::setCookie("c00kie");
        Demo::set(std::nullopt);
    }
}

// The tick shows in chosen and busy turns on before any answer comes. The answer then replaces the
// choice, even with a language that was not sent. The note names only the sent languages, using
// the code where a language has no name.
TEST_F(LanguagesModelTest, ATickIsSavedAtOnceAndTheServiceHasTheLastWord) {
    loaded();
    service.answer("PUT", languages, TestService::json(200, state(QJsonArray{"de", "fr", "es"})));

    QCoro::Task<> saving = langs.toggle("fr", true);
    EXPECT_EQ(langs.chosen(), (QStringList{"de", "fr"}));  // before any answer
    EXPECT_TRUE(langs.busy());
    QCoro::waitFor(std::move(saving));

    EXPECT_FALSE(langs.busy());
    EXPECT_EQ(langs.chosen(), (QStringList{"de", "fr", "es"}));
    EXPECT_EQ(langs.note(), "Saved. Slides are translated into Deutsch, fr from the next one shown.");
    ASSERT_EQ(service.requests().size(), 1);
    const auto sent = service.requests().first();
    EXPECT_EQ(sent.method, "PUT");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    EXPECT_EQ(sent.json(), (QJsonObject{{"langs", QJsonArray{"de", "fr"}}}));

    // A later load empties the note.
    service.answer("GET", languages, TestService::json(200, state(QJsonArray{"de"})));
    QCoro::waitFor(langs.load());
    EXPECT_EQ(langs.note(), "");
}

TEST_F(LanguagesModelTest, ClearingTheLastLanguageSavesAnEmptyList) {
    loaded();
    service.answer("PUT", languages, TestService::json(200, state(QJsonArray{})));
    QCoro::waitFor(langs.toggle("de", false));
    EXPECT_TRUE(langs.chosen().isEmpty());
    EXPECT_EQ(langs.note(), "Slides will not be translated.");
    ASSERT_EQ(service.requests().size(), 1);
    EXPECT_EQ(service.requests().first().json(), (QJsonObject{{"langs", QJsonArray{}}}));
}

// Ticking a chosen language or unticking one that is not chosen sends nothing. Once three are
// chosen, a fourth is refused locally without a request.
TEST_F(LanguagesModelTest, ATickBeyondTheLimitOrOfTheSameStateSendsNothing) {
    loaded();
    service.answer("PUT", languages, TestService::json(200, state(QJsonArray{"de", "fr", "es"})));
    QCoro::waitFor(langs.toggle("de", true));
    QCoro::waitFor(langs.toggle("es", false));
    EXPECT_TRUE(service.requests().isEmpty());

    QCoro::waitFor(langs.toggle("fr", true));
    QCoro::waitFor(langs.toggle("es", true));
    ASSERT_EQ(langs.chosen().size(), 3);
    service.clearRequests();
    QCoro::waitFor(langs.toggle("pt", true));  // a fourth, with a limit of three
    EXPECT_EQ(langs.chosen(), (QStringList{"de", "fr", "es"}));
    EXPECT_TRUE(service.requests().isEmpty());
}

// Any refusal puts the old choice back and ends busy. A 201, even with a valid state, counts as a
// refusal; the note gives the server's error text when there is one, and the host and status
// otherwise.
TEST_F(LanguagesModelTest, ARefusedSaveBringsTheOldChoiceBackAndSaysWhy) {
    struct Case {
        const char* name;
        Answer answer;
        QString note;  // %HOST% for the server
        bool reachable = true;
    };
    const QList<Case> cases = {
        {"error text", TestService::json(500, {{"error", "Too many"}}), "The languages were not changed: Too many"},
        {"no error text", TestService::json(500, {}), "The languages were not changed: %HOST% answered 500"},
        {"ok false", TestService::json(200, {{"ok", false}}), "The languages were not changed: %HOST% answered 200"},
        {"created", TestService::json(201, state(QJsonArray{"de", "fr"})),
         "The languages were not changed: %HOST% answered 201"},
        {"no answer", {}, "Can't reach %HOST% — the languages were not changed", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server is set back to the live service, because an earlier case may have left the
        // closed port in place.
        UserDefaults::standard().set("server", service.host());
        loaded();
        const QString host = c.reachable ? service.host() : closedServer();
        UserDefaults::standard().set("server", host);
        // The cookie is set again after the server changes, so the toggle still goes out signed
        // in.
        Private::setCookie("c00kie");  // signed in there, before it stopped answering
        service.answer("PUT", languages, c.answer);
        QCoro::waitFor(langs.toggle("fr", true));
        EXPECT_EQ(langs.chosen(), QStringList{"de"});
        EXPECT_EQ(langs.note(), QString(c.note).replace("%HOST%", host));
        EXPECT_FALSE(langs.busy());
    }
}

}  // namespace
