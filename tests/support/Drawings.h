#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

// Page pictures as the standard tool draws them (pdftoppm, from Debian's
// poppler-utils), to hold the program's beside, and how far two drawings differ.
namespace Drawings {
// pdftoppm's arguments for pictures of pages `first` to `last` (counted from
// 1) as the program makes them: the crop box at 1280 pixels on the longer
// side, JPEG of quality 80, annotations left out unless asked for. The files
// go to `prefix` followed by "-", the page number and ".jpg".
QStringList standardArguments(const QString& pdf, int first, int last, const QString& prefix,
                              bool annotations = false);
// The pictures standardArguments() wrote with `prefix`, in page order.
QList<QImage> written(const QString& prefix);
// pdftoppm's pictures of those pages.
QList<QImage> standard(const QString& pdf, int first, int last, bool annotations = false);
// The mean difference of the two pictures' colour channels, 0 to 255, over
// the part they share; 255 when their sizes differ by more than a pixel.
double difference(const QImage& one, const QImage& other);
}  // namespace Drawings
