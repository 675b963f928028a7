/*
 * Recolours an icon into one flat colour at a fixed set of sizes and pixel ratios, and takes that
 * colour from a palette's active window text.
 */
#include "platform/symbolic_icon.h"

#include <QPainter>
#include <QPalette>

namespace dayloom {

QIcon symbolicIcon(const QIcon& source, const QColor& colour)
{
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48}) {
        for (qreal ratio : {1.0, 2.0}) {
            // A size that yields no pixmap gives a null image and is skipped, so the result may
            // hold fewer than ten pixmaps.
            QImage image = source.pixmap(QSize(size, size), ratio).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
            if (image.isNull())
                continue;
            QPainter painter(&image);
            // SourceIn keeps each pixel's alpha and takes its colour from the fill: a pixel at
            // alpha 128 becomes `colour` at half opacity.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            painter.fillRect(image.rect(), colour);
            painter.end();
            image.setDevicePixelRatio(ratio);
            icon.addPixmap(QPixmap::fromImage(image));
        }
    }
    return icon;
}

QColor symbolicColour(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::WindowText);
}

}  // namespace dayloom
