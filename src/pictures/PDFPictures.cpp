#include "pictures/PDFPictures.h"

#include "pictures/Pictures.h"
#include "service/Private.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QSet>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Past this many pixels an image is taken for a lie or an attack: decoding it
// would hold gigabytes.
constexpr qint64 maxPixels = qint64(1) << 26;
// The most bytes of a JPEG image kept for decoding.
constexpr qint64 maxEncoded = qint64(64) << 20;
// The longest side of a taken picture.
constexpr int across = 1024;

// Keeps the bytes written to it up to a limit, then stops whatever feeds it:
// a few kilobytes of compressed stream may unpack to gigabytes. The stop is no
// std::exception, so that qpdf passes it on untouched, without its note of
// whether it undid the filters being reset.
class Capped : public Pipeline {
public:
    struct Enough {};

    explicit Capped(qint64 limit) : Pipeline("capped", nullptr), limit(limit) {}

    void write(unsigned char const* data, size_t length) override {
        const qint64 room = limit - bytes.size();
        bytes.append(reinterpret_cast<const char*>(data), qsizetype(std::min<qint64>(room, qint64(length))));
        if (qint64(length) >= room) {
            full = true;
            throw Enough{};
        }
    }
    void finish() override {}

    // Pipes the stream's data in, undoing filters as `level` says; true when
    // qpdf undid every filter or the stream has none.
    bool take(QPDFObjectHandle stream, qpdf_stream_decode_level_e level) {
        bool undone = false;
        bool ok = false;
        try {
            ok = stream.pipeStreamData(this, &undone, 0, level, true);
        } catch (const Enough&) {
            ok = true;
        }
        return ok && undone;
    }

    QByteArray bytes;
    bool full = false;  // the limit was reached; the rest was not read

private:
    qint64 limit;
};

// The names of the stream's filters, the first applied first; absent when
// /Filter is neither a name nor an array of names.
std::optional<std::vector<std::string>> filtersOf(QPDFObjectHandle dict) {
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isNull()) return std::vector<std::string>{};
    if (filter.isName()) return std::vector<std::string>{filter.getName()};
    if (!filter.isArray()) return std::nullopt;
    std::vector<std::string> names;
    for (QPDFObjectHandle item : filter.getArrayAsVector()) {
        if (!item.isName()) return std::nullopt;
        names.push_back(item.getName());
    }
    return names;
}

// The first `need` bytes of the stream's data with every filter undone that
// qpdf undoes without loss; absent when a filter is left (CCITT, JBIG2) or the
// data ends short. The rest of the stream is not read.
std::optional<QByteArray> decoded(QPDFObjectHandle stream, qint64 need) {
    Capped sink(need);
    if (!sink.take(stream, qpdf_dl_specialized) || !sink.full) return std::nullopt;
    return sink.bytes;
}

// The bytes of a JPEG or JPEG 2000 stream: the filters before the last one are
// undone on a copy of the stream, so that the image coder's own bytes remain.
std::optional<QByteArray> encodedBytes(QPDF& pdf, QPDFObjectHandle stream, const std::vector<std::string>& filters) {
    Capped raw(maxEncoded);
    try {
        if (!stream.pipeStreamData(&raw, nullptr, 0, qpdf_dl_none, true)) return std::nullopt;
    } catch (const Capped::Enough&) {
        return std::nullopt;  // too large to be a picture worth decoding
    }
    if (filters.size() == 1) return raw.bytes;

    QPDFObjectHandle outer = QPDFObjectHandle::newArray();
    for (size_t i = 0; i + 1 < filters.size(); ++i) outer.appendItem(QPDFObjectHandle::newName(filters[i]));
    QPDFObjectHandle parms = stream.getDict().getKey("/DecodeParms");
    QPDFObjectHandle outerParms = QPDFObjectHandle::newNull();
    if (parms.isArray() && size_t(parms.getArrayNItems()) == filters.size()) {
        outerParms = QPDFObjectHandle::newArray();
        for (size_t i = 0; i + 1 < filters.size(); ++i) outerParms.appendItem(parms.getArrayItem(int(i)));
    }
    QPDFObjectHandle copy = pdf.newStream();
    copy.replaceStreamData(raw.bytes.toStdString(), outer, outerParms);
    Capped sink(maxEncoded);
    if (!sink.take(copy, qpdf_dl_specialized) || sink.full) return std::nullopt;
    return sink.bytes;
}

// The size of a taken picture: at most 1024 on the longer side, never enlarged,
// rounded half away from zero, at least 1 by 1.
QSize fitted(QSize size) {
    const double scale = std::min(double(across) / std::max(size.width(), size.height()), 1.0);
    return QSize(std::max(1, int(std::lround(size.width() * scale))), std::max(1, int(std::lround(size.height() * scale))));
}

// The image at the taken size on opaque white, as JPEG.
std::optional<QByteArray> flat(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    const QSize size = fitted(image.size());
    const QImage scaled =
        size == image.size() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage canvas(size, QImage::Format_RGB32);
    if (canvas.isNull() || scaled.isNull()) return std::nullopt;
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, scaled);
    painter.end();
    return Pictures::encodeJPEG(canvas);
}

// The first image of JPEG or JPEG 2000 bytes, decoded straight at the taken size.
QImage codedImage(QByteArray bytes, const char* format) {
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoTransform(false);  // a PDF shows the pixels as stored
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || qint64(size.width()) * size.height() > maxPixels) return {};
    if (fitted(size) != size) reader.setScaledSize(fitted(size));
    return reader.read();
}

