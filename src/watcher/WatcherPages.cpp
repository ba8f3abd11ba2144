// Once the service has a deck, a picture of every slide page goes with it.
#include "watcher/Watcher.h"

#include "pictures/PDFShow.h"
#include "pictures/Pages.h"
#include "pictures/Pictures.h"
#include "platform/Background.h"
#include "presenters/Presenter.h"
#include "service/Private.h"

#include <QPointer>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <climits>

// What a background export hands back: an error text when the export failed, otherwise the
// pictures kept, keyed by page number.
struct Watcher::PagesMade {
    std::optional<QString> error;
    Pages::KeptPages pictures;
};

namespace {

// The first `count` characters as the reader sees them: an accent or an emoji
// is never cut in two.
QString firstCharacters(const QString& text, int count) {
    // Grapheme boundaries count characters as the reader sees them: an "é" written as e plus a
    // combining accent takes one step over two code units. When the text has fewer than count
    // characters, toNextBoundary returns -1 and the whole text up to the last boundary is kept.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = characters.toNextBoundary();
        if (next < 0) break;
        end = next;
    }
    return text.left(end);
}

}  // namespace

void Watcher::makePages(const QString& app, const QString& title, const QList<Slide>& slides) {
    const QString key = deckKey(app, title);
    // A call is dropped, not queued, when pictures were already made from exactly these slides, or
    // when an export for this deck is still running.
    if (auto made = pagesMadeFrom.find(key); made != pagesMadeFrom.end() && made->second == slides) return;
    if (exporting.contains(key)) return;
    QList<bool> hidden;
    for (const Slide& slide : slides) hidden.append(slide.hidden);

    std::function<PagesMade()> work;
    if (app == PDFShow::app) {
        const PDFShow* own = PDFShow::current();
        // Only the title now showing in the own PDF show gets pages; nothing is marked as
        // exporting, so a later call may try again.
        if (!own || own->title != title) return;
        work = [pdf = own->url, hidden] { return PagesMade{std::nullopt, Pages::keepPDF(pdf, hidden)}; };
    } else {
        auto presenter = std::find_if(presenters.cbegin(), presenters.cend(),
                                      [&](const Presenter* p) { return p->app == app; });
        if (presenter == presenters.cend()) return;
        const QString folder = (*presenter)->exportInto.value_or(Pages::folder());
        // A fresh uppercase UUID keeps the targets of separate exports apart. With exportPDF the
        // export writes one PDF file; otherwise the target has no extension, and Pages::found
        // lists what the export left under it.
        const QString target = folder + "/vn-pages-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() +
                               ((*presenter)->exportPDF ? ".pdf" : "");
        // Runs off the main thread, so it captures values only and never this. It tidies the
        // target after both a failed and a successful export.
        work = [folder, target, title, hidden, script = (*presenter)->exportScript, pdf = (*presenter)->exportPDF] {
            Private::makeFolder(folder);
            std::optional<QString> failed = Pages::exportDeck(script, target, title);
            if (failed) {
                Pages::tidy(target);
                return PagesMade{failed, {}};
            }
            Pages::KeptPages pictures = pdf ? Pages::keepPDF(target, hidden) : Pages::keep(Pages::found(target));
            Pages::tidy(target);
            return PagesMade{std::nullopt, pictures};
        };
    }
    // Set only once a job is built, so each early return above leaves the deck free for a later
    // try.
    exporting.insert(key);
    awaitPages(app, title, slides, std::move(work));
}

QCoro::Task<> Watcher::awaitPages(QString app, QString title, QList<Slide> slides, std::function<PagesMade()> work) {
    QPointer<Watcher> alive(this);
    QFuture<PagesMade> making = Background::run(std::move(work));
    PagesMade made = co_await making;
    if (!alive) co_return;

    const QString key = deckKey(app, title);
    exporting.remove(key);
    // Recorded on failure too: the same slides are not exported again after an error, but changed
    // slides are.
    pagesMadeFrom[key] = slides;
    if (made.error) {
        Private::noteError("making the " + app + " slide pictures: " + *made.error);
        setPictureNote("No slide pictures for “" + title + "” — " + firstCharacters(*made.error, 80));
        co_return;
    }
    if (made.pictures.isEmpty()) {
        Private::noteError("making the " + app + " slide pictures: none were made");
        setPictureNote("No slide pictures for “" + title + "” — " + app + " made none");
        co_return;
    }
    setPictureNote({});
    std::map<int, QString> ids;
    for (auto picture = made.pictures.cbegin(); picture != made.pictures.cend(); ++picture) {
        const QString id = Pictures::registerReady(picture->path, picture->jpeg);
        // A number no deck can reach is registered but names no slide.
        if (picture.key() >= INT_MIN && picture.key() <= INT_MAX) ids[int(picture.key())] = id;
    }
    // Replaces the deck's whole map, so pages gone from a new export lose their ids.
    pageIDs[key] = ids;
    // The deck again, now with its page ids.
    enqueue([this, app, title, slides] { return deckJob(app, title, slides); });
}
