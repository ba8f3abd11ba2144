// The channel between a web view's page and the program, in the real engine.
#include "rooms/WebMessages.h"
#include "support/WebViews.h"

#include <QWebEngineNavigationRequest>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace {

using WebViews::evaluate;
using WebViews::runUntil;
using WebViews::waitFor;

// A page that answers, while a script the program asked for runs, every ticket
// it could guess: only the script asked can settle the request.
TEST(WebMessages, OnlyTheScriptAskedAnswersIt) {
    QWebEngineView view;
    auto* messages = new WebMessages(&view);
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    view.setHtml("<p>A page</p>", QUrl("https://127.0.0.1:1/"));
    view.show();
    ASSERT_TRUE(runUntil([&] { return loaded; }));
    ASSERT_TRUE(waitFor(view, "typeof window.vn === 'object'"));

    std::optional<std::optional<QJsonValue>> answer;
    // The lambda outlives its coroutine, which reaches `answer` through it.
    auto ask = [&]() -> QCoro::Task<> {
        answer = co_await messages->evaluate("new Promise(done => setTimeout(() => done('asked'), 500))");
    };
    QCoro::Task<> asking = ask();
    evaluate(view, "for (let t = -1; t < 2000; t++) { vn.answer(t, true, 'forged'); vn.answer(String(t), true, 'forged'); } "
                   "true");
    ASSERT_TRUE(runUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, QJsonValue("asked"));
}

// Only a web link the user follows leaves the page, for the system's browser:
// the engine reports a script's navigation as a link clicked, and nothing a
// script does takes the page elsewhere or opens the browser.
TEST(WebMessages, OnlyAWebLinkTheUserFollowsLeaves) {
    QWebEngineView view;
    auto* messages = new WebMessages(&view);
    QList<QUrl> leaving;
    QObject::connect(messages, &WebMessages::leaving, [&](const QUrl& url) { leaving.append(url); });
    bool loaded = false;
    QObject::connect(&view, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    view.setHtml("<h1 id='here'>Here</h1>", QUrl("https://127.0.0.1:1/"));
    view.resize(400, 300);
    view.show();
    ASSERT_TRUE(runUntil([&] { return loaded; }));
    int asked = 0;
    QObject::connect(view.page(), &QWebEnginePage::navigationRequested, [&](QWebEngineNavigationRequest& request) {
        if (request.isMainFrame()) ++asked;
    });
    QObject::connect(view.page(), &QWebEnginePage::newWindowRequested, [&](QWebEngineNewWindowRequest&) { ++asked; });
    const QUrl elsewhere("https://127.0.0.1:1/elsewhere");

    const auto link = [](const QString& to) {
        return "const a = document.createElement('a'); a.id = 'away'; a.href = '" + to +
               "'; a.textContent = 'Away'; document.body.prepend(a);";
    };
    struct Case {
        const char* name;
        QString script;
        bool userClicks;  // then the user clicks the link
        QList<QUrl> leaving;
    };
    const QList<Case> cases = {
        {"a web link the user clicks", link("/elsewhere"), true, {elsewhere}},
        {"a web link a script clicks", link("/elsewhere") + " a.click();", false, {}},
        {"a script", "location.href = '/elsewhere';", false, {}},
        {"a form", "const f = document.createElement('form'); f.action = '/elsewhere'; document.body.append(f); "
                   "f.submit();",
         false, {}},
        {"a window of its own", "window.open('/elsewhere');", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asked = 0;
        leaving.clear();
        evaluate(view, "document.getElementById('away')?.remove(); setTimeout(() => { " + c.script + " }, 0); true");
        if (c.userClicks) {
            ASSERT_TRUE(waitFor(view, "document.getElementById('away') !== null"));
            ASSERT_TRUE(WebViews::clickAsUser(view, "#away"));
        }
        ASSERT_TRUE(runUntil([&] { return asked > 0; }));
        EXPECT_EQ(evaluate(view, "document.getElementById('here').textContent").toString(), "Here");
        EXPECT_EQ(leaving, c.leaving);
    }
}

}  // namespace