// 3 for RGB, 1 for grey, from the image's /ColorSpace; absent for any other.
std::optional<int> components(QPDFObjectHandle dict) {
    QPDFObjectHandle space = dict.getKey("/ColorSpace");
    if (space.isName()) {
        if (space.getName() == "/DeviceRGB") return 3;
        if (space.getName() == "/DeviceGray") return 1;
        return std::nullopt;
    }
    if (!space.isArray() || space.getArrayNItems() < 1) return std::nullopt;
    if (!space.getArrayItem(0).isNameAndEquals("/ICCBased")) return std::nullopt;
    QPDFObjectHandle profile = space.getArrayItem(1);
    if (!profile.isStream()) return std::nullopt;
    QPDFObjectHandle n = profile.getDict().getKey("/N");
    if (!n.isInteger()) return std::nullopt;
    const long long count = n.getIntValue();
    if (count == 1 || count == 3) return int(count);
    return std::nullopt;
}

// An image XObject as JPEG, or absent when it is not one that is taken.
std::optional<QByteArray> picture(QPDF& pdf, QPDFObjectHandle stream) {
    QPDFObjectHandle dict = stream.getDict();
    if (!dict.getKey("/Subtype").isNameAndEquals("/Image")) return std::nullopt;
    QPDFObjectHandle mask = dict.getKey("/ImageMask");
    if (mask.isBool() && mask.getBoolValue()) return std::nullopt;
    QPDFObjectHandle widthEntry = dict.getKey("/Width"), heightEntry = dict.getKey("/Height");
    if (!widthEntry.isInteger() || !heightEntry.isInteger()) return std::nullopt;
    const long long width = widthEntry.getIntValue(), height = heightEntry.getIntValue();
    if (width < PDFPictures::smallest || height < PDFPictures::smallest) return std::nullopt;

    const std::optional<std::vector<std::string>> filters = filtersOf(dict);
    if (!filters) return std::nullopt;
    const std::string last = filters->empty() ? std::string() : filters->back();
    if (last == "/DCTDecode" || last == "/JPXDecode") {
        std::optional<QByteArray> bytes = encodedBytes(pdf, stream, *filters);
        if (!bytes) return std::nullopt;
        return flat(codedImage(*bytes, last == "/DCTDecode" ? "jpeg" : "jp2"));
    }

    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    if (!bits.isInteger() || bits.getIntValue() != 8) return std::nullopt;
    const std::optional<int> n = components(dict);
    if (!n) return std::nullopt;
    if (width > maxPixels || height > maxPixels || width * height > maxPixels) return std::nullopt;
    const std::optional<QByteArray> data = decoded(stream, width * height * *n);
    if (!data) return std::nullopt;
    const QImage image(reinterpret_cast<const uchar*>(data->constData()), int(width), int(height),
                       qsizetype(width * *n), *n == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    return flat(image);
}

// The image streams a page lists among its own resources, in the order qpdf
// walks its /XObject dictionary (by name). Form objects are not entered.
std::vector<QPDFObjectHandle> streamsOf(QPDFObjectHandle page) {
    std::vector<QPDFObjectHandle> streams;
    if (!page.isDictionary()) return streams;
    QPDFObjectHandle resources = page.getKey("/Resources");
    if (!resources.isDictionary()) return streams;
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) return streams;
    for (auto [name, value] : xobjects.ditems()) {
        if (value.isStream()) streams.push_back(value);
    }
    return streams;
}

}  // namespace

QString PDFPictures::folder() { return Private::folder(QStringLiteral("pdf-pictures")); }

std::map<int, QList<PDFPictures::Picture>> PDFPictures::extract(const QString& path, std::chrono::milliseconds within) {
    std::map<int, QList<Picture>> taken;
    // Not a FIFO or a device: qpdf would wait on it or read it forever.
    if (!QFileInfo(path).isFile()) return taken;
    const QDeadlineTimer deadline(within);

    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(path).constData());
        const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
        if (pages.empty()) return taken;
        const QString dir = folder();

        // An image that several pages share is converted once.
        std::map<QPDFObjGen, std::optional<QByteArray>> converted;

        for (size_t p = 0; p < pages.size() && !deadline.hasExpired(); ++p) {
            QList<Picture> list;
            QSet<QString> ids;
            try {
                for (const QPDFObjectHandle& found : streamsOf(pages[p])) {
                    if (list.size() >= most || deadline.hasExpired()) break;
                    QPDFObjectHandle stream = found;
                    std::optional<QByteArray> jpeg;
                    auto known = converted.find(stream.getObjGen());
                    if (known != converted.end()) {
                        jpeg = known->second;
                    } else {
                        try {
                            jpeg = picture(pdf, stream);
                        } catch (const std::exception&) {
                            jpeg.reset();  // damaged: passed over
                        }
                        if (stream.isIndirect()) converted.emplace(stream.getObjGen(), jpeg);
                    }
                    if (!jpeg) continue;
                    const QString id = Pictures::sha1(*jpeg);
                    if (ids.contains(id)) continue;  // the same picture placed twice
                    ids.insert(id);
                    const QString file = dir + "/" + id + ".jpg";
                    Pictures::keepFile(file, *jpeg);
                    list.append({file, *jpeg});
                }
            } catch (const std::exception&) {
                // A damaged page keeps what was taken from it before.
            }
            if (!list.isEmpty()) taken[int(p) + 1] = list;
            pdf.getWarnings();  // kept by qpdf until asked for: a damaged file may give millions
        }
    } catch (...) {
        // A PDF that will not open, or whose page tree is broken, keeps what was taken.
    }
    return taken;
}
