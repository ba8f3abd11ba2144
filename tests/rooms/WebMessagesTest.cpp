// The channel between a web view's page and the program, in the real engine.
#include "rooms/WebMessages.h"
#include "support/WebViews.h"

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

}  // namespace
