/*
 * Computes the centred crop of a picture that fills an area, the centred fit of a picture inside
 * an area, and the photo-to-preview transform built from that crop. Empty sizes fall back to the
 * whole source or the whole area.
 */
#include "camera/preview_geometry.h"

#include <algorithm>

namespace dayloom {

QRectF fillSourceRect(const QSizeF& source, const QSizeF& target)
{
    if (source.isEmpty() || target.isEmpty())
        return QRectF(QPointF(0, 0), source);
    // The larger ratio covers the target. A 1920×1080 source on a 400×400 target gives scale
    // 0.370, so the visible size is 1080×1080 starting at x = (1920 - 1080) / 2 = 420.
    const double scale = std::max(target.width() / source.width(), target.height() / source.height());
    const QSizeF visible(target.width() / scale, target.height() / scale);
    return QRectF(QPointF((source.width() - visible.width()) / 2, (source.height() - visible.height()) / 2), visible);
}

QRectF fitRect(const QSizeF& source, const QRectF& area)
{
    if (source.isEmpty() || area.isEmpty())
        return area;
    const QSizeF fitted = source.scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(QPointF(area.center().x() - fitted.width() / 2, area.center().y() - fitted.height() / 2), fitted);
}

QTransform overlayTransform(const QSizeF& photo, const QSizeF& area, bool previewMirrored)
{
    const QRectF visible = fillSourceRect(photo, area);
    if (visible.isEmpty())
        return {};
    // Crop, then scale the visible part onto the area, then (for an unmirrored preview) flip.
    QTransform transform = QTransform::fromTranslate(-visible.left(), -visible.top())
                         * QTransform::fromScale(area.width() / visible.width(), area.height() / visible.height());
    if (!previewMirrored)
        transform *= QTransform(-1, 0, 0, 1, area.width(), 0);
    return transform;
}

}  // namespace dayloom
