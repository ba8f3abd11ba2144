#include "pictures/PDFPictures.h"

#include "pictures/Decode.h"
#include "pictures/Pictures.h"
#include "service/Private.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <set>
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

// What the reading thread hands on to be made a JPEG on another core: the
// image coder's bytes to decode, or pixels already unpacked from the PDF.
struct Job {
    QByteArray encoded;
    Decode::Kind kind = Decode::Kind::jpeg;
    QImage pixels;
    qint64 memory = 0;  // what making it may hold at once, at most, wherever it is decoded
    bool here = true;   // made in this process, not in the decoder child
};

// A picture being made: its JPEG, or absent when it could not be made.
using Made = QFuture<std::optional<QByteArray>>;

// The bytes an image XObject leaves to be decoded, or its pixels; absent when
// it is not one that is taken. qpdf is not shared between threads, so all
// reading of the PDF happens here, on one thread.
std::optional<Job> prepare(QPDF& pdf, QPDFObjectHandle stream, QDeadlineTimer deadline) {
    QPDFObjectHandle dict = stream.getDict();
    if (!dict.getKey("/Subtype").isNameAndEquals("/Image")) return std::nullopt;
    QPDFObjectHandle mask = dict.getKey("/ImageMask");
    if (mask.isBool() && mask.getBoolValue()) return std::nullopt;
    QPDFObjectHandle widthEntry = dict.getKey("/Width"), heightEntry = dict.getKey("/Height");
    if (!widthEntry.isInteger() || !heightEntry.isInteger()) return std::nullopt;
    const long long width = widthEntry.getIntValue(), height = heightEntry.getIntValue();
    if (width < PDFPictures::smallest || height < PDFPictures::smallest) return std::nullopt;
    const qint64 output = qint64(across) * across * 4;

    const std::optional<std::vector<std::string>> filters = filtersOf(dict);
    if (!filters) return std::nullopt;
    const std::string last = filters->empty() ? std::string() : filters->back();
    if (last == "/DCTDecode" || last == "/JPXDecode") {
        std::optional<QByteArray> bytes = encodedBytes(pdf, stream, *filters);
        if (!bytes) return std::nullopt;
        const Decode::Kind kind = last == "/DCTDecode" ? Decode::Kind::jpeg : Decode::Kind::jpeg2000;
        // What decoding takes as the picture's own header declares it, whatever
        // the PDF says; its bytes are held here, and a child decoding it holds
        // them again beside its own.
        const std::optional<qint64> decoding = Decode::need(*bytes, kind, across);
        if (!decoding || *decoding > Decode::mostMemory) return std::nullopt;
        const bool here = Decode::decodedHere(kind, *decoding);
        const qint64 decoder = here ? *decoding : Decode::childMemory(bytes->size(), *decoding);
        return Job{*bytes, kind, QImage(), bytes->size() + decoder + output, here};
    }

    QPDFObjectHandle bits = dict.getKey("/BitsPerComponent");
    if (!bits.isInteger() || bits.getIntValue() != 8) return std::nullopt;
    const std::optional<int> n = components(dict);
    if (!n) return std::nullopt;
    if (width > Decode::maxPixels || height > Decode::maxPixels || width * height > Decode::maxPixels) return std::nullopt;
    Rows rows(QSize(int(width), int(height)), *n, deadline);
    if (!pipeInto(rows, stream, qpdf_dl_specialized)) return std::nullopt;
    QImage pixels = rows.result();
    if (pixels.isNull()) return std::nullopt;
    return Job{QByteArray(), Decode::Kind::jpeg, pixels, output * 2, true};
}

// The job's picture as JPEG; absent when it cannot be decoded in time.
std::optional<QByteArray> finish(const Job& job, QDeadlineTimer deadline) {
    if (!job.pixels.isNull()) return Pictures::encodeJPEG(job.pixels);
    // A PDF shows the pixels as stored, whatever an Exif tag says.
    return Pictures::encodeJPEG(Decode::picture(job.encoded, job.kind, across, false, deadline));
}

// Makes JPEGs side by side, one a core, in the order they are asked for:
// each starts once what it holds fits beside those being made, or alone.
// Pictures decoded in the program's own process take no more together than
// the largest one decoded here; the rest is the decoder children's, each held
// to its own limit.
class Workers {
public:
    explicit Workers(std::chrono::milliseconds eachPicture) : eachPicture(eachPicture) {
        threads.setMaxThreadCount(cores);
    }
    ~Workers() { threads.waitForDone(); }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Waits for room; the pictures being made each end within their time.
    Made start(Job job) {
        const qint64 memory = job.memory, here = job.here ? job.memory : 0;
        {
            std::unique_lock lock(mutex);
            freed.wait(lock, [&] {
                if (making == 0) return true;
                return making < cores && held + memory <= together && heldHere + here <= togetherHere;
            });
            ++making, held += memory, heldHere += here;
        }
        return QtConcurrent::run(&threads, [this, job = std::move(job), memory, here]() mutable {
            std::optional<QByteArray> jpeg;
            try {
                jpeg = finish(job, QDeadlineTimer(eachPicture));
            } catch (const std::exception&) {
                jpeg.reset();  // out of memory: no picture
            }
            job = Job();
            std::lock_guard lock(mutex);
            --making, held -= memory, heldHere -= here;
            freed.notify_all();
            return jpeg;
        });
    }

private:
    // As much as one picture may hold, wherever it is decoded.
    static constexpr qint64 together = Decode::mostMemory;
    // As much as the largest picture decoded here holds, with its bytes.
    static constexpr qint64 togetherHere = Decode::workingMemory + maxEncoded;

