/*
 * Builds small PDF files for tests by hand. add() and its helpers stream(), image(), jpeg() and
 * rgb() append objects and return their object numbers. page() adds a page object that refers to
 * such numbers. bytes() then writes the catalog as object 1 and the page tree as object 2 ahead of
 * the added objects, followed by a cross-reference table of their byte offsets. The Pdfs helpers
 * give raw RGB samples, zlib streams and a PDF filled with one colour.
 */
#include "support/Pdfs.h"

#include "support/Files.h"
#include "support/Images.h"

// Objects 1 and 2 are written by bytes() ahead of these, so the first added object, after which
// the list holds one, is number 1 + 2 = 3.
int PdfBuilder::add(const QByteArray& object) {
    objects.append(object);
    return int(objects.size()) + 2;
}

int PdfBuilder::stream(const QByteArray& entries, const QByteArray& data) {
    // /Length counts only the data bytes, not the newlines that frame them.
    return add("<< " + entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
               "\nendstream");
}

int PdfBuilder::image(const QByteArray& entries, const QByteArray& data) {
    return stream("/Type /XObject /Subtype /Image " + entries, data);
}

int PdfBuilder::jpeg(const QImage& picture, const QByteArray& entries) {
    const QByteArray size = "/Width " + QByteArray::number(picture.width()) + " /Height " +
                            QByteArray::number(picture.height()) + " ";
    // Given entries replace the colour space, depth and filter entirely; only width and height are
    // always added.
    const QByteArray coding =
        entries.isEmpty() ? QByteArray("/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode") : entries;
    return image(size + coding, Images::encoded(picture, "jpeg"));
}

int PdfBuilder::rgb(int width, int height, QColor colour) {
    QImage picture(width, height, QImage::Format_RGB888);
    picture.fill(colour);
    return image("/Width " + QByteArray::number(width) + " /Height " + QByteArray::number(height) +
                     " /ColorSpace /DeviceRGB /BitsPerComponent 8",
                 Pdfs::rgbBytes(picture));
}

void PdfBuilder::page(const QList<QPair<QByteArray, int>>& xobjects, const QByteArray& extra) {
    // Every page names object 2, the page tree that bytes() writes, as its parent.
    QByteArray page = "<< /Type /Page /Parent 2 0 R /MediaBox [" + mediaBox + "] ";
    if (!xobjects.isEmpty()) {
        page += "/Resources << /XObject << ";
        for (const auto& [name, number] : xobjects) page += "/" + name + " " + QByteArray::number(number) + " 0 R ";
        page += ">> >> ";
    }
    pages.append(add(page + extra + " >>"));
}

QByteArray PdfBuilder::bytes() const {
    QByteArray kids;
    for (int number : pages) kids += QByteArray::number(number) + " 0 R ";
    QList<QByteArray> all{"<< /Type /Catalog /Pages 2 0 R " + catalogEntries + " >>",
                          "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " " +
                              treeEntries + " >>"};
    all += objects;

    // The second line's bytes above 127 mark the file as binary to readers.
    QByteArray file("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n");
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < all.size(); ++i) {
        offsets.append(file.size());
        file += QByteArray::number(i + 1) + " 0 obj\n" + all[i] + "\nendobj\n";
    }
    const qsizetype xref = file.size();
    // One free entry for object 0 comes first, then one in-use entry per object, so the count is
    // objects plus one; offsets are padded to ten digits.
    file += "xref\n0 " + QByteArray::number(all.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets) file += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    file += "trailer\n<< /Size " + QByteArray::number(all.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
            QByteArray::number(xref) + "\n%%EOF\n";
    return file;
}

QString PdfBuilder::save(const QString& name) const { return Files::write(Files::path(name), bytes()); }

// qCompress puts a 4-byte length before the zlib stream; dropping it leaves a stream fit for
// /FlateDecode.
QByteArray Pdfs::deflated(const QByteArray& bytes) { return qCompress(bytes, 6).mid(4); }

QByteArray Pdfs::rgbBytes(const QImage& picture) {
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB888);
    QByteArray bytes;
    for (int y = 0; y < rgb.height(); ++y)
        bytes.append(reinterpret_cast<const char*>(rgb.constScanLine(y)), rgb.width() * 3);
    return bytes;
}

// Writes one fixed-Huffman deflate block: a literal zero byte, then copies of 258 bytes from
// distance 1. For size 517, copies is 516 / 258 = 2, giving 1 + 516 = 517 zeros; sizes between
// steps round down.
QByteArray Pdfs::deflatedZeros(qint64 size) {
    QByteArray out("\x78\x01", 2);
    quint32 bits = 0;
    int count = 0;
    // Deflate packs bits least significant first; each full byte is flushed as soon as it is
    // complete.
    auto put = [&](quint32 value, int length) {
        bits |= value << count;
        for (count += length; count >= 8; count -= 8, bits >>= 8) out += char(bits & 0xff);
    };
    auto code = [&](quint32 value, int length) {  // Huffman codes go most significant bit first
        quint32 reversed = 0;
        for (int i = 0; i < length; ++i) reversed |= ((value >> i) & 1) << (length - 1 - i);
        put(reversed, length);
    };
    const qint64 copies = std::max<qint64>((size - 1) / 258, 0);
    put(1, 1), put(1, 2);  // the last block, fixed codes
    code(0x30, 8);         // the byte 0
    // Length code 285 means 258 bytes; distance code 0 on 5 bits means distance 1.
    for (qint64 i = 0; i < copies; ++i) code(0xc5, 8), code(0, 5);  // 258 bytes from 1 back
    code(0, 7);            // end of block
    // The last partial byte is flushed with its unused high bits zero.
    if (count > 0) out += char(bits & 0xff);
    const qint64 written = 1 + 258 * copies;
    // For all-zero data, Adler-32's first sum stays 1 and the second grows by 1 per byte, so it
    // equals written modulo 65521.
    const quint32 adler = quint32(written % 65521) << 16 | 1;
    for (int shift = 24; shift >= 0; shift -= 8) out += char(adler >> shift);
    return out;
}

QString Pdfs::filled(const QString& name, QSize points, QColor colour) {
    PdfBuilder pdf;
    const QByteArray width = QByteArray::number(points.width()), height = QByteArray::number(points.height());
    pdf.mediaBox = "0 0 " + width + " " + height;
    // The colour goes in as fractions from 0 to 1 with rg; the rectangle covers the whole media
    // box and is filled.
    const int content = pdf.stream("", QByteArray::number(colour.redF()) + " " + QByteArray::number(colour.greenF()) +
                                           " " + QByteArray::number(colour.blueF()) + " rg 0 0 " + width + " " +
                                           height + " re f");
    pdf.page({}, "/Contents " + QByteArray::number(content) + " 0 R");
    return pdf.save(name);
}
