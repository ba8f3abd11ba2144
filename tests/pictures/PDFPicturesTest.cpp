/*
 * Checks PDFPictures::extract on well-formed PDFs. It returns a map from page number to a list of
 * pictures, each a saved path paired with its JPEG bytes. The PDFs come from QPdfWriter or from
 * PdfBuilder. Helpers decode the returned JPEG bytes so tests can compare sizes and sample colours
 * with a tolerance. Covered here: which image kinds are read and how large ones are shrunk,
 * de-duplication within a page, the per-page cap taken in name order, using only XObjects the page
 * lists itself, omitting pages without pictures, files named by SHA-1 and written once, and the
 * time budget.
 */
#include "pictures/PDFPictures.h"
#include "pictures/Pictures.h"

#include "support/Files.h"
#include "support/Images.h"
#include "support/Pdfs.h"
#include "support/Printers.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfWriter>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Sizes = QList<QSize>;

// Bytes that do not decode give a null QImage, whose size is 0 by 0, so size checks fail rather
// than crash.
QImage decoded(const QByteArray& jpeg) { return QImage::fromData(jpeg, "JPEG"); }

// A picture with something in it: stripes of changing colour.
QImage photo(int width, int height, int seed = 0) {
    QImage image(width, height, QImage::Format_RGB32);
    // Stripes 16 pixels wide. Each stripe's hue is (seed × 53 + stripe × 37) mod 360, so with seed
    // 1 the second stripe has hue 90.
    QPainter painter(&image);
    for (int x = 0; x < width; x += 16)
        painter.fillRect(x, 0, 16, height, QColor::fromHsv((seed * 53 + x / 16 * 37) % 360, 200, 220));
    // The painter is ended before the image is returned, so all stripes are drawn into it.
    painter.end();
    return image;
}

QImage solid(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A PDF that Qt writes: each page draws its pictures and a line of text.
QString drawnByQt(const QString& name, const QList<QList<QImage>>& pages) {
    const QString path = Files::path(name);
    QPdfWriter writer(path);
    // At 72 dots per inch, painter units are points. Every picture is drawn into a 100 by 80
    // rectangle, 110 apart across the page, whatever its own size.
    writer.setResolution(72);
    QPainter painter(&writer);
    for (qsizetype p = 0; p < pages.size(); ++p) {
        // newPage comes before every page except the first, so `pages.size()` pages come out even
        // when a page list is empty.
        if (p > 0) writer.newPage();
        int x = 0;
        for (const QImage& image : pages[p]) {
            painter.drawImage(QRectF(x, 0, 100, 80), image);
            x += 110;
        }
        // Each page also gets a line of text, so a page with no pictures is still a page with
        // content.
        painter.drawText(QPointF(20, 200), QStringLiteral("Page %1").arg(p + 1));
    }
    painter.end();
    return path;
}

Sizes sizesOf(const QList<PDFPictures::Picture>& pictures) {
    Sizes sizes;
    for (const auto& [path, jpeg] : pictures) sizes << decoded(jpeg).size();
    // Sorting by width alone makes the comparison independent of the order extract returns
    // pictures in.
    std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
    return sizes;
}

QList<int> pagesOf(const std::map<int, QList<PDFPictures::Picture>>& taken) {
    QList<int> pages;
    // std::map iterates its keys in ascending order, so the list comes out sorted.
    for (const auto& entry : taken) pages << entry.first;
    return pages;
}

// The pictures of a one-page PDF whose page lists one XObject, made by `add`.
QList<PDFPictures::Picture> onlyPage(const std::function<int(PdfBuilder&)>& add) {
    PdfBuilder pdf;
    pdf.page({{"Im1", add(pdf)}});
    auto taken = PDFPictures::extract(pdf.save("one.pdf"));
    // Only the first page in the map is looked at. A PDF that gives nothing yields an empty list.
    return taken.empty() ? QList<PDFPictures::Picture>() : taken.begin()->second;
}

bool near(QColor a, QColor b) {
    // Each channel may differ by up to 23, to absorb JPEG loss.
    return std::abs(a.red() - b.red()) < 24 && std::abs(a.green() - b.green()) < 24 && std::abs(a.blue() - b.blue()) < 24;
}

TEST(PDFPictures, TakesThePicturesQtDrawsOnPages) {
    const QString pdf = drawnByQt("drawn.pdf", {{photo(300, 200)},
                                                {},
                                                {photo(3000, 2000, 1), photo(800, 600, 2), photo(50, 50, 3)}});
    const auto taken = PDFPictures::extract(pdf);

    // Page 2 has no pictures, so it has no key, and the numbering is not shifted.
    EXPECT_EQ(pagesOf(taken), (QList<int>{1, 3}));
    EXPECT_EQ(sizesOf(taken.at(1)), (Sizes{{300, 200}}));
    // Shrunk to 1024 on the longer side (682.67 rounds up), never enlarged; 50 by 50 is too small.
    EXPECT_EQ(sizesOf(taken.at(3)), (Sizes{{800, 600}, {1024, 683}}));

    for (const auto& [page, pictures] : taken) {
        for (const auto& [path, jpeg] : pictures) {
            // The path is the pictures folder plus the SHA-1 of the JPEG bytes plus ".jpg", and
            // the file on disk holds exactly the bytes returned.
            EXPECT_EQ(path, PDFPictures::folder() + "/" + Pictures::sha1(jpeg) + ".jpg");
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), jpeg);
        }
    }
}