    const int cores = std::max(QThread::idealThreadCount(), 1);
    const std::chrono::milliseconds eachPicture;
    QThreadPool threads;
    std::mutex mutex;
    std::condition_variable freed;
    int making = 0;
    qint64 held = 0, heldHere = 0;
};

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

// The pictures being made for one page, in the order the page lists them.
struct PageWork {
    std::vector<Made> made;
    std::set<QPDFObjGen> asked;  // an image listed twice is the same picture

    // Whether the pictures made so far fill the page; waits for them.
    bool full() {
        for (; waited < made.size(); ++waited) {
            if (const std::optional<QByteArray> jpeg = made[waited].result()) different.insert(*jpeg);
        }
        return different.size() >= PDFPictures::most;
    }

private:
    size_t waited = 0;
    QSet<QByteArray> different;
};

}  // namespace

std::optional<int> PDFPictures::pageCount(const QString& path) {
    if (!QFileInfo(path).isFile()) return std::nullopt;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(path).constData());
        return int(std::min<size_t>(pdf.getAllPages().size(), INT_MAX));
    } catch (...) {
        return std::nullopt;
    }
}

QString PDFPictures::folder() { return Private::folder(QStringLiteral("pdf-pictures")); }

std::map<int, QList<PDFPictures::Picture>> PDFPictures::extract(const QString& path,
                                                               std::chrono::milliseconds eachPicture) {
    std::map<int, QList<Picture>> taken;
    // Not a FIFO or a device: qpdf would wait on it or read it forever.
    if (!QFileInfo(path).isFile()) return taken;

    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(QFile::encodeName(path).constData());
        const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
        if (pages.empty()) return taken;
        const QString dir = folder();

        // Pictures are read here in page order and made on other cores; an
        // image that several pages share is made once.
        Workers workers(eachPicture);
        std::map<QPDFObjGen, Made> started;
        std::vector<PageWork> placed(pages.size());
        for (size_t p = 0; p < pages.size(); ++p) {
            PageWork& page = placed[p];
            try {
                for (const QPDFObjectHandle& found : streamsOf(pages[p])) {
                    QPDFObjectHandle stream = found;
                    const bool indirect = stream.isIndirect();
                    if (indirect && !page.asked.insert(stream.getObjGen()).second) continue;
                    // Past every `most` pictures asked for, the page may already be full.
                    if (!page.made.empty() && page.made.size() % most == 0 && page.full()) break;
                    auto known = started.find(stream.getObjGen());
                    if (indirect && known != started.end()) {
                        page.made.push_back(known->second);
                        continue;
                    }
                    std::optional<Job> job;
                    try {
                        job = prepare(pdf, stream, QDeadlineTimer(eachPicture));
                    } catch (const std::exception&) {
                        job.reset();  // damaged: passed over
                    }
                    Made jpeg = job ? workers.start(std::move(*job)) : QtFuture::makeReadyFuture(std::optional<QByteArray>());
                    if (indirect) started.emplace(stream.getObjGen(), jpeg);
                    page.made.push_back(jpeg);
                }
            } catch (const std::exception&) {
                // A damaged page keeps what was read from it before.
            }
            pdf.getWarnings();  // kept by qpdf until asked for: a damaged file may give millions
        }

        for (size_t p = 0; p < placed.size(); ++p) {
            QList<Picture> list;
            QSet<QString> ids;
            for (const Made& made : placed[p].made) {
                if (list.size() >= most) break;
                const std::optional<QByteArray> jpeg = made.result();
                if (!jpeg) continue;
                const QString id = Pictures::sha1(*jpeg);
                if (ids.contains(id)) continue;  // the same picture placed twice
                ids.insert(id);
                const QString file = dir + "/" + id + ".jpg";
                Pictures::keepFile(file, *jpeg);
                list.append({file, *jpeg});
            }
            if (!list.isEmpty()) taken[int(p) + 1] = list;
        }
    } catch (...) {
        // A PDF that will not open, or whose page tree is broken, keeps what was taken.
    }
    return taken;
}
