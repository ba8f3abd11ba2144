#include "rooms/CodesWeb.h"

#include "app/PrintPanel.h"
#include "app/SavePanel.h"
#include "platform/Background.h"
#include "platform/MachineWords.h"
#include "platform/Paths.h"
#include "platform/Workspace.h"
#include "rooms/WebView.h"
#include "service/Settings.h"
#include "watcher/Publish.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPageLayout>
#include <QPageRanges>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QPrinter>
#include <QSaveFile>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include <qcoro/qcorofuture.h>

namespace {

// Is this computer online? In the words of its system.
QString online() { return "is " + MachineWords::here().theMachine + " online?"; }

// Where the page could not reach: the host, with its port when it names one.
QString hostOf(const QUrl& url) {
    return url.port() < 0 ? url.host() : url.host() + ":" + QString::number(url.port());
}

const QString& page() {
    static const QString text = [] {
        QFile file(QStringLiteral(":/rooms/codes.html"));
        file.open(QIODevice::ReadOnly);
        return QString::fromUtf8(file.readAll());
    }();
    return text;
}

// JSON that may stand inside a script element: no "<" can close it.
QString scriptJSON(const QJsonArray& array) {
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)).replace('<', "\\u003c");
}

// The layout the page is printed in: the paper and its top and bottom as the
// speaker chose them, and equal margins at the sides, each the larger of the
// two below which the printer prints nothing. The engine lays the page out to
// the width between them; what the page centres is then centred on the paper.
QPageLayout centredAcross(const QPageLayout& chosen) {
    const QMarginsF least = chosen.minimumMargins(), margins = chosen.margins();
    const qreal side = std::max(least.left(), least.right());
    return QPageLayout(chosen.pageSize(), chosen.orientation(), QMarginsF(side, margins.top(), side, margins.bottom()),
                       chosen.units());
}

// Draws the pages of a PDF made at the printer's paper size over the whole of
// its paper, one to one, as pictures the way the engine's own printing draws
// them: finer than 300 dpi only costs memory for a page of codes.
bool drawPages(const QByteArray& pdf, QPrinter& printer) {
    QTemporaryFile file;
    if (!file.open() || file.write(pdf) != pdf.size() || !file.flush()) return false;
    QPdfDocument document;
    if (document.load(file.fileName()) != QPdfDocument::Error::None || document.pageCount() < 1) return false;
    printer.setFullPage(true);
    const QRectF paper = printer.pageLayout().fullRectPixels(printer.resolution());
    const double dpi = std::min(printer.resolution(), 300);
    const QPageRanges ranges = printer.pageRanges();
    const int copies = printer.supportsMultipleCopies() ? 1 : printer.copyCount();
    QPainter painter;
    if (!painter.begin(&printer)) return false;
    bool first = true;
    for (int copy = 0; copy < copies; ++copy) {
        for (int page = 0; page < document.pageCount(); ++page) {
            if (!ranges.isEmpty() && !ranges.contains(page + 1)) continue;
            if (!std::exchange(first, false) && !printer.newPage()) return false;
            const QImage picture = document.render(page, (document.pagePointSize(page) * dpi / 72).toSize());
            if (picture.isNull()) return false;
            painter.drawImage(paper, picture);
        }
    }
    return painter.end();
}

bool write(const QString& path, const QByteArray& bytes) {
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

}  // namespace

CodesWeb::CodesWeb(QObject* parent) : QObject(parent), openURL(Workspace::open) {}

CodesWeb::~CodesWeb() { delete view_; }

QWidget* CodesWeb::view() {
    if (view_) return view_;
    view_ = new WebView;
    connect(view_, &WebView::posted, this, &CodesWeb::didReceive);
    connect(view_, &WebView::leaving, this, [this](const QUrl& url) { openURL(url); });
    connect(view_, &WebView::untrusted, this, [this](const QUrl& url) { untrustedHost = hostOf(url); });
    // What the page was is gone with it.
    connect(view_, &QObject::destroyed, this, [this] {
        shown.clear();
        drawFailed_ = false;
        untrustedHost.reset();
    });
    return view_;
}

