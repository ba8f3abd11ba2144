#include "pictures/PDFShow.h"

#include "app/OpenPanel.h"
#include "app/Windows.h"
#include "pictures/PresenterPDFView.h"
#include "pictures/PresenterWindow.h"
#include "platform/Application.h"
#include "platform/Background.h"
#include "service/Private.h"
#include "watcher/Watcher.h"

#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QGuiApplication>
#include <QPdfDocument>
#include <QPdfSelection>
#include <QScreen>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <atomic>

namespace {

PDFShow* shown = nullptr;

// Requests to present, counted: one still making its deck when a later one
// comes stops and gives way to it, so that the speaker sees what was picked
// last. Read by the making, on the pool.
std::atomic<int> requests = 0;
// The status line from before the requests under way, put back on a failure.
std::optional<QString> statusBefore;

// A page's own text, with line feeds for line ends as every other slide text
// has (Qt PDF gives carriage return and line feed).
QString pageText(QPdfDocument* doc, int page) {
    QString text = doc->getAllText(page).text();
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    return text.trimmed();
}

QList<Slide> slidesOf(const Presentable& presentable, QPdfDocument* doc) {
    QList<Slide> slides;
    for (int i = 0; i < doc->pageCount(); ++i) {
        Slide slide;
        slide.text = presentable.texts ? presentable.texts->value(i) : pageText(doc, i);
        slides.append(slide);
    }
    return slides;
}

void toFront() {
    Application::setActivationPolicy(Application::ActivationPolicy::regular);
    Application::activate(false);
}

// Shown, but not all of it: said where a failure would be. The service taking
// the show's calls clears the line of failures, not of this: it stays while
// the show is on screen (a failure meanwhile stands in front of it), and after
// it, as a failure does, until the line is cleared again.
void keepNoteWhileShown(PDFShow* show, Watcher* watcher, const QString& note) {
    watcher->setProblem(note);
    QObject::connect(watcher, &Watcher::problemChanged, show, [show, watcher, note] {
        if (watcher->problem().isEmpty() && PDFShow::current() == show) watcher->setProblem(note);
    });
}

QCoro::Task<> presenting(QString path, QPointer<Watcher> watcher) {
    const int mine = ++requests;
    if (!statusBefore) statusBefore = watcher ? watcher->status() : QString();
    const QFileInfo picked(QDir::cleanPath(path));
    const QString name = picked.fileName();

    std::optional<Presentable> presentable;
    QString reason;
    if (picked.isDir()) {
        reason = QStringLiteral("has no pictures that will read");
        if (watcher) watcher->setStatus("Making “" + name + "” into slides…");
        // Pictures take long to read and encode: never on the main thread.
        QFuture<std::optional<Presentable>> making =
            Background::run([path, mine] { return Made::pictures(path, [mine] { return requests != mine; }); });
        std::optional<Presentable> made = co_await making;
        if (mine != requests) co_return;
        presentable = std::move(made);
    } else if (picked.suffix().toLower() == u"pdf") {
        reason = QStringLiteral("would not open as a PDF");
        presentable = Presentable{path, picked.completeBaseName(), std::nullopt, std::nullopt};
    } else {
        reason = QStringLiteral("has no text to show");
        // Laying out a long text takes a while too.
        QFuture<std::optional<Presentable>> making =
            Background::run([path, mine] { return Made::text(path, [mine] { return requests != mine; }); });
        std::optional<Presentable> made = co_await making;
        if (mine != requests) co_return;
        presentable = std::move(made);
    }
    const QString remembered = *statusBefore;
    statusBefore.reset();

    PDFShow* show = presentable ? PDFShow::present(*presentable) : nullptr;
    if (show) {
        // The watcher's next poll step writes the show's status; a show that
        // found no screen is over already.
        if (PDFShow::current() != show && watcher) watcher->setStatus(remembered);
        if (!presentable->note.isEmpty() && watcher) keepNoteWhileShown(show, watcher, "“" + name + "” " + presentable->note);
        co_return;
    }
    Private::noteError("Present: " + name + " " + reason);
    if (watcher) {
        watcher->setProblem("“" + name + "” " + reason);
        watcher->setStatus(remembered);
    }
    Windows::lastClosed();
}

}  // namespace

PDFShow* PDFShow::current() { return shown; }

void PDFShow::choose() { choose(&Watcher::shared()); }

QCoro::Task<> PDFShow::choose(Watcher* watcher) {
    const QPointer<Watcher> alive(watcher);
    toFront();
    const std::optional<QString> picked =
        OpenPanel::run({QStringLiteral("Choose a PDF, a text file, or a folder of pictures to present"),
                        {QStringLiteral("application/pdf"), QStringLiteral("text/plain")}, true});
    if (!picked || picked->isEmpty()) {
        Windows::lastClosed();
        co_return;
    }
    co_await start(*picked, alive);
}

QCoro::Task<> PDFShow::start(QString path, Watcher* watcher) {
    if (shown) shown->end();
    return presenting(std::move(path), watcher);
}

PDFShow* PDFShow::present(const Presentable& presentable) {
    auto document = std::make_unique<QPdfDocument>();
    if (document->load(presentable.pdf) != QPdfDocument::Error::None || document->pageCount() < 1) return nullptr;
    // One show at a time.
    if (shown) shown->end();
    auto* show = new PDFShow(presentable, document.release());
    shown = show;
    show->open();
    return show;
}

PDFShow::PDFShow(const Presentable& presentable, QPdfDocument* document)
    : url(presentable.pdf),
      title(presentable.title),
      slides(slidesOf(presentable, document)),
      pictures(presentable.pictures),
      doc(document),
      view(new PresenterPDFView) {
    doc->setParent(this);
    view->setDocument(doc);
    // Neither action keeps a show that has gone.
    const QPointer<PDFShow> self(this);
    view->onEnd = [self] {
        if (self) self->end();
    };
    view->onNextScreen = [self] {
        if (self) self->nextScreen();
    };
}

PDFShow::~PDFShow() {
    if (shown == this) shown = nullptr;
    if (!made) delete view;
}

void PDFShow::open() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    // Qt keeps a stand-in screen while none is connected; should the list still
    // be empty, there is nowhere to show the deck.
    if (screens.isEmpty()) {
        end();
        return;
    }
    // A second screen is the projector.
    screenIndex_ = screens.size() >= 2 ? 1 : 0;
    made = std::make_unique<PresenterWindow>(view);
    window_ = made.get();
    fill(screens[screenIndex_]);
    toFront();
    window_->raise();
    window_->activateWindow();
    view->setFocus(Qt::ActiveWindowFocusReason);
    view->goToFirstPage();
    view->hideCursorUntilMoved();
}

void PDFShow::fill(QScreen* screen) {
    window_->setScreen(screen);
    window_->setGeometry(screen->geometry());
    window_->showFullScreen();
}

void PDFShow::nextScreen() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.size() < 2 || !window_) return;
    screenIndex_ = (screenIndex_ + 1) % int(screens.size());
    fill(screens[screenIndex_]);
    window_->raise();
    window_->activateWindow();
    view->setFocus(Qt::ActiveWindowFocusReason);
}

void PDFShow::end() {
    if (window_) {
        window_->hide();
        window_ = nullptr;
    }
    if (shown == this) shown = nullptr;
    Windows::lastClosed();
    deleteLater();
}

std::optional<int> PDFShow::currentPageIndex() const { return view->currentPage(); }

int PDFShow::index() const {
    const int last = int(slides.size()) - 1;
    return std::max(std::min(currentPageIndex().value_or(0), last), 0);
}
