// Reading a whole deck through the command-line runner, off the main thread.
#include "presenters/Decimal.h"
#include "platform/Background.h"
#include "presenters/KeynoteScripts.h"
#include "presenters/OSA.h"
#include "presenters/PowerPointScripts.h"
#include "presenters/PptxAlt.h"
#include "presenters/Presenter.h"
#include "pictures/Pictures.h"
#include "service/Constants.h"
#include "service/Private.h"

#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace {

// The limit passed to every runner start in this file, so each slide-by-slide read and picture
// script gets it on its own.
constexpr double deckTimeLimit = 90;

// One runner start on the thread pool, awaited on the main thread. (Each await
// stands in a statement of its own: GCC 12 destroys temporaries of a larger
// expression around an await twice.)
QCoro::Task<Result<QString>> inBackground(QString script) {
    QFuture<Result<QString>> run = Background::run([script] { return OSA::runNow(script, {}, deckTimeLimit); });
    Result<QString> result = co_await run;
    co_return result;
}

// Only error numbers from -2763 to -2700 count. Any other error, or one without a number, ends the
// variant search in osaWithInfo.
bool isScriptError(const ScriptError& error) {
    return error.number && *error.number >= -2763 && *error.number <= -2700;
}

// The text before each separator; what follows the last one is dropped.
QStringList piecesBefore(const QString& text, const QString& separator) {
    QStringList pieces = text.split(separator);
    pieces.removeLast();
    return pieces;
}

int slideCount(const QString& output) {
    // Only spaces and tabs are trimmed from both ends, so "  12\t" reads as 12. Unreadable output
    // counts as 0, which makes slide-by-slide reading yield no slides.
    static const QRegularExpression blanks(QStringLiteral("\\A[ \\t]+|[ \\t]+\\z"));
    return readDecimal(QString(output).remove(blanks)).value_or(0);
}

}  // namespace

// Each attempt puts the handler text in front of the script, starting with the variant that last
// succeeded. For example, with (false, true) remembered, the order is (false, true), (true, true),
// (true, false), (false, false). Only a success is remembered. The search stops at the first
// success, at a non-script error, or after the last variant, and gives that result.
QCoro::Task<Result<QString>> Presenter::osaWithInfo(QString script) {
    const QList<Variant> variants = Scripts::order(osaVariant);
    for (qsizetype i = 0; i < variants.size(); ++i) {
        QString text = handler(variants[i].notes, variants[i].hidden) + script;
        Result<QString> result = co_await inBackground(text);
        if (result) osaVariant = variants[i];
        if (result || !isScriptError(result.error()) || i == variants.size() - 1) co_return result;
    }
    co_return ScriptError{"no handler variant", std::nullopt};  // not reached: there are four
}

// Empty results skip the picture lookup. If the one-go read succeeds but holds no records, the
// result is empty and the deck is not read slide by slide.
QCoro::Task<QList<Slide>> Presenter::readDeckInBackground(QString title) {
    QList<Slide> slides;
    Result<QString> whole = co_await osaWithInfo(deck);
    if (whole) {
        for (const QString& record : piecesBefore(whole.value(), RS)) slides.append(Slide(record));
        if (slides.isEmpty()) co_return slides;
    } else {
        Private::noteError("reading the " + app + " deck in one go: " + whole.error().message +
                           " — reading it slide by slide");
        slides = co_await readSlideBySlide();
        if (slides.isEmpty()) co_return slides;
    }
    QList<Slide> completed = co_await addPictures(slides, title);
    co_return completed;
}

// A failed count means zero slides. A failed slide is kept as an empty Slide, so each slide's
// index still lines up with the picture lists in addPictures.
QCoro::Task<QList<Slide>> Presenter::readSlideBySlide() {
    const QString& countScript = app == "keynote" ? KeynoteScripts::count() : PowerPointScripts::count();
    Result<QString> counted = co_await inBackground(countScript);
    int count = counted ? slideCount(counted.value()) : 0;

    QList<Slide> slides;
    for (int n = 1; n <= count; ++n) {
        QString script = slideN(n);
        Result<QString> record = co_await osaWithInfo(script);
        slides.append(record ? Slide(record.value()) : Slide());
    }
    co_return slides;
}

// With picture scripts, the document path and then the names are read; a failure of either leaves
// the slides without images. Names are split into slides by RS and within a slide by US. Slides
// past the end of `ids` get an empty but present list.
QCoro::Task<QList<Slide>> Presenter::addPictures(QList<Slide> slides, QString title) {
    if (pictureScripts) {
        Result<QString> doc = co_await inBackground(pictureScripts->first);
        Result<QString> names = doc;
        if (doc) names = co_await inBackground(pictureScripts->second);
        if (!doc || !names) {
            Private::noteError("reading the " + app + " pictures in the background");
            co_return slides;
        }
        QList<QStringList> perSlide;
        for (const QString& slide : piecesBefore(names.value(), RS)) perSlide.append(piecesBefore(slide, US));
        const QList<QStringList> ids = Pictures::keynote(posixPath(doc.value()), perSlide);
        for (qsizetype i = 0; i < slides.size(); ++i) slides[i].images = ids.value(i);
        co_return slides;
    }

    // Path scripts run in order. The first one that names an existing file supplies text details
    // and images for every slide, and later scripts are not run. If none does, the slides come
    // back with images absent.
    for (const auto& [kind, script] : pathScripts) {
        Result<QString> output = co_await inBackground(script);
        if (!output) continue;
        std::optional<QString> path = existingPath(kind, output.value(), title);
        if (!path) continue;
        const PptxAlt::File file = PptxAlt::read(*path);
        for (qsizetype i = 0; i < slides.size(); ++i) {
            useFile(slides[i], file, i);
            slides[i].images = file.images.value(i);
        }
        co_return slides;
    }
    co_return slides;
}
