#include "rooms/WebView.h"

#include "rooms/WebHost.h"

#include <QFuture>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPromise>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <qcoro/qcorofuture.h>

namespace {

// Only an X11 window system shows another process's window inside one of ours.
bool canEmbed() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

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
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    WebHost::send(viewNumber, {{"do", "make"}, {"width", width()}, {"height", height()}});
}

WebView::~WebView() {
    // Whatever is still awaited gets no answer.
    for (auto& [ticket, promise] : std::exchange(asked, {})) {
        promise->addResult(QJsonValue(QJsonValue::Undefined));
        promise->finish();
    }
    WebHost::close(viewNumber);
}

void WebView::setHtml(const QString& html, const QUrl& base) {
    WebHost::send(viewNumber, {{"do", "load"}, {"html", html}, {"base", base.toString()}});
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

void WebView::clickForTesting(QPointF at) { WebHost::send(viewNumber, {{"do", "click"}, {"x", at.x()}, {"y", at.y()}}); }

QCoro::Task<QJsonValue> WebView::ask(QJsonObject command) {
    const int ticket = ++lastTicket;
    auto promise = std::make_shared<QPromise<QJsonValue>>();
    promise->start();
    QFuture<QJsonValue> answer = promise->future();
    asked.emplace(ticket, std::move(promise));
    command.insert("ticket", ticket);
    WebHost::send(viewNumber, command);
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
    } else if (event.contains("window")) {
        embed(quintptr(event.value("window").toDouble()));
    } else if (event.contains("posted")) {
        Q_EMIT posted(event.value("posted"));
    } else if (event.contains("leaving")) {
        const QUrl url(event.value("leaving").toString());
        if (url.isValid()) Q_EMIT leaving(url);
    } else if (event.contains("loaded")) {
        Q_EMIT loadFinished(event.value("loaded").toBool());
    }
}

void WebView::embed(quintptr window) {
    if (canEmbed() && !shown) {
        shown = QWidget::createWindowContainer(QWindow::fromWinId(WId(window)), this);
        layout()->addWidget(shown);
        shown->show();
    }
    made = true;
    showMade();
}

// The helper shows its window once this view is on screen, its window then in
// ours: shown earlier, it would stand on the screen as a window of its own.
void WebView::showMade() {
    if (!made || told || !isVisible()) return;
    told = true;
    // A turn later: the window system has it inside ours by then.
    QTimer::singleShot(0, this, [this] { WebHost::send(viewNumber, {{"do", "show"}}); });
}

void WebView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    showMade();
}

void WebView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    WebHost::send(viewNumber, {{"do", "size"}, {"width", width()}, {"height", height()}});
}
