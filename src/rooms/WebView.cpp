#include "rooms/WebView.h"

#include "app/Modal.h"
#include "rooms/WebHost.h"

#include <QFuture>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QPromise>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorofuture.h>

namespace {

// Where the helper's window shows: inside ours where the window system shows
// another process's window inside one (X11); as a window of its own on the
// offscreen platform, where nothing shows; elsewhere nowhere, rather than as a
// stray window.
enum class Showing { inside, alone, nowhere };

Showing showing() {
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("xcb")) return Showing::inside;
    if (platform == QLatin1String("offscreen")) return Showing::alone;
    return Showing::nowhere;
}

// Paper, orientation and margins, in points.
QJsonObject paper(const QPageLayout& layout) {
    const QSizeF size = layout.pageSize().size(QPageSize::Point);
    const QMarginsF margins = layout.marginsPoints();
    return {{"width", size.width()},
            {"height", size.height()},
            {"landscape", layout.orientation() == QPageLayout::Landscape},
            {"margins", QJsonArray{margins.left(), margins.top(), margins.right(), margins.bottom()}}};
}

}  // namespace

WebView::WebView(QWidget* parent) : QWidget(parent), viewNumber(WebHost::open(this)) {
    // A window of its own, for the helper's to show in.
    if (showing() == Showing::inside) setAttribute(Qt::WA_NativeWindow);
    make();
}

WebView::~WebView() {
    lostHelper();
    WebHost::close(viewNumber);
}

void WebView::make() { WebHost::send(viewNumber, {{"do", "make"}, {"width", width()}, {"height", height()}}); }

void WebView::setHtml(const QString& html, const QUrl& base) {
    page = {{"do", "load"}, {"html", html}, {"base", base.toString()}};
    load();
}

void WebView::load() {
    ++loads_;
    WebHost::send(viewNumber, page);
}

// Whatever is still awaited gets no answer.
void WebView::lostHelper() {
    for (auto& [ticket, promise] : std::exchange(asked, {})) {
        promise->addResult(QJsonValue(QJsonValue::Undefined));
        promise->finish();
    }
}

void WebView::remake() {
    if (notShown) notShown->hide();
    make();
    if (!page.isEmpty()) load();
    if (told) showInside();
}

void WebView::cannotShow() {
    if (!notShown) {
        notShown = new QLabel(QStringLiteral("The page could not be shown"));
        notShown->setAlignment(Qt::AlignCenter);
        notShown->setWordWrap(true);
        notShown->setForegroundRole(QPalette::PlaceholderText);
        (new QVBoxLayout(this))->addWidget(notShown);
    }
    notShown->show();
}

QCoro::Task<QJsonValue> WebView::run(QString script) {
    const QJsonObject command{{"do", "run"}, {"script", script}};
    const QJsonValue value = co_await ask(command);
    co_return value;
}

QCoro::Task<std::optional<QJsonValue>> WebView::evaluate(QString expression) {
    const QJsonObject command{{"do", "evaluate"}, {"script", expression}};
    const QJsonValue value = co_await ask(command);
    if (value.isUndefined()) co_return std::nullopt;
    co_return value;
}

QCoro::Task<QByteArray> WebView::pdf(QPageLayout layout) {
    const QJsonObject command{{"do", "pdf"}, {"paper", paper(layout)}};
    const QJsonValue value = co_await ask(command);
    co_return QByteArray::fromBase64(value.toString().toLatin1());
}

void WebView::clickForTesting(QPointF at) {
    WebHost::send(viewNumber, {{"do", "click"}, {"x", at.x()}, {"y", at.y()}});
}

QCoro::Task<QJsonValue> WebView::ask(QJsonObject command) {
    const int ticket = ++lastTicket;
    command.insert("ticket", ticket);
    // No helper takes it: nothing, at once, as when one dies; and the views
    // try a helper again if they had given up.
    if (!WebHost::send(viewNumber, command)) {
        WebHost::tryAgain();
        co_return QJsonValue(QJsonValue::Undefined);
    }
    auto promise = std::make_shared<QPromise<QJsonValue>>();
    promise->start();
    QFuture<QJsonValue> answer = promise->future();
    asked.emplace(ticket, std::move(promise));
    co_return co_await answer;
}

void WebView::take(const QJsonObject& event) {
    if (event.contains("ticket")) {
        const auto found = asked.find(event.value("ticket").toInt());
        if (found == asked.end()) return;
        const std::shared_ptr<QPromise<QJsonValue>> promise = found->second;
        asked.erase(found);
        promise->addResult(event.value("ok").toBool() ? event.value("value") : QJsonValue(QJsonValue::Undefined));
        promise->finish();
    } else if (event.contains("posted") || event.contains("leaving")) {
        // What the page asks while a panel of the program's is up was asked
        // before the panel held the page: it goes the way of any other click.
        if (Modal::up()) return;
        if (event.contains("posted")) {
            Q_EMIT posted(event.value("posted"));
        } else if (const QUrl url(event.value("leaving").toString()); url.isValid()) {
            Q_EMIT leaving(url);
        }
    } else if (event.contains("loaded")) {
        Q_EMIT loadFinished(event.value("loaded").toBool());
    } else if (event.contains("untrusted")) {
        Q_EMIT untrusted(QUrl(event.value("untrusted").toString()));
    }
}

// The helper shows its window once this view is on screen: inside it where the
// window system allows, a turn later, once the window system has this view's
// own window.
void WebView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Shown again after the helpers gave up: one more try.
    WebHost::tryAgain();
    if (showing() == Showing::nowhere || std::exchange(told, true)) return;
    QTimer::singleShot(0, this, &WebView::showInside);
}

void WebView::showInside() {
    QJsonObject command{{"do", "show"}};
    if (showing() == Showing::inside) command.insert("into", double(winId()));
    WebHost::send(viewNumber, command);
}

void WebView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    WebHost::send(viewNumber, {{"do", "size"}, {"width", width()}, {"height", height()}});
}
