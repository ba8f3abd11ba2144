#pragma once

#include <QList>
#include <QString>

#include <optional>

// PDFs written and read through qpdf, for tests that need a real PDF library on
// the other side. Only this file includes qpdf, so the tests need not.
namespace QpdfFiles {
// One page, in points, filled with a grey (1 white, 0 black) or left empty.
struct Page {
    double width = 160, height = 90;
    std::optional<double> grey{};
    QString cropBox{};  // "[x0 y0 x1 y1]", or the media box
};

// Writes the pages as a PDF at `path`; returns the path.
QString write(const QString& path, const QList<Page>& pages);
// Writes `plain` again at `locked` with 256-bit encryption and these passwords.
void encrypt(const QString& plain, const QString& locked, const QString& user, const QString& owner);
// The font size each page sets first, as its text operators say.
QList<double> fontSizes(const QString& pdf);
}  // namespace QpdfFiles