TEST(PDFPictures, TakesOnlyImagesOfTheKindsItReads) {
    const QByteArray size64 = "/Width 64 /Height 64 ";
    const QByteArray rgb = "/ColorSpace /DeviceRGB /BitsPerComponent 8";
    const QByteArray grey = "/ColorSpace /DeviceGray /BitsPerComponent 8";
    QImage halves = solid(64, 64, Qt::red);
    // The left half stays red and the right half is painted blue, so reading order can be checked
    // afterwards.
    QPainter(&halves).fillRect(32, 0, 32, 64, Qt::blue);
    const QByteArray halvesRGB = Pdfs::rgbBytes(halves);
    // 64 × 64 grey samples of 0x80, one byte per pixel.
    const QByteArray grey64(64 * 64, char(0x80));

    struct Case {
        const char* what;
        std::function<int(PdfBuilder&)> add;
        // std::nullopt means the page must give no picture. Otherwise this is the size the decoded
        // JPEG must have.
        std::optional<QSize> taken;
    };
    // Large pictures are scaled to 1024 on the longer side with rounding half away from zero. For
    // example, 1600 by 2400 becomes 683 by 1024 (682.67), 10000 by 7000 becomes 1024 by 717
    // (716.8), and 2048 by 1025 becomes 1024 by 513 (512.5).
    const QList<Case> cases = {
        {"raw RGB", [&](PdfBuilder& p) { return p.image(size64 + rgb, halvesRGB); }, QSize(64, 64)},
        {"raw grey", [&](PdfBuilder& p) { return p.image(size64 + grey, grey64); }, QSize(64, 64)},
        {"raw RGB, deflated", [&](PdfBuilder& p) { return p.image(size64 + rgb + " /Filter /FlateDecode", Pdfs::deflated(halvesRGB)); }, QSize(64, 64)},
        {"ICC-based with 3 components",
         [&](PdfBuilder& p) {
             // The /N entry of the profile stream gives the component count. With /N 3 and 8 bits,
             // the RGB samples serve as they are.
             const int profile = p.stream("/N 3", "profile");
             return p.image(size64 + "/ColorSpace [/ICCBased " + QByteArray::number(profile) + " 0 R] /BitsPerComponent 8", halvesRGB);
         },
         QSize(64, 64)},
        {"ICC-based with 1 component",
         [&](PdfBuilder& p) {
             const int profile = p.stream("/N 1", "profile");
             return p.image(size64 + "/ColorSpace [/ICCBased " + QByteArray::number(profile) + " 0 R] /BitsPerComponent 8", grey64);
         },
         QSize(64, 64)},
        {"ICC-based with 4 components",
         [&](PdfBuilder& p) {
             const int profile = p.stream("/N 4", "profile");
             // Two copies of the RGB samples come to 24576 bytes for four components. No picture
             // is expected.
             return p.image(size64 + "/ColorSpace [/ICCBased " + QByteArray::number(profile) + " 0 R] /BitsPerComponent 8",
                            halvesRGB + halvesRGB);
         },
         std::nullopt},
        {"image mask false", [&](PdfBuilder& p) { return p.image(size64 + grey + " /ImageMask false", grey64); }, QSize(64, 64)},
        {"stencil mask", [&](PdfBuilder& p) { return p.image(size64 + "/ImageMask true /BitsPerComponent 1", QByteArray(512, '\xf0')); }, std::nullopt},
        {"1 bit per component", [&](PdfBuilder& p) { return p.image(size64 + "/ColorSpace /DeviceGray /BitsPerComponent 1", grey64); }, std::nullopt},
        {"4 bits per component", [&](PdfBuilder& p) { return p.image(size64 + "/ColorSpace /DeviceGray /BitsPerComponent 4", grey64); }, std::nullopt},
        {"16 bits per component", [&](PdfBuilder& p) { return p.image(size64 + "/ColorSpace /DeviceGray /BitsPerComponent 16", grey64 + grey64); }, std::nullopt},
        {"indexed", [&](PdfBuilder& p) { return p.image(size64 + "/ColorSpace [/Indexed /DeviceRGB 1 <ff00000000ff>] /BitsPerComponent 8", grey64); }, std::nullopt},
        {"CMYK", [&](PdfBuilder& p) { return p.image(size64 + "/ColorSpace /DeviceCMYK /BitsPerComponent 8", halvesRGB + halvesRGB); }, std::nullopt},
        {"data one byte short", [&](PdfBuilder& p) { return p.image(size64 + rgb, halvesRGB.chopped(1)); }, std::nullopt},
        {"a filter left undone", [&](PdfBuilder& p) { return p.image(size64 + grey + " /Filter /CCITTFaxDecode", grey64 + grey64); }, std::nullopt},
        {"width written as a real", [&](PdfBuilder& p) { return p.image("/Width 64.0 /Height 64 " + rgb, halvesRGB); }, std::nullopt},
        {"64 by 64 is large enough", [&](PdfBuilder& p) { return p.jpeg(photo(64, 64)); }, QSize(64, 64)},
        {"63 by 200 is too small", [&](PdfBuilder& p) { return p.jpeg(photo(63, 200)); }, std::nullopt},
        {"200 by 63 is too small", [&](PdfBuilder& p) { return p.jpeg(photo(200, 63)); }, std::nullopt},
        {"a JPEG whatever colour space it names",
         [&](PdfBuilder& p) { return p.jpeg(photo(90, 70), "/ColorSpace /Lab /BitsPerComponent 8 /Filter /DCTDecode"); }, QSize(90, 70)},
        {"a JPEG deflated on top",
         [&](PdfBuilder& p) {
             // Filters apply in array order: the data is inflated first, and the result is then
             // read as a JPEG.
             return p.image("/Width 90 /Height 70 " + rgb + " /Filter [/FlateDecode /DCTDecode]",
                            Pdfs::deflated(Images::encoded(photo(90, 70), "jpeg")));
         },
         QSize(90, 70)},
        {"a large JPEG", [&](PdfBuilder& p) { return p.jpeg(photo(1600, 2400)); }, QSize(683, 1024)},
        {"a JPEG of 10000 by 7000, decoded at an eighth",
         [&](PdfBuilder& p) {
             return p.image("/Width 10000 /Height 7000 " + rgb + " /Filter /DCTDecode", Images::largeJpeg({10000, 7000}));
         },
         QSize(1024, 717)},
        {"raw samples rounded half away from zero",
         [&](PdfBuilder& p) { return p.image("/Width 2048 /Height 1025 " + grey, QByteArray(2048 * 1025, '\x40')); },
         QSize(1024, 513)},
        {"a JPEG 2000 file",
         [&](PdfBuilder& p) { return p.image("/Width 90 /Height 70 /Filter /JPXDecode", Images::jpeg2000(photo(90, 70))); },
         QSize(90, 70)},
        {"a JPEG 2000 codestream",
         [&](PdfBuilder& p) { return p.image("/Width 90 /Height 70 /Filter /JPXDecode", Images::jpeg2000(photo(90, 70), true)); },
         QSize(90, 70)},
        {"a large JPEG 2000 image, decoded at a lower level",
         [&](PdfBuilder& p) { return p.image("/Width 2400 /Height 1600 /Filter /JPXDecode", Images::jpeg2000(photo(2400, 1600))); },
         QSize(1024, 683)},
        {"a JPEG 2000 image cut short",
         [&](PdfBuilder& p) {
             const QByteArray jpx = Images::jpeg2000(photo(300, 200));
             return p.image("/Width 300 /Height 200 /Filter /JPXDecode", jpx.left(jpx.size() / 2));
         },
         std::nullopt},
        {"JPEG 2000 named as JPEG",
         [&](PdfBuilder& p) { return p.image("/Width 90 /Height 70 " + rgb + " /Filter /DCTDecode", Images::jpeg2000(photo(90, 70))); },
         std::nullopt},
        {"a form object", [&](PdfBuilder& p) { return p.stream("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", ""); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case builds its own one-page PDF through onlyPage.
        const QList<PDFPictures::Picture> pictures = onlyPage(c.add);
        if (!c.taken) {
            EXPECT_TRUE(pictures.isEmpty());
            continue;
        }
        // A case that is read must give exactly one picture.
        ASSERT_EQ(pictures.size(), 1);
        EXPECT_EQ(decoded(pictures[0].second).size(), *c.taken);
    }

    // The raw samples are read row by row, left to right.
    const QImage seen = decoded(onlyPage([&](PdfBuilder& p) { return p.image(size64 + rgb, halvesRGB); }).value(0).second);
    // Pixel x = 8 lies in the red left half and x = 56 in the blue right half, so swapped rows or
    // columns would fail here.
    EXPECT_TRUE(near(seen.pixelColor(8, 32), Qt::red));
    EXPECT_TRUE(near(seen.pixelColor(56, 32), Qt::blue));
    const QImage greySeen = decoded(onlyPage([&](PdfBuilder& p) { return p.image(size64 + grey, grey64); }).value(0).second);
    EXPECT_TRUE(near(greySeen.pixelColor(32, 32), QColor(0x80, 0x80, 0x80)));
    // Both the JP2 file form and the bare codestream are checked for the same left-red, right-blue
    // layout.
    for (bool codestream : {false, true}) {
        const QImage jpxSeen = decoded(
            onlyPage([&](PdfBuilder& p) { return p.image(size64 + "/Filter /JPXDecode", Images::jpeg2000(halves, codestream)); })
                .value(0)
                .second);
        EXPECT_TRUE(near(jpxSeen.pixelColor(8, 32), Qt::red)) << codestream;
        EXPECT_TRUE(near(jpxSeen.pixelColor(56, 32), Qt::blue)) << codestream;
    }
}

TEST(PDFPictures, APicturePlacedTwiceOnAPageCountsOnce) {
    PdfBuilder pdf;
    const int red = pdf.rgb(64, 64, Qt::red);
    // A separate object with the same contents as `red`. The page lists `red` twice (A and B) and
    // this copy once (C), yet only one red picture is expected, so equal pictures count once, not
    // just equal objects.
    const int sameRed = pdf.rgb(64, 64, Qt::red);
    const int green = pdf.rgb(64, 64, Qt::green);
    pdf.page({{"A", red}, {"B", red}, {"C", sameRed}, {"D", green}});
    pdf.page({{"A", red}});

    const auto taken = PDFPictures::extract(pdf.save("twice.pdf"));
    // Page 2 places only `red`. It still has its own entry even though page 1 already took that
    // picture.
    ASSERT_EQ(pagesOf(taken), (QList<int>{1, 2}));
    ASSERT_EQ(taken.at(1).size(), 2);
    // Red is named before green (A before D), and the list comes in that order.
    EXPECT_TRUE(near(decoded(taken.at(1)[0].second).pixelColor(5, 5), Qt::red));
    EXPECT_TRUE(near(decoded(taken.at(1)[1].second).pixelColor(5, 5), Qt::green));
    // Another page placing the same picture lists it too.
    EXPECT_EQ(taken.at(2), taken.at(1).mid(0, 1));
}

TEST(PDFPictures, TakesTheFirstTenPicturesOfAPageInNameOrder) {
    PdfBuilder pdf;
    QList<QPair<QByteArray, int>> listed;
    QList<QColor> colours;
    // The names are Im01 to Im12, zero-padded so text order is number order. They are added from
    // 12 down to 1, so listing order is the reverse of name order. Prepending the colours makes
    // colours[i] the colour of Im(i+1).
    for (int i = 12; i >= 1; --i) {
        const QColor colour = QColor::fromHsv(i * 29, 255, 230);
        listed.append({QStringLiteral("Im%1").arg(i, 2, 10, QChar('0')).toLatin1(), pdf.rgb(64, 64, colour)});
        colours.prepend(colour);
    }
    pdf.page(listed);

    const auto taken = PDFPictures::extract(pdf.save("twelve.pdf"));
    ASSERT_EQ(pagesOf(taken), (QList<int>{1}));
    // PDFPictures::most caps the pictures taken from one page, so two of the twelve are left out.
    ASSERT_EQ(taken.at(1).size(), PDFPictures::most);
    for (int i = 0; i < PDFPictures::most; ++i)
        EXPECT_TRUE(near(decoded(taken.at(1)[i].second).pixelColor(5, 5), colours[i])) << "Im" << i + 1;
}

TEST(PDFPictures, OnlyImagesThePageListsItselfCount) {
    struct Case {
        const char* what;
        std::function<void(PdfBuilder&)> make;
    };
    const QList<Case> cases = {
        {"resources inherited from the page tree",
         [](PdfBuilder& p) {
             // The resources sit on the page tree node, and the page itself lists none. Nothing is
             // expected.
             p.treeEntries = "/Resources << /XObject << /Im1 " + QByteArray::number(p.rgb(64, 64, Qt::red)) + " 0 R >> >>";
             p.page({});
         }},
        {"an image inside a form object",
         [](PdfBuilder& p) {
             const int image = p.rgb(64, 64, Qt::red);
             // The page lists only the form Fm1. The image is listed in the form's own resources
             // and drawn by the form's content.
             p.page({{"Fm1", p.stream("/Type /XObject /Subtype /Form /BBox [0 0 64 64] /Resources << /XObject << /Im1 " +
                                          QByteArray::number(image) + " 0 R >> >>",
                                      "64 0 0 64 0 0 cm /Im1 Do")}});
         }},
        {"an inline image",
         [](PdfBuilder& p) {
             // An inline image between BI, ID and EI in the content stream: 64 × 64 × 3 bytes of
             // 0x7f, with no XObject for it.
             const QByteArray content = "q 64 0 0 64 0 0 cm BI /W 64 /H 64 /CS /RGB /BPC 8 ID\n" +
                                        QByteArray(64 * 64 * 3, '\x7f') + "\nEI Q";
             p.page({}, "/Contents " + QByteArray::number(p.stream("", content)) + " 0 R");
         }},
    };
    for (const Case& c : cases) {
        PdfBuilder pdf;
        c.make(pdf);
        EXPECT_TRUE(PDFPictures::extract(pdf.save("not-listed.pdf")).empty()) << c.what;
    }
}

TEST(PDFPictures, PagesWithoutPicturesHaveNoEntry) {
    PdfBuilder pdf;
    pdf.page({});
    // Page 1 is empty and page 3's 20 by 20 picture is under the minimum, so only page 2 has an
    // entry.
    pdf.page({{"Im1", pdf.rgb(64, 64, Qt::red)}});
    pdf.page({{"Im1", pdf.rgb(20, 20, Qt::red)}});
    EXPECT_EQ(pagesOf(PDFPictures::extract(pdf.save("middle.pdf"))), (QList<int>{2}));
}

TEST(PDFPictures, WritesEachPictureOnceNamedByItsBytes) {
    PdfBuilder pdf;
    pdf.page({{"Im1", pdf.jpeg(photo(200, 100))}});
    const QString path = pdf.save("once.pdf");
    const auto first = PDFPictures::extract(path);
    ASSERT_EQ(first.at(1).size(), 1);
    const QString file = first.at(1)[0].first;
    // The file name is the SHA-1 of the returned JPEG bytes.
    EXPECT_EQ(QFileInfo(file).fileName(), Pictures::sha1(first.at(1)[0].second) + ".jpg");

    // The file is backdated to a fixed past time. If a second extract rewrote the file, its
    // modification time would change.
    const QDateTime old = QDateTime::fromSecsSinceEpoch(1'600'000'000);
    Files::touch(file, old);
    const auto again = PDFPictures::extract(path);
    // The second run returns the same paths and bytes.
    EXPECT_EQ(again, first);
    EXPECT_EQ(QFileInfo(file).lastModified(), old);
}

TEST(PDFPictures, StopsWhenItsTimeIsUp) {
    PdfBuilder pdf;
    pdf.page({{"Im1", pdf.rgb(64, 64, Qt::red)}});
    const QString path = pdf.save("late.pdf");
    // A budget of zero milliseconds gives nothing, while the same file with the default budget
    // gives page 1. The empty result therefore comes from the time limit alone.
    EXPECT_TRUE(PDFPictures::extract(path, std::chrono::milliseconds(0)).empty());
    EXPECT_EQ(pagesOf(PDFPictures::extract(path)), (QList<int>{1}));
}

}  // namespace
