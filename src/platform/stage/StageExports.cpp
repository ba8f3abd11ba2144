/*
 * Draws exported slides as black text centred on white: one 800×450 JPEG per slide into a folder,
 * or one multi-page PDF. Both paths share drawSlide, and each reports false when a step fails.
 */
#include "platform/stage/StageExports.h"

#include <QDir>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

namespace {
void drawSlide(QPainter& painter, const QRect& area, const QString& text) {
    painter.fillRect(area, Qt::white);
    painter.setPen(Qt::black);
    // The text is inset by a twentieth of each side: 40 px left and right, and 22 px top and
    // bottom, on an 800×450 picture.
    painter.drawText(area.adjusted(area.width() / 20, area.height() / 20, -area.width() / 20, -area.height() / 20),
                     Qt::AlignCenter | Qt::TextWordWrap, text);
}
}  // namespace

bool StageExports::writeSlideImages(const QString& target, const QString& stem, const QStringList& slides) {
    if (!QDir().mkpath(target)) return false;
    for (qsizetype i = 0; i < slides.size(); ++i) {
        QImage picture(800, 450, QImage::Format_RGB32);
        {
            QPainter painter(&picture);
            drawSlide(painter, picture.rect(), slides[i]);
        }
        // Numbers start at 1 and are zero-padded to three digits, so stem "Talk" gives
        // target/Talk.001.jpeg. Past 999 the number just grows wider.
        QString name = QString("%1/%2.%3.jpeg").arg(target, stem).arg(i + 1, 3, 10, QChar('0'));
        if (!picture.save(name, "JPEG", 90)) return false;
    }
    return true;
}

bool StageExports::writePDF(const QString& target, const QStringList& pages) {
    QPdfWriter pdf(target);
    pdf.setPageSize(QPageSize(QSizeF(254, 142.875), QPageSize::Millimeter));  // 16:9
    // At 72 dpi a device unit is a point, so the 254 × 142.875 mm page paints as 720 × 405.
    pdf.setResolution(72);
    QPainter painter;
    if (!painter.begin(&pdf)) return false;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        // A new page is added only between pages, because the first page is already open once
        // painting begins.
        if (i > 0) pdf.newPage();
        drawSlide(painter, QRect(0, 0, pdf.width(), pdf.height()), pages[i]);
    }
    return painter.end();
}
