#include "pictures/Pictures.h"

#include "pictures/Unzip.h"
#include "platform/Date.h"
#include "presenters/Tools.h"

#include <QBuffer>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QSaveFile>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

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

// Past this many pixels a picture is taken for a lie or an attack, not a photograph.
constexpr qint64 maxPixels = qint64(1) << 28;

QSize within(QSize size, int across) {
    if (qMax(size.width(), size.height()) <= across) return size;
    QSize fitted = size.scaled(QSize(across, across), Qt::KeepAspectRatio);
    return fitted.expandedTo(QSize(1, 1));
}

std::optional<QByteArray> pictureBytes(const PictureSource& source) {
    QByteArray bytes;
    if (source.member) {
        bytes = Unzip::member(source.file, *source.member, Unzip::pictureLimit);
    } else {
        QFile file(source.file);
        if (file.size() > Unzip::pictureLimit || !file.open(QIODevice::ReadOnly)) return std::nullopt;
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

std::optional<QByteArray> Pictures::jpeg(const PictureSource& source, int across) {
    if (source.ready) {
        QFile file(source.file);
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        return file.readAll();
    }
    std::optional<QByteArray> bytes = pictureBytes(source);
    if (!bytes) return std::nullopt;
    across = qMax(across, 1);

    QBuffer buffer(&*bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    QSize stored = reader.size();
    if (stored.isValid()) {
        if (qint64(stored.width()) * stored.height() > maxPixels) return std::nullopt;
        // The size is that of the stored picture, before it is turned upright;
        // its longest side is the same either way.
        if (within(stored, across) != stored) reader.setScaledSize(within(stored, across));
    }
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;

    image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.colorSpace().isValid()) image.convertToColorSpace(QColorSpace::SRgb);
    if (within(image.size(), across) != image.size())
        image = image.scaled(within(image.size(), across), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    // Opaque white under the picture: transparent parts come out white.
    QImage canvas(image.size(), QImage::Format_RGB32);
    if (canvas.isNull()) return std::nullopt;
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, image);
    painter.end();
    return encodeJPEG(canvas);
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
