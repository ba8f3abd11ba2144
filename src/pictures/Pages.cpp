/*
 * Turns a deck's exported slides into kept JPEG pictures. found gathers the picture files an
 * export wrote and numbers them by the digits that end their names, and keep converts each to a
 * JPEG at most pageAcross pixels across. keepPDF has PageRenderer draw a PDF's pages and maps them
 * back to slide numbers. keepJPEG stores every picture in the pages folder under the SHA-1 of its
 * bytes, so equal pictures share one file. tidy removes the export's own output afterwards.
 */
#include "pictures/Pages.h"

#include "pictures/PageRenderer.h"
#include "pictures/Pictures.h"
#include "platform/Paths.h"
#include "presenters/OSA.h"
#include "service/Private.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace {

constexpr QDir::Filters everyEntry = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// The number a file's name ends in, before its extension: Deck.010.jpeg is 10,
// "Slide 7 copy.png" is 7.
std::optional<qint64> slideNumber(const QString& path) {
    // The digits that end the stem are tried first and the last run of digits second: stem
    // "Deck.010" gives 10 from the first, and "Slide 7 copy" gives 7 from the second.
    static const QRegularExpression atEnd(QStringLiteral("[0-9]+$"));
    static const QRegularExpression lastRun(QStringLiteral("[0-9]+(?=[^0-9]*$)"));
    const QString name = path.section(u'/', -1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name whose only dot comes first, such as ".5", keeps the whole name as its stem.
    const QString stem = dot > 0 ? name.left(dot) : name;
    QRegularExpressionMatch digits = atEnd.match(stem);
    if (!digits.hasMatch()) digits = lastRun.match(stem);
    if (!digits.hasMatch()) return std::nullopt;
    bool fits = false;
    const qint64 number = digits.captured(0).toLongLong(&fits, 10);
    // A run of digits too long for qint64 gives no number, so the file is passed over.
    if (!fits) return std::nullopt;
    return number;
}

void remove(const QString& path) {
    const QFileInfo entry(path);
    // A link to a folder is removed as a link, and what it points to is left alone.
    if (entry.isDir() && !entry.isSymLink())
        QDir(path).removeRecursively();
    else
        QFile::remove(path);
}

}  // namespace

QString Pages::folder() { return Private::dir() + QStringLiteral("/pages"); }

std::optional<QString> Pages::exportDeck(const QString& script, const QString& target, const QString& title,
                                         double limit) {
    const OSA::Ended ended = OSA::run(script, {target, title}, limit, false);
    if (ended.wouldNotStart) return "osascript would not start: " + *ended.wouldNotStart;
    if (ended.timedOut) return QStringLiteral("making the slide pictures took over three minutes");
    // The runner's own words, even none: an empty text is still a failure.
    if (ended.exitedNonZero) return QString::fromUtf8(ended.error).trimmed();
    return std::nullopt;
}

Pages::Kept Pages::keepJPEG(const QByteArray& jpeg, const QString& in) {
    const QString path = in + u'/' + Pictures::sha1(jpeg) + QStringLiteral(".jpg");
    Pictures::keepFile(path, jpeg);
    return {path, jpeg};
}

QMap<qint64, QString> Pages::found(const QString& target) {
    const QString cleaned = QDir::cleanPath(target);
    QStringList candidates;
    if (QFileInfo(cleaned).isDir()) {
        QDirIterator below(cleaned, everyEntry, QDirIterator::Subdirectories);
        while (below.hasNext()) candidates.append(below.next());
    }
    const QFileInfo info(cleaned);
    const QString name = info.fileName();
    if (!name.isEmpty()) {
        for (const QString& entry : QDir(info.path()).entryList(everyEntry)) {
            // The target itself is left out here, since a folder target was already walked above.
            if (entry.startsWith(name) && entry != name) candidates.append(Paths::join(info.path(), entry));
        }
    }
    // Sorting lets the first path win when two files carry one number: "a/1.png" is kept over
    // "b/01.png".
    std::sort(candidates.begin(), candidates.end());

    QMap<qint64, QString> pictures;
    for (const QString& path : candidates) {
        // A folder is no picture, whatever its name.
        if (!Pictures::isPicture(path) || !QFileInfo(path).isFile()) continue;
        std::optional<qint64> number = slideNumber(path);
        if (!number || pictures.contains(*number)) continue;
        pictures.insert(*number, path);
    }
    return pictures;
}

Pages::KeptPages Pages::keep(const QMap<qint64, QString>& found) {
    Private::makeFolder(folder());
    KeptPages kept;
    for (auto picture = found.cbegin(); picture != found.cend(); ++picture) {
        const PictureSource source{picture.value(), std::nullopt, QStringLiteral("fig.image"), false};
        std::optional<QByteArray> jpeg = Pictures::jpeg(source, pageAcross);
        // A picture that will not decode is left out, with no note.
        if (jpeg) kept.insert(picture.key(), keepJPEG(*jpeg));
    }
    return kept;
}

Pages::KeptPages Pages::keepPDF(const QString& path, const QList<bool>& hidden) {
    Private::makeFolder(folder());
    const PageRenderer::Rendered drawn = PageRenderer::render(path, folder());

    QList<qint64> visible;
    for (qsizetype i = 0; i < hidden.size(); ++i)
        if (!hidden[i]) visible.append(i + 1);
    // PowerPoint may leave the hidden slides out of the PDF.
    const bool onlyVisible = drawn.pages != hidden.size() && drawn.pages == visible.size();
    const auto slide = [&](int page) { return onlyVisible ? visible[page] : qint64(page) + 1; };

    KeptPages kept;
    for (const auto& [page, picture] : drawn.kept) kept.insert(slide(page), picture);
    if (!drawn.failed.empty()) {
        // One line, however many.
        constexpr size_t named = 10;
        QStringList slides;
        for (size_t i = 0; i < std::min(drawn.failed.size(), named); ++i)
            slides << QString::number(slide(drawn.failed[i]));
        QString note = "making the slide pictures: no picture of slide" + QString(slides.size() > 1 ? "s " : " ") +
                       slides.join(", ");
        // For example, 12 failures name ten slides, then " and 2 more".
        if (drawn.failed.size() > named) note += QStringLiteral(" and %1 more").arg(drawn.failed.size() - named);
        Private::noteError(note);
    }
    if (drawn.past > 0)
        Private::noteError(QStringLiteral("making the slide pictures: the PDF tells of %1 pages but holds %2")
                               .arg(qint64(drawn.pages) + drawn.past)
                               .arg(drawn.pages));
    return kept;
}

void Pages::tidy(const QString& target) {
    const QString cleaned = QDir::cleanPath(target);
    // The target goes first; the loop below also matches the name itself, which is already gone by
    // then.
    remove(cleaned);
    const QFileInfo info(cleaned);
    const QString name = info.fileName();
    if (name.isEmpty()) return;
    for (const QString& entry : QDir(info.path()).entryList(everyEntry)) {
        if (entry.startsWith(name)) remove(Paths::join(info.path(), entry));
    }
}
