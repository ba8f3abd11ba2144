/*
 * Runs pdftoppm into a temporary folder with arguments that match the program's own page pictures,
 * then reads the JPEGs back in page order, and measures how far two pictures differ as the mean
 * channel difference. standard() is standardArguments() followed by written() on the same prefix.
 * The folder is removed when standard() returns, after the pictures are loaded.
 */
#include "support/Drawings.h"

#include "support/Slowdown.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

QStringList Drawings::standardArguments(const QString& pdf, int first, int last, const QString& prefix,
                                        bool annotations) {
    QStringList arguments{"-f", QString::number(first), "-l", QString::number(last), "-cropbox"};
    if (!annotations) arguments << "-hide-annotations";
    return arguments << "-jpeg" << "-jpegopt" << "quality=80" << "-scale-to" << "1280" << pdf << prefix;
}

QList<QImage> Drawings::written(const QString& prefix) {
    const QFileInfo start(prefix);
    // Only files named prefix-*.jpg in the prefix's folder count; other files there are left
    // alone.
    QStringList names = QDir(start.path()).entryList({start.fileName() + "-*.jpg"}, QDir::Files);
    // Numbered as wide as the last page's number: by that number, not by name.
    const auto page = [](const QString& name) { return name.section(u'-', -1).section(u'.', 0, 0).toInt(); };
    // page() of "p-07.jpg" is 7, so the order holds whatever width the numbers are written in.
    std::sort(names.begin(), names.end(), [&](const QString& a, const QString& b) { return page(a) < page(b); });
    QList<QImage> pictures;
    for (const QString& name : names) pictures << QImage(start.path() + u'/' + name, "JPEG");
    return pictures;
}

QList<QImage> Drawings::standard(const QString& pdf, int first, int last, bool annotations) {
    const QTemporaryDir folder;
    const QString prefix = folder.path() + QStringLiteral("/p");
    QProcess tool;
    tool.start(QStringLiteral("pdftoppm"), standardArguments(pdf, first, last, prefix, annotations));
    // These are expectations, not assertions: when the tool fails or runs out of time, the test
    // goes on and gets whatever pictures were written, possibly none.
    EXPECT_TRUE(tool.waitForFinished(300'000 * slowdown));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
    return written(prefix);
}

double Drawings::difference(const QImage& one, const QImage& other) {
    // pdftoppm rounds a page's size up where the program rounds it to the
    // nearest pixel: at the same scale, one may have a row or column more.
    const QSize common = one.size().boundedTo(other.size());
    // A null picture, or sides more than one pixel apart, gives 255, the largest difference. For
    // example, 1281 by 854 beside 1280 by 853 is compared over 1280 by 853, but 1282 wide gives
    // 255.
    if (one.isNull() || other.isNull() || (one.size() - common).width() > 1 || (one.size() - common).height() > 1 ||
        (other.size() - common).width() > 1 || (other.size() - common).height() > 1)
        return 255;
    const QImage a = one.convertToFormat(QImage::Format_RGB888), b = other.convertToFormat(QImage::Format_RGB888);
    double sum = 0;
    for (int y = 0; y < common.height(); ++y) {
        const uchar *ra = a.constScanLine(y), *rb = b.constScanLine(y);
        // Each row is compared over width × 3 bytes only, so any padding at the end of a scan line
        // is never counted.
        for (int x = 0; x < common.width() * 3; ++x) sum += std::abs(int(ra[x]) - int(rb[x]));
    }
    // Divides by pixels times three channels, so every channel of every shared pixel weighs alike.
    return sum / (double(common.width()) * common.height() * 3);
}
