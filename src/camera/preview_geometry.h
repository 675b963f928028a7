#pragma once

// Where pictures land on the camera screen's preview area. The live picture and the overlay of a
// photo both fill the area (scaled to cover it, centred, cropped); the eye guide's marks go
// through exactly the overlay's mapping, so they sit where the photo's eyes are drawn. Pure.

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QTransform>

namespace dayloom {

// The part of a `source`-sized picture that fills a `target`-sized area (centred crop).
QRectF fillSourceRect(const QSizeF& source, const QSizeF& target);
// Where a `source`-sized picture sits when fitted, whole, in `area` (centred).
QRectF fitRect(const QSizeF& source, const QRectF& area);

// From a photo's pixels (origin top left) to an `area`-sized preview, as the overlay draws it:
// filling the area, and turned left to right when the live picture is not mirrored (photos are
// kept mirrored, so as saved they match a mirrored live picture).
QTransform overlayTransform(const QSizeF& photo, const QSizeF& area, bool previewMirrored);

}  // namespace dayloom
