#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QPair>
#include <QSize>
#include <QString>

// PDFs that tests write object by object, to say exactly what a page lists.
// Object 1 is the catalog and 2 the page tree; the others are numbered from 3
// in the order added.
//
//   PdfBuilder pdf;
//   int photo = pdf.jpeg(picture);
//   pdf.page({{"Im1", photo}});
//   QString path = pdf.save("one.pdf");
class PdfBuilder {
public:
    // Adds an object (the text between "n 0 obj" and "endobj"); returns its number.
    int add(const QByteArray& object);
    // The number the next object added gets.
    int next() const { return int(objects.size()) + 3; }
    // A stream of these dictionary entries (written without "<<" and ">>";
    // /Length is added) over the data as stored.
    int stream(const QByteArray& entries, const QByteArray& data);
    // An image XObject of these entries over the data.
    int image(const QByteArray& entries, const QByteArray& data);
    // An image XObject holding the picture as JPEG; `entries` replace the usual
    // /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode.
    int jpeg(const QImage& picture, const QByteArray& entries = {});
    // An uncompressed 8-bit /DeviceRGB image of one colour.
    int rgb(int width, int height, QColor colour);

    // Adds a page whose own /Resources list these XObjects by name (no
    // /Resources at all when there are none); `extra` goes into its dictionary.
    void page(const QList<QPair<QByteArray, int>>& xobjects, const QByteArray& extra = {});
    // The pages' size in points: left, bottom, right and top.
    QByteArray mediaBox = "0 0 200 200";
    // Entries of the page tree's root, which its pages inherit.
    QByteArray treeEntries;
    // Entries of the catalog besides /Type and /Pages (an /AcroForm).
    QByteArray catalogEntries;

    // The file, with a cross-reference table of the objects' offsets.
    QByteArray bytes() const;
    // Written under the test's home; returns the path.
    QString save(const QString& name) const;

private:
    QList<QByteArray> objects;  // from object 3 on
    QList<int> pages;
};

namespace Pdfs {
// Bytes as /FlateDecode stores them.
QByteArray deflated(const QByteArray& bytes);
// About `size` zero bytes as /FlateDecode stores them, written straight in the
// deflate format (one block of fixed codes: a zero, then copies of the 258
// bytes before), so that a gigabyte takes a few megabytes and little time to make.
QByteArray deflatedZeros(qint64 size);
// A picture's pixels as /DeviceRGB stores them, row after row.
QByteArray rgbBytes(const QImage& picture);
// One page of this size in points, all of one colour, written under the test's
// home; returns the path.
QString filled(const QString& name, QSize points, QColor colour);
}  // namespace Pdfs
