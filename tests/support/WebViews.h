#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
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
inline bool runUntil(const std::function<bool()>& done, int milliseconds = 15'000) {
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
inline bool waitFor(QWebEngineView& view, const QString& script, int milliseconds = 15'000) {
    return runUntil([&] { return evaluate(view, script).toBool(); }, milliseconds);
}

}  // namespace WebViews
