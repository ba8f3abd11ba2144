#include "pictures/PDFPictures.h"

#include "pictures/Decode.h"
#include "pictures/Pictures.h"
#include "service/Private.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <string>
#include <vector>

namespace {

// The most bytes of a JPEG or JPEG 2000 image kept for decoding.
constexpr qint64 maxEncoded = qint64(48) << 20;
// The longest side of a taken picture.
constexpr int across = 1024;

// Stops whatever feeds a pipeline: no std::exception, so that qpdf passes it
// on untouched, without its note of whether it undid the filters being reset.
struct Stop {};

// Pipes the stream's data into `sink`, undoing filters as `level` says; true
// when qpdf undid every filter (or there was none) and either the data ended
// or the sink stopped it.
bool pipeInto(Pipeline& sink, QPDFObjectHandle stream, qpdf_stream_decode_level_e level) {
    bool undone = false;
    bool ok = false;
    try {
        ok = stream.pipeStreamData(&sink, &undone, 0, level, true);
    } catch (const Stop&) {
        ok = true;
    }
    return ok && undone;
}

// Keeps the bytes written to it up to a limit, then stops whatever feeds it.
class Capped : public Pipeline {
public:
    explicit Capped(qint64 limit) : Pipeline("capped", nullptr), limit(limit) {}

    void write(unsigned char const* data, size_t length) override {
        const qint64 room = limit - bytes.size();
        bytes.append(reinterpret_cast<const char*>(data), qsizetype(std::min<qint64>(room, qint64(length))));
        if (qint64(length) >= room) {
            full = true;
            throw Stop{};
        }
    }
    void finish() override {}

    QByteArray bytes;
    bool full = false;  // the limit was reached; the rest was not read

private:
    qint64 limit;
};

// Raw samples, row after row, shrunk as they come: a few kilobytes of
// compressed stream may unpack to gigabytes, and none of it is kept. Stops at
// the last row, and when the time is up.
class Rows : public Pipeline {
public:
    Rows(QSize size, int components, QDeadlineTimer deadline)
        : Pipeline("rows", nullptr), shrink(size, components, Decode::fitted(size, across)),
          rowBytes(size_t(size.width()) * size_t(components)), height(size.height()), deadline(deadline) {}

    void write(unsigned char const* data, size_t length) override {
        if (deadline.hasExpired()) throw Stop{};
        while (length > 0 && shrink.rowsTaken() < height) {
            if (partial.empty() && length >= rowBytes) {
                shrink.row(data);
                data += rowBytes, length -= rowBytes;
                continue;
            }
            const size_t taken = std::min(length, rowBytes - partial.size());
            partial.insert(partial.end(), data, data + taken);
            data += taken, length -= taken;
            if (partial.size() == rowBytes) {
                shrink.row(partial.data());
                partial.clear();
            }
        }
        if (shrink.rowsTaken() >= height) throw Stop{};
    }
    void finish() override {}

    // Null unless every row came before the time was up.
    QImage result() const { return deadline.hasExpired() ? QImage() : shrink.result(); }

private:
    Decode::Shrink shrink;
    size_t rowBytes;
    int height;
    QDeadlineTimer deadline;
    std::vector<uchar> partial;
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

// The bytes of a JPEG or JPEG 2000 stream: the filters before the last one are
// undone on a copy of the stream, so that the image coder's own bytes remain.
std::optional<QByteArray> encodedBytes(QPDF& pdf, QPDFObjectHandle stream, const std::vector<std::string>& filters) {
    Capped raw(maxEncoded);
    try {
        if (!stream.pipeStreamData(&raw, nullptr, 0, qpdf_dl_none, true)) return std::nullopt;
    } catch (const Stop&) {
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
    // The copy reads the raw bytes where they are, without a second copy.
    QPDFObjectHandle copy = pdf.newStream();
    copy.replaceStreamData(
        std::make_shared<Buffer>(reinterpret_cast<unsigned char*>(raw.bytes.data()), size_t(raw.bytes.size())), outer,
        outerParms);
    Capped sink(maxEncoded);
    if (!pipeInto(sink, copy, qpdf_dl_specialized) || sink.full) return std::nullopt;
    return sink.bytes;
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
std::optional<QByteArray> picture(QPDF& pdf, QPDFObjectHandle stream, QDeadlineTimer deadline) {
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
        // A PDF shows the pixels as stored, whatever an Exif tag says.
        const Decode::Kind kind = last == "/DCTDecode" ? Decode::Kind::jpeg : Decode::Kind::jpeg2000;
        return Pictures::encodeJPEG(Decode::picture(*bytes, kind, across, false, deadline));
    }

    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    if (!bits.isInteger() || bits.getIntValue() != 8) return std::nullopt;
    const std::optional<int> n = components(dict);
    if (!n) return std::nullopt;
    if (width > Decode::maxPixels || height > Decode::maxPixels || width * height > Decode::maxPixels) return std::nullopt;
    Rows rows(QSize(int(width), int(height)), *n, deadline);
    if (!pipeInto(rows, stream, qpdf_dl_specialized)) return std::nullopt;
    return Pictures::encodeJPEG(rows.result());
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
                            jpeg = picture(pdf, stream, deadline);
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
