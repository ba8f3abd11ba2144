// The menu-bar icons, drawn here: a speech bubble with caption lines, filled
// while slides go out, with an exclamation mark while there is a problem.
#include "app/Menu.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace {

// The three drawings the icon can have.
enum class Look { captions, captionsFilled, warning };

// Drawn in the 64-unit image space. The rounded box and the triangle tail are merged into one
// path, so stroking it leaves no seam where they join.
QPainterPath bubble() {
    QPainterPath path;
    path.addRoundedRect(QRectF(6, 10, 52, 36), 10, 10);
    QPainterPath tail;
    tail.moveTo(16, 42);
    tail.lineTo(12, 56);
    tail.lineTo(30, 44);
    tail.closeSubpath();
    return path.united(tail);
}

QImage draw(Look look) {
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The ink follows the palette's window text colour, so the icon matches a light or dark theme.
    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    const QPainterPath shape = bubble();

    if (look == Look::captionsFilled) {
        painter.fillPath(shape, ink);
        // From here on, drawing erases pixels to transparency, so the caption lines come out as
        // holes in the filled bubble.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);  // the lines cut out of the fill
    } else {
        painter.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(shape);
    }
    if (look == Look::warning) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        painter.drawRoundedRect(QRectF(29, 16, 6, 16), 3, 3);
        painter.drawEllipse(QRectF(29, 35, 6, 6));
    } else {
        painter.setPen(QPen(ink, 4, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QLineF(18, 23, 46, 23));
        painter.drawLine(QLineF(18, 33, 38, 33));
    }
    return image;
}

}  // namespace

// Any other symbol name, including an empty one, gets the plain outlined bubble.
QIcon Menu::icon(const QString& symbol) {
    Look look = Look::captions;
    if (symbol == QLatin1String("captions.bubble.fill")) look = Look::captionsFilled;
    if (symbol == QLatin1String("exclamationmark.bubble")) look = Look::warning;
    return QIcon(QPixmap::fromImage(draw(look)));
}
