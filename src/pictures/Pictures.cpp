#include "pictures/Pictures.h"

#include "pictures/Decode.h"
#include "pictures/Unzip.h"
#include "platform/Date.h"
#include "presenters/Tools.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QImageWriter>

#include <exception>

#include <charconv>

namespace {

struct Listing {
    Date modified;
    QHash<QString, QString> members;
    QStringList order;
};

QHash<QString, Listing>& listings() {
    static QHash<QString, Listing> cache;
    return cache;
}

// Splits a line at blanks, dropping the empty pieces that runs of blanks make.
// Once `maxSplits` pieces are taken, the rest of the line after the blank that
// ended the last of them is one more piece, blanks and all: the member's name
// in a listing of unzip, which may hold blanks of its own.
QStringList splitAtBlanks(QStringView line, int maxSplits) {
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != u' ') continue;
        if (i > start) {
            pieces << line.mid(start, i - start).toString();
            if (pieces.size() == maxSplits) {
                start = i + 1;
                if (start < line.size()) pieces << line.mid(start).toString();
                return pieces;
            }
        }
        start = i + 1;
    }
    if (start < line.size()) pieces << line.mid(start).toString();
    return pieces;
}

bool isDecimal(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[+-]?[0-9]+$"));
    bool ok = false;
    text.toLongLong(&ok, 10);
    return ok && digits.match(text).hasMatch();
}

QString trimBlanks(const QString& text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin] == u' ') ++begin;
    while (end > begin && text[end - 1] == u' ') --end;
    return text.mid(begin, end - begin);
}

Listing parseListing(const QByteArray& output) {
    Listing listing;
    const QString text = QString::fromUtf8(output);
    for (QStringView line : QStringView(text).split(u'\n', Qt::SkipEmptyParts)) {
        QStringList pieces = splitAtBlanks(line, 7);
        if (pieces.size() != 8 || !isDecimal(pieces[0]) || pieces[6].size() != 8) continue;
        const QString name = trimBlanks(pieces[7]);
        listing.members.insert(name, pieces[6] + u' ' + pieces[0]);
        listing.order << name;
    }
    return listing;
}

const Listing& listed(const QString& zip) {
    Date modified = modificationDate(zip);
    auto cached = listings().find(zip);
    if (cached != listings().end() && cached->modified == modified) return *cached;
    Listing listing = parseListing(Unzip::listing(zip));
    listing.modified = modified;
    return *listings().insert(zip, listing);
}

// A picture is held whole before it is decoded; what decoding it takes goes
// by its pixels, not its bytes. Only a file (a member) larger than what one
// picture may take in all is refused unread.
std::optional<QByteArray> pictureBytes(const PictureSource& source) {
    QByteArray bytes;
    if (source.member) {
        bytes = Unzip::member(source.file, *source.member, Decode::mostMemory);
    } else {
        QFile file(source.file);
        if (file.size() > Decode::mostMemory || !file.open(QIODevice::ReadOnly)) return std::nullopt;
        bytes = file.readAll();
    }
    if (bytes.isEmpty()) return std::nullopt;
    return bytes;
}

}  // namespace

const QSet<QString>& Pictures::kinds() {
    static const QSet<QString> extensions{"png", "jpg", "jpeg", "gif", "tif", "tiff", "bmp", "heic", "heif", "webp"};
    return extensions;
}

bool Pictures::isPicture(const QString& path) {
    QString name = path.section(u'/', -1);
    qsizetype dot = name.lastIndexOf(u'.');
    return dot >= 0 && kinds().contains(name.mid(dot + 1).toLower());
}

QString Pictures::sha1(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex());
}

QString Pictures::fingerprint(const QString& path, const QString& name) {
    const QFileInfo info(path);
    const Date modified = modificationDate(path);
    const double since1970 = modified == Date::distantPast() ? 0.0 : modified.unix();
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, since1970, std::chars_format::fixed);
    QString time = error == std::errc() ? QString::fromLatin1(text, end - text) : QStringLiteral("0");
    if (!time.contains(u'.')) time += QStringLiteral(".0");
    return QString::number(info.exists() ? info.size() : 0) + u' ' + time + u' ' + name;
}

QHash<QString, PictureSource>& Pictures::sources() {
    static QHash<QString, PictureSource> registry;
    return registry;
}

std::optional<PictureSource> Pictures::source(const QString& id) {
    auto found = sources().find(id);
    if (found == sources().end()) return std::nullopt;
    return *found;
}

QString Pictures::registerSource(const QString& key, const PictureSource& source) {
    QString id = sha1(key.toUtf8());
    sources().insert(id, source);
    return id;
}

QString Pictures::registerFigure(const QString& path, const QByteArray& jpeg) {
    QString id = sha1(jpeg);
    sources().insert(id, PictureSource{path, std::nullopt, "fig.image", true});
    return id;
}

QString Pictures::registerReady(const QString& path, const QByteArray& jpeg) {
    QString id = sha1(jpeg);
    sources().insert(id, PictureSource{path, std::nullopt, "page.image", true});
    return id;
}

QHash<QString, QString> Pictures::zipMembers(const QString& zip) { return listed(zip).members; }

QStringList Pictures::zipOrder(const QString& zip) { return listed(zip).order; }

QPair<QHash<QString, QString>, QStringList> Pictures::readListing(const QByteArray& output) {
    const Listing listing = parseListing(output);
    return {listing.members, listing.order};
}

std::optional<QByteArray> Pictures::jpeg(const PictureSource& source, int across, std::chrono::milliseconds within) {
    if (source.ready) {
        QFile file(source.file);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    }
    // Its name (a member's inside a zip) says whether it is a picture at all;
    // its first bytes say which of the raster kinds it is, whatever the name
    // claims: a JPEG saved as .png is read as the JPEG it is.
    if (!isPicture(source.member.value_or(source.file))) return std::nullopt;
    try {
        const std::optional<QByteArray> bytes = pictureBytes(source);
        if (!bytes) return std::nullopt;
        const std::optional<Decode::Kind> kind = Decode::kindOf(*bytes);
        if (!kind) return std::nullopt;
        return encodeJPEG(Decode::picture(*bytes, *kind, across, true, QDeadlineTimer(within)));
    } catch (const std::exception&) {
        return std::nullopt;  // out of memory for the file's bytes: no picture
    }
}

std::optional<QByteArray> Pictures::encodeJPEG(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    if (!writer.write(image)) return std::nullopt;
    return bytes;
}

void Pictures::keepFile(const QString& path, const QByteArray& bytes) {
    if (QFileInfo::exists(path)) return;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    // A short write (a full disk) leaves no error for commit() to see.
    if (file.write(bytes) != bytes.size()) file.cancelWriting();
    file.commit();
}
