#include "pictures/Pictures.h"
#include "presenters/PptxAlt.h"
#include "support/Images.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

void write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

QByteArray jpegOf(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    for (int x = 0; x < size.width(); x += 50)
        painter.fillRect(x, 0, 50, size.height(), QColor::fromHsv((x / 50 * 37) % 360, 200, 220));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

// A 200-slide deck with a title, a described picture on every other slide
// (100 pictures in all) and a chart description on every slide.
QString makeDeck(const QTemporaryDir& dir) {
    const QString root = dir.filePath("parts");
    QString list, rels;
    for (int i = 1; i <= 200; ++i) {
        list += QStringLiteral("<p:sldId id=\"%1\" r:id=\"rId%2\"/>").arg(255 + i).arg(i + 1);
        rels += QStringLiteral("<Relationship Id=\"rId%1\" Type=\"slide\" Target=\"slides/slide%2.xml\"/>").arg(i + 1).arg(i);
        QString slide = QStringLiteral(
            "<p:sld xmlns:a=\"a\" xmlns:p=\"p\" xmlns:r=\"r\"><p:cSld><p:spTree>"
            "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Title 1\"/><p:cNvSpPr/><p:nvPr><p:ph type=\"title\"/></p:nvPr>"
            "</p:nvSpPr><p:txBody><a:bodyPr/><a:p><a:r><a:rPr lang=\"en-US\"/><a:t>Slide %1</a:t></a:r>"
            "<a:br><a:rPr lang=\"en-US\"/></a:br><a:r><a:t>of the deck</a:t></a:r></a:p></p:txBody></p:sp>"
            "<p:sp><p:nvSpPr><p:cNvPr id=\"3\" name=\"Content\"/><p:nvPr><p:ph idx=\"1\"/></p:nvPr></p:nvSpPr>"
            "<p:txBody><a:p><a:r><a:t>A point worth making about slide %1</a:t></a:r></a:p></p:txBody></p:sp>"
            "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"5\" name=\"Chart\" descr=\"Sales in quarter %1\"/>"
            "</p:nvGraphicFramePr></p:graphicFrame>").arg(i);
        QString slideRels = "<Relationships>";
        if (i % 2 == 0) {
            slide += QStringLiteral("<p:pic><p:nvPicPr><p:cNvPr id=\"4\" name=\"Picture\" descr=\"Photo %1\"/></p:nvPicPr>"
                                    "<p:blipFill><a:blip r:embed=\"rId2\"/></p:blipFill></p:pic>").arg(i);
            slideRels += QStringLiteral("<Relationship Id=\"rId2\" Type=\"image\" Target=\"../media/image%1.png\"/>").arg(i / 2);
            write(root + QStringLiteral("/ppt/media/image%1.png").arg(i / 2), QByteArray(2000, char(i)));
        }
        write(root + QStringLiteral("/ppt/slides/slide%1.xml").arg(i), (slide + "</p:spTree></p:cSld></p:sld>").toUtf8());
        write(root + QStringLiteral("/ppt/slides/_rels/slide%1.xml.rels").arg(i), (slideRels + "</Relationships>").toUtf8());
    }
    write(root + "/ppt/presentation.xml", ("<p:presentation><p:sldIdLst>" + list + "</p:sldIdLst></p:presentation>").toUtf8());
    write(root + "/ppt/_rels/presentation.xml.rels", ("<Relationships>" + rels + "</Relationships>").toUtf8());
    const QString deck = dir.filePath("bench.pptx");
    QProcess zip;
    zip.setWorkingDirectory(root);
    zip.start("/usr/bin/zip", {"-q", "-r", "-X", deck, "."});
    zip.waitForFinished(-1);
    return deck;
}

void PptxAltReadFirst(benchmark::State& state) {
    QTemporaryDir dir;
    const QString deck = makeDeck(dir);
    qint64 stamp = 1700000000;
    for (auto _ : state) {
        // A new modification date: both the deck's and its listing's cache miss.
        state.PauseTiming();
        QFile file(deck);
        file.open(QIODevice::ReadWrite);
        file.setFileTime(QDateTime::fromSecsSinceEpoch(++stamp), QFileDevice::FileModificationTime);
        file.close();
        state.ResumeTiming();
        PptxAlt::File read = PptxAlt::read(deck);
        if (read.titles.size() != 200) state.SkipWithError("the deck did not read");
        benchmark::DoNotOptimize(read);
    }
}
BENCHMARK(PptxAltReadFirst)->Unit(benchmark::kMillisecond)->Iterations(5);

void PptxAltReadCached(benchmark::State& state) {
    QTemporaryDir dir;
    const QString deck = makeDeck(dir);
    PptxAlt::read(deck);
    for (auto _ : state) benchmark::DoNotOptimize(PptxAlt::read(deck));
}
BENCHMARK(PptxAltReadCached)->Unit(benchmark::kMicrosecond);

void PicturesJpeg(benchmark::State& state) {
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.jpg");
    write(photo, jpegOf(QSize(4000, 3000)));
    const PictureSource source{photo, std::nullopt};
    for (auto _ : state) {
        std::optional<QByteArray> jpeg = Pictures::jpeg(source, 1024);
        if (!jpeg) state.SkipWithError("no JPEG");
        benchmark::DoNotOptimize(jpeg);
    }
}
BENCHMARK(PicturesJpeg)->Unit(benchmark::kMillisecond);

void PicturesJpegFromHeic(benchmark::State& state) {
    QTemporaryDir dir;
    const QString photo = dir.filePath("photo.heic");
    write(photo, Images::heic(QImage::fromData(jpegOf(QSize(4032, 3024)), "jpeg")));
    const PictureSource source{photo, std::nullopt};
    for (auto _ : state) {
        std::optional<QByteArray> jpeg = Pictures::jpeg(source, 1024);
        if (!jpeg) state.SkipWithError("no JPEG");
        benchmark::DoNotOptimize(jpeg);
    }
}
BENCHMARK(PicturesJpegFromHeic)->Unit(benchmark::kMillisecond);

}  // namespace
