#pragma once

#include "pictures/Decode.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

// Where a picture's bytes are: a file, or a member of the zip file `file`.
struct PictureSource {
    QString file;
    std::optional<QString> member;
    QString column = QStringLiteral("fig.image");  // or "page.image" for whole slide pages
    bool ready = false;                           // `file` already holds the finished JPEG

    bool operator==(const PictureSource&) const = default;
};

// The process-wide registry of pictures the service may ask for, by id (the
// SHA-1 of some bytes in 40 lower-case hex digits), and JPEG making. The
// registry and the listing cache belong to the main thread; jpeg() and
// encodeJPEG() may run on any thread.
namespace Pictures {
// Lower-case extensions that count as pictures.
const QSet<QString>& kinds();
bool isPicture(const QString& path);

QString sha1(const QByteArray& bytes);

QHash<QString, PictureSource>& sources();
std::optional<PictureSource> source(const QString& id);
// Registers under the SHA-1 of the key's UTF-8 bytes; replaces an earlier entry.
QString registerSource(const QString& key, const PictureSource& source);
// A JPEG file the program wrote itself: a picture placed on a slide, or a whole page.
QString registerFigure(const QString& path, const QByteArray& jpeg);
QString registerReady(const QString& path, const QByteArray& jpeg);

// A picture file described without reading it: its size, its modification time
// in seconds since 1970 as the shortest decimal that reads back the same (with a
// fraction, "1700000000.0"), and the name given; what cannot be read counts as 0.
QString fingerprint(const QString& path, const QString& name);

// Writes a file named by its own bytes (a kept JPEG) when none is there yet,
// whole or not at all: a half-written file would stand for the picture from then on.
void keepFile(const QString& path, const QByteArray& bytes);

// Member path → "CRC32 length" of a zip file, from `unzip -v`; cached by date.
QHash<QString, QString> zipMembers(const QString& zip);
// The same listing's member paths in the archive's order (a path listed twice stands twice).
QStringList zipOrder(const QString& zip);
// Both of them read from the text of an `unzip -v` listing.
QPair<QHash<QString, QString>, QStringList> readListing(const QByteArray& output);

// The JPEG bytes to upload for a source: turned upright, longest side at most
// `across`, on white, quality 80; a ready source's bytes as they are. Only a
// file (a member inside a zip) whose name is of a picture kind is read, as the
// raster kind its first bytes show, within Decode's bounds and `within` its
// decoding. Absent on any failure.
std::optional<QByteArray> jpeg(const PictureSource& source, int across = 1024,
                               std::chrono::milliseconds within = Decode::budget);
std::optional<QByteArray> encodeJPEG(const QImage& image);

// Per slide, the ids of the pictures Keynote names, found in the document.
QList<QStringList> keynote(const QString& doc, const QList<QStringList>& names);
}  // namespace Pictures
