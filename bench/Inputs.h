#pragma once

#include <QImage>
#include <QMap>
#include <QString>

// The inputs the benchmarks and the side-by-side comparison work on, made the
// same way every time (nothing random), so that two runs compare.
namespace Inputs {
// A 50-slide deck of text and shapes on 960 by 540 point pages, as PowerPoint saves it.
QString deckPDF(const QString& path, int slides = 50);
// A deck with a photograph (JPEG inside) and a title on every 960 by 540 point page.
QString photoPDF(const QString& path, int pages = 50);
// A deck made from a text file as the program makes one: `pages` pages of 1920
// by 1080 points, light text on black, one paragraph of varied length a page.
QString textPDF(const QString& path, int pages = 200);
// Charts and diagrams: `pages` slides of filled and stroked shapes, curves,
// gradients and see-through colours, a few hundred each.
QString vectorPDF(const QString& path, int pages = 30);
// Content-heavy slides, whose pages take long to weigh: `pages` pages of 200
// small inline pictures each.
QString inlinePicturesPDF(const QString& path, int pages = 40);
// `pages` pages of 20,000 small filled curves, 2,000 runs of text and a logo each.
QString curvesPDF(const QString& path, int pages = 30);
// 20 pages with 8 photographs of assorted sizes on each (160 images).
QString picturesPDF(const QString& path);
// A photograph-like picture: soft light, shapes and grain, different for every seed.
QImage photo(QSize size, int seed);
// A 4000 by 3000 photograph as a JPEG file.
QString photoJPEG(const QString& path);
// An 8064 by 6048 photograph as a phone saves it in HEIC: a grid of 512 by
// 512 tiles, each coded on its own.
QString phoneHEIC(const QString& path);
// A 200-slide .pptx with titles, chart descriptions and 100 described pictures,
// zipped in the folder `dir`.
QString pptxDeck(const QString& dir);
// 50 slide images of 1920 by 1080 as Keynote exports them, in `folder`: Deck.001.jpeg …
QMap<qint64, QString> slideImages(const QString& folder, int slides = 50);
}  // namespace Inputs
