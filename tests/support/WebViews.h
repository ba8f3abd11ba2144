#pragma once

#include "rooms/WebView.h"
#include "support/Slowdown.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPointF>
#include <QString>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>
#include <optional>

// Waiting on a web view's page from a test.
namespace WebViews {

// Runs the event loop until done() holds or the time is up; answers done().
inline bool runUntil(const std::function<bool()>& done, int milliseconds = 15'000 * slowdown) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// The value of a script in the page; an invalid value when it gives none in time.
inline QVariant evaluate(QWebEngineView& view, const QString& script) {
    // Shared with the callback: an answer that comes after the time is up is
    // written where it still lives.
    const auto value = std::make_shared<std::optional<QVariant>>();
    view.page()->runJavaScript(script, [value](const QVariant& result) { *value = result; });
    runUntil([&] { return value->has_value(); });
    return value->value_or(QVariant());
}

// Waits until the script's value is true in the page.
inline bool waitFor(QWebEngineView& view, const QString& script, int milliseconds = 15'000 * slowdown) {
    return runUntil([&] { return evaluate(view, script).toBool(); }, milliseconds);
}

// Clicks the element the selector finds as the user does: the left button
// pressed and released over its middle, through the view's input. A click a
// script makes is not the user's. False when the page shows no such element.
// A script whose value is the middle of the element the selector finds: [x, y]
// in the page's pixels, or null when there is none.
inline QString middleOf(const QString& selector) {
    return "(() => { const e = document.querySelector(\"" + selector +
           "\"); if (!e) return null; const r = e.getBoundingClientRect(); "
           "return [r.left + r.width / 2, r.top + r.height / 2]; })()";
}

inline bool clickAsUser(QWebEngineView& view, const QString& selector) {
    const QVariantList middle = evaluate(view, middleOf(selector)).toList();
    QWidget* input = view.focusProxy();
    if (middle.size() != 2 || !input) return false;
    const QPointF at(middle[0].toDouble(), middle[1].toDouble());
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, at, input->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(input, &event);
    }
    return true;
}

// The same for a page the web helper shows.

inline QVariant evaluate(WebView& view, const QString& script) {
    // Shared with the script's run, which may end after the time is up.
    auto value = std::make_shared<std::optional<QJsonValue>>();
    [](QPointer<WebView> view, QString script, std::shared_ptr<std::optional<QJsonValue>> value) -> QCoro::Task<> {
        if (view) *value = co_await view->run(script);
    }(&view, script, value);
    runUntil([&] { return value->has_value(); });
    return value->value_or(QJsonValue(QJsonValue::Undefined)).toVariant();
}

inline bool waitFor(WebView& view, const QString& script, int milliseconds = 15'000 * slowdown) {
    return runUntil([&] { return evaluate(view, script).toBool(); }, milliseconds);
}

inline bool clickAsUser(WebView& view, const QString& selector) {
    const QVariantList middle = evaluate(view, middleOf(selector)).toList();
    if (middle.size() != 2) return false;
    view.clickForTesting(QPointF(middle[0].toDouble(), middle[1].toDouble()));
    return true;
}

// Whether a process (the web helper, say) still runs.
inline bool runs(qint64 pid) { return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)); }

}  // namespace WebViews
