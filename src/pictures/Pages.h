#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <optional>

// Pictures of whole slide pages: the presentation application exports the deck,
// what it wrote becomes JPEG files of at most 1280 pixels across, kept once in
// the private folder "pages" under the SHA-1 of their bytes, and the export's
// own output is removed. Every step blocks its thread (the export for minutes):
// never call them on the main thread.
namespace Pages {
// A kept picture: the JPEG file in the pages folder and the bytes written to it.
struct Kept {
    QString path;
    QByteArray jpeg;
    bool operator==(const Kept&) const = default;
};
// By 1-based slide number.
using KeptPages = QMap<qint64, Kept>;

inline constexpr int pageAcross = 1280;
inline constexpr double exportLimit = 180;

// The private folder's "pages": the kept pictures, and the export targets.
QString folder();

// Runs the export script through the command-line runner with the target and
// the deck title as its arguments. Absent on success, else a one-line failure.
// (`export` is a C++ keyword.)
std::optional<QString> exportDeck(const QString& script, const QString& target, const QString& title,
                                  double limit = exportLimit);

// The picture files an export of slide images wrote, by the slide number at the
// end of their names: inside the target folder, or beside the target with names
// that begin with its name.
QMap<qint64, QString> found(const QString& target);
// Found pictures turned into kept JPEGs.
KeptPages keep(const QMap<qint64, QString>& found);
// A JPEG kept in `in` under the SHA-1 of its bytes; a file of that name already
// holds them and is not written again. Any thread.
Kept keepJPEG(const QByteArray& jpeg, const QString& in = folder());
// The pages of a PDF turned into kept JPEGs, numbered as the deck's slides: when
// the PDF left out exactly the hidden slides, its pages are the visible ones. A
// page that cannot be drawn is noted in the error log.
KeptPages keepPDF(const QString& path, const QList<bool>& hidden);
// Removes the target and everything beside it whose name begins with its name.
void tidy(const QString& target);
}  // namespace Pages
