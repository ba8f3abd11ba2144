#include "watcher/Watcher.h"

#include "pictures/PDFPictures.h"
#include "pictures/PDFShow.h"
#include "pictures/Pictures.h"
#include "platform/Background.h"

#include <QFileInfo>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <charconv>

namespace {

// The shortest decimal that reads back as the same double, always with a
// fraction: 1700000000 is "1700000000.0".
QString decimalSeconds(double seconds) {
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, seconds, std::chars_format::fixed);
    QString written = error == std::errc() ? QString::fromLatin1(text, end - text) : QStringLiteral("0");
    if (!written.contains(u'.')) written += QStringLiteral(".0");
    return written;
}

// Size, modification time and path of a picture file: an unchanged file keeps
// its id from run to run, a replaced or touched one gets a new id. What cannot
// be read counts as 0.
QString fingerprint(const QString& path) {
    const QFileInfo info(path);
    const bool readable = info.exists();
    const QDateTime modified = readable ? info.lastModified() : QDateTime();
    const double seconds = modified.isValid() ? double(modified.toMSecsSinceEpoch()) / 1000.0 : 0.0;
    return QString::number(readable ? info.size() : 0) + u' ' + decimalSeconds(seconds) + u' ' + path;
}

}  // namespace

void Watcher::makePDFPictures(PDFShow& show) {
    const QString key = deckKey(PDFShow::app, show.title);
    // Once per title and run: a later show of the same title keeps these ids.
    if (figIDs.find(key) != figIDs.end()) return;
    figIDs[key] = {};

    if (show.pictures) {
        std::map<int, QStringList> pages;
        for (qsizetype i = 0; i < show.pictures->size(); ++i) {
            const QString& path = show.pictures->at(i);
            pages[int(i) + 1] = QStringList{Pictures::registerSource(fingerprint(path), PictureSource{path, std::nullopt})};
        }
        figIDs[key] = std::move(pages);
        // Queued before the show's first slide, so the deck arrives with its ids.
        enqueue([this, title = show.title, slides = show.slides] { return ownDeckJob(title, slides); });
        return;
    }

    ++takingPDFPictures;
    takePDFPictures(show.url, show.title, show.slides);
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
    enqueue([this, title, slides] { return ownDeckJob(title, slides); });
    --takingPDFPictures;
}

QCoro::Task<> Watcher::ownDeckJob(QString title, QList<Slide> slides) {
    if (isBehind()) {
        oweDeck(PDFShow::app, title, slides);
        [[maybe_unused]] bool caughtUp = co_await catchUp();
        co_return;
    }
    std::optional<QJsonObject> answer = co_await sendDeck(PDFShow::app, title, slides);
    if (!answer) oweDeck(PDFShow::app, title, slides);
}
