#include "watcher/Watcher.h"

#include "pictures/PDFPictures.h"
#include "pictures/PDFShow.h"
#include "pictures/Pictures.h"
#include "platform/Background.h"

#include <QPointer>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

// Each picture is named by its fingerprint: an unchanged file keeps its id from
// run to run, a replaced or touched one gets a new id.
void Watcher::makePDFPictures(PDFShow& show) {
    const QString key = deckKey(PDFShow::app, show.title);
    // Once per title and run: a later show of the same title keeps these ids.
    if (figIDs.find(key) != figIDs.end()) return;
    figIDs[key] = {};

    if (show.pictures) {
        std::map<int, QStringList> pages;
        for (qsizetype i = 0; i < show.pictures->size(); ++i) {
            const QString& path = show.pictures->at(i);
            pages[int(i) + 1] = QStringList{Pictures::registerSource(Pictures::fingerprint(path, path), PictureSource{path, std::nullopt})};
        }
        figIDs[key] = std::move(pages);
        // Queued before the show's first slide, so the deck arrives with its ids.
        enqueue([this, title = show.title, slides = show.slides] { return deckJob(PDFShow::app, title, slides); });
        return;
    }

    ++takingPDFPictures;
    // From the next turn on: an extraction that ends at once must not queue its
    // deck ahead of the show's first slide, which the poll step queues after this.
    QTimer::singleShot(0, this, [this, pdf = show.url, title = show.title, slides = show.slides] {
        takePDFPictures(pdf, title, slides);
    });
}

QCoro::Task<> Watcher::takePDFPictures(QString pdf, QString title, QList<Slide> slides) {
    const QPointer<Watcher> alive(this);
    // A PDF of many large pictures takes long: never on the main thread.
    QFuture<std::map<int, QList<PDFPictures::Picture>>> extraction =
        Background::run([pdf] { return PDFPictures::extract(pdf); });
    std::map<int, QList<PDFPictures::Picture>> taken = co_await extraction;
    if (!alive) co_return;

    std::map<int, QStringList> pages;
    for (const auto& [page, pictures] : taken) {
        for (const auto& [file, jpeg] : pictures) pages[page].append(Pictures::registerFigure(file, jpeg));
    }
    figIDs[deckKey(PDFShow::app, title)] = std::move(pages);
    // The deck goes again, now with the ids; also when nothing was found.
    enqueue([this, title, slides] { return deckJob(PDFShow::app, title, slides); });
    --takingPDFPictures;
}