void CodesWeb::setSaid(const QString& value) { publish(this, said_, value, &CodesWeb::saidChanged); }

QString CodesWeb::pageText(const QList<RoomCode>& codes, const QString& heading) {
    QJsonArray list;
    for (const RoomCode& code : codes) list.append(QJsonObject{{"title", code.title}, {"url", code.url}});
    // Each is filled in at the template's own place, the last first, so that
    // a title that happens to read like another placeholder stays as typed.
    const QList<std::pair<QString, QString>> fills = {
        {QStringLiteral("CODES_JSON"), scriptJSON(list)},
        {QStringLiteral("HEADING_JSON"), scriptJSON(QJsonArray{heading})},
        {QStringLiteral("NOT_DRAWN_JSON"), scriptJSON(QJsonArray{"The codes could not be drawn — " + online()})},
    };
    QString text = page();
    QList<std::pair<qsizetype, qsizetype>> places;  // where in the template, which fill
    for (qsizetype i = 0; i < fills.size(); ++i) places.append({text.indexOf(fills[i].first), i});
    std::sort(places.begin(), places.end(), std::greater<>());
    for (const auto& [at, i] : places) {
        if (at >= 0) text.replace(at, fills[i].first.size(), fills[i].second);
    }
    return text;
}

std::optional<QUrl> CodesWeb::baseURL() {
    const QUrl url("https://" + Settings::server() + "/org/" + Settings::org() + "/user/", QUrl::StrictMode);
    if (!url.isValid()) return std::nullopt;
    return url;
}

void CodesWeb::show(const QList<RoomCode>& codes, const QString& heading, const QString& fileBase) {
    this->codes = codes;
    this->fileBase = QString(fileBase).replace('/', '-');
    const QString text = pageText(codes, heading);
    // A page that could not draw its codes tries again; one that drew, or is
    // still drawing, stays.
    if (text == shown && !drawFailed_) return;
    const std::optional<QUrl> base = baseURL();
    if (!base) return;
    view();
    shown = text;
    drawFailed_ = false;
    untrustedHost.reset();
    view_->setHtml(text, *base);
}

void CodesWeb::didReceive(const QJsonValue& body) {
    if (!body.isObject()) return;
    const QJsonObject message = body.toObject();
    const QJsonValue action = message.value("do"), index = message.value("i");
    if (action == QJsonValue("failed")) {
        drawFailed_ = true;
        // The page asks whether this computer is online; it was the certificate.
        if (untrustedHost && view_)
            view_->run("document.querySelectorAll('#row .problem').forEach(p => p.textContent = " +
                       scriptJSON(QJsonArray{notDrawn()}) + "[0])");
        return;
    }
    if (!action.isString() || !index.isDouble()) return;
    const double number = index.toDouble();
    if (number != std::floor(number) || number < 0 || number >= double(codes.size())) return;
    const int i = int(number);
    const RoomCode code = codes.at(i);

    const QString what = action.toString();
    if (what == "copy") {
        QClipboard* board = QGuiApplication::clipboard();
        board->clear();
        board->setText(code.url);
        setSaid("Copied the link for “" + code.title + "”");
    } else if (what == "open") {
        const QUrl url(code.url, QUrl::StrictMode);
        if (url.isValid()) openURL(url);
    } else if (what == "picture") {
        openPicture(i);
    } else if (what == "save") {
        alone([this, i] { return save(i); });
    } else if (what == "print") {
        alone([this, i] { return print(i); });
    }
}

QString CodesWeb::fileName(int i) const {
    QString name = fileBase;
    if (codes.size() >= 2) name += i == 0 ? QStringLiteral(" start") : QStringLiteral(" text");
    return name + " QR.png";
}

QString CodesWeb::why() const {
    if (untrustedHost) return MachineWords::here().theMachine + " does not trust the certificate of " + *untrustedHost;
    return online();
}

QString CodesWeb::notDrawn() const { return "The codes could not be drawn — " + why(); }

QString CodesWeb::notMade() const { return "The picture could not be made — " + why(); }

std::optional<QByteArray> CodesWeb::pngBytes(const QJsonValue& answer) {
    if (!answer.isString()) return std::nullopt;
    const QString text = answer.toString();
    const qsizetype comma = text.indexOf(',');
    if (comma < 0) return std::nullopt;
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.mid(comma + 1).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return decoded.decoded;
}

QCoro::Task<std::optional<QByteArray>> CodesWeb::png(int i) {
    // Without a page there is no drawing to ask.
    if (shown.isEmpty() || !view_) co_return std::nullopt;
    const QString expression = "(async () => { return await window.vnPng(" + QString::number(i) + "); })()";
    std::optional<QJsonValue> answer = co_await view_->evaluate(expression);
    if (!answer) co_return std::nullopt;
    std::optional<QByteArray> bytes = pngBytes(*answer);
    co_return bytes;
}

QCoro::Task<> CodesWeb::openPicture(int i) {
    std::optional<QByteArray> bytes = co_await png(i);
    if (!bytes) {
        setSaid(notMade());
        co_return;
    }
    // The user's own temporary folder: on Linux /tmp is everyone's.
    const QString runtime = Paths::runtime();
    const QString folder = runtime + "/Veltrano QR";
    const QString path = folder + "/" + fileName(i);
    if (runtime.isEmpty() || !QDir().mkpath(folder) || !write(path, *bytes)) {
        setSaid(QStringLiteral("The picture could not be made"));
        co_return;
    }
    openURL(QUrl::fromLocalFile(path));
}

QCoro::Task<> CodesWeb::save(int i) {
    std::optional<QByteArray> bytes = co_await png(i);
    if (!bytes) {
        setSaid(notMade());
        co_return;
    }
    const SavePanel::Request request{fileName(i), QStringLiteral("PNG image"), QStringLiteral("png"),
                                     view_ ? view_->window() : nullptr};
    const std::optional<QString> path = SavePanel::run(request);
    if (!path) co_return;
    const QString name = QFileInfo(*path).fileName();
    setSaid(write(*path, *bytes) ? "Saved " + name : "Could not save " + name);
}

QCoro::Task<> CodesWeb::alone(std::function<QCoro::Task<>()> work) {
    if (underWay) co_return;
    underWay = true;
    co_await work();
    underWay = false;
}

QCoro::Task<> CodesWeb::print(int i) {
    const QString title = codes.at(i).title;
    const std::optional<bool> ok = co_await printCard(i);
    if (!ok) co_return;
    if (!*ok) setSaid("Could not print the code for “" + title + "”");
    Q_EMIT printed(*ok);
}

QCoro::Task<std::optional<bool>> CodesWeb::printCard(int i) {
    if (!view_) co_return std::nullopt;
    const int page = view_->loads();
    const QString mark = "document.querySelectorAll('.card').forEach((c, k) => c.classList.toggle('skip', k !== " +
                         QString::number(i) + "))";
    co_await view_->run(mark);  // whatever its answer
    if (!view_) co_return std::nullopt;
    // A printer of its own each time: the panel's choices stay with this print.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    if (!PrintPanel::run(*printer, view_->window())) co_return std::nullopt;
    // A page loaded anew meanwhile (in a new helper) has lost its marks.
    if (!view_ || view_->loads() != page) co_return false;
    // The page as marked, laid out again for the paper the speaker chose.
    const QByteArray pdf = co_await view_->pdf(centredAcross(printer->pageLayout()));
    if (pdf.isEmpty()) co_return false;
    // Drawing the pages takes a while: never on the main thread.
    QFuture<bool> drawing = Background::run([pdf, printer] { return drawPages(pdf, *printer); });
    const bool drawn = co_await drawing;
    co_return drawn;
}
