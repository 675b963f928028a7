/*
 * Places photos on a montage canvas so that each frame's eyes land on the reference eyes. Eye
 * points come from the thorough detection for the reference, from a block-reduced copy for frames,
 * or from the person's choice. They are carried into the aspect-fit draw rectangle, and
 * alignmentTransform turns, scales and moves them onto the reference. renderAlignedFrame draws
 * through that transform onto black, and makePixelBuffer turns the canvas into the RGB32 frame.
 * Transforms use row vectors, so in `x.then(y)` x is applied first.
 */
#include "export/eye_alignment.h"

#include "face/face_landmarks.h"
#include "platform/image_io.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>
#include <numbers>

namespace dayloom {

AffineTransform AffineTransform::rotation(double radians)
{
    // With b = sin and c = −sin, the row-vector map x′ = a·x + c·y gives x·cos − y·sin, as the
    // header states.
    const double cosine = std::cos(radians);
    const double sine = std::sin(radians);
    return {cosine, sine, -sine, cosine, 0, 0};
}

AffineTransform AffineTransform::then(const AffineTransform& next) const
{
    // Row vectors: p·(this)·(next).
    return {a * next.a + b * next.c,
            a * next.b + b * next.d,
            c * next.a + d * next.c,
            c * next.b + d * next.d,
            tx * next.a + ty * next.c + next.tx,
            tx * next.b + ty * next.d + next.ty};
}

QRectF fittedRect(QSizeF aspect, const QRectF& bounds)
{
    // The negated comparisons also reject NaN sizes, not only zero or negative ones.
    if (!(aspect.width() > 0) || !(aspect.height() > 0))
        return QRectF(bounds.center(), QSizeF(0, 0));
    // Worked example: aspect 4 × 3 in bounds of 1000 × 1000 gives scale min(250, 333.3) = 250. The
    // result is 1000 × 750, centred at y = 125.
    const double scale = std::min(bounds.width() / aspect.width(), bounds.height() / aspect.height());
    const QSizeF size(aspect.width() * scale, aspect.height() * scale);
    return QRectF(bounds.x() + (bounds.width() - size.width()) / 2, bounds.y() + (bounds.height() - size.height()) / 2,
                  size.width(), size.height());
}

EyePair eyesInRect(const EyeLocations& eyes, const QRectF& drawRect)
{
    const QSizeF size = eyes.imageSize;
    // Without a positive detection size there is nothing to scale by, so the raw points pass
    // through unchanged.
    if (!(size.width() > 0) || !(size.height() > 0))
        return EyePair{eyes.leftEye, eyes.rightEye};
    const auto place = [&](QPointF p) {
        return QPointF(drawRect.x() + drawRect.width() * p.x() / size.width(),
                       drawRect.y() + drawRect.height() * p.y() / size.height());
    };
    return EyePair{place(eyes.leftEye), place(eyes.rightEye)};
}

std::optional<EyePair> canvasEyePoints(const QImage& image, QSizeF canvasSize)
{
    return canvasEyePoints(image, canvasSize, DlibFaceLandmarkDetector::shared());
}

namespace {

// `eyes`, found in `image` (or carried onto it), as canvas points of the fitted picture.
std::optional<EyePair> canvasPointsOf(const QImage& image, QSizeF canvasSize, const EyeDetectionResult& result)
{
    // Any other alternative of the detection result means no eyes, and so no points.
    const auto* eyes = std::get_if<EyeLocations>(&result);
    if (!eyes)
        return std::nullopt;
    // The fit is computed from the normalised bitmap's size; a bitmap that cannot be produced
    // gives none.
    const QImage bitmap = normalizedBitmapImage(image);
    if (bitmap.isNull())
        return std::nullopt;
    if (!(eyes->imageSize.width() > 0) || !(eyes->imageSize.height() > 0))
        return std::nullopt;
    const QRectF drawRect = fittedRect(QSizeF(bitmap.size()), QRectF(QPointF(0, 0), canvasSize));
    return eyesInRect(*eyes, drawRect);
}

}  // namespace

std::optional<EyePair> canvasEyePoints(const QImage& image, QSizeF canvasSize, const FaceLandmarkDetector& analysis)
{
    // These are the reference eyes of a montage, which every frame follows: the most careful
    // detection there is.
    return canvasPointsOf(image, canvasSize, detectEyeLocationsThoroughly(image, analysis));
}

std::optional<EyeLocations> placedEyesOn(const QImage& image, const EyeChoice& choice)
{
    if (!choice.placedEyes || image.isNull())
        return std::nullopt;
    const EyeLocations& placed = *choice.placedEyes;
    if (!(placed.imageSize.width() > 0) || !(placed.imageSize.height() > 0))
        return std::nullopt;
    // Placed eyes are stored in the photo's own pixels and rescaled per axis. A photo placed at
    // 4000 × 3000 and decoded at 1000 × 750 gives sx = 0.25, so (2000, 1500) becomes (500, 375).
    const double sx = image.width() / placed.imageSize.width(), sy = image.height() / placed.imageSize.height();
    const auto carried = [&](QPointF p) { return QPointF(p.x() * sx, p.y() * sy); };
    return EyeLocations{carried(placed.leftEye), carried(placed.rightEye), QSizeF(image.size())};
}

std::optional<EyePair> canvasEyePoints(const QImage& image, QSizeF canvasSize, const EyeChoice& choice)
{
    // Order of precedence: automatic uses the thorough detection; otherwise hand-placed eyes;
    // otherwise the chosen face among all faces found in the full image.
    if (choice.isAutomatic())
        return canvasEyePoints(image, canvasSize);
    if (const std::optional<EyeLocations> placed = placedEyesOn(image, choice))
        return canvasPointsOf(image, canvasSize, *placed);
    return canvasPointsOf(image, canvasSize, eyesOfFace(detectAllFaces(image), choice.faceIndex));
}

QImage blockReducedImage(const QImage& image, int factor)
{
    const QImage rgb = as32BitImage(image);
    // A factor of 1 returns the 32-bit conversion unreduced; a null conversion is returned as it
    // is.
    factor = std::clamp(factor, 1, 16);
    if (rgb.isNull() || factor == 1)
        return rgb;
    // When the image is narrower or shorter than the factor, there is one output pixel averaging
    // only the pixels that exist.
    const int width = std::max(1, rgb.width() / factor), height = std::max(1, rgb.height() / factor);
    const int blockW = std::min(factor, rgb.width()), blockH = std::min(factor, rgb.height());
    QImage reduced(width, height, QImage::Format_RGB32);
    if (reduced.isNull())
        return {};
    if (factor == 2 && blockW == 2 && blockH == 2) {
        // The common case (a photo of 1.5 to 2 thousand pixels), in one pass over two lines.
        for (int y = 0; y < height; ++y) {
            const auto* a = reinterpret_cast<const std::uint32_t*>(rgb.constScanLine(2 * y));
            const auto* b = reinterpret_cast<const std::uint32_t*>(rgb.constScanLine(2 * y + 1));
            auto* out = reinterpret_cast<std::uint32_t*>(reduced.scanLine(y));
            for (int x = 0; x < width; ++x) {
                const std::uint32_t p0 = a[2 * x], p1 = a[2 * x + 1], p2 = b[2 * x], p3 = b[2 * x + 1];
                // The mask keeps bytes 0 and 2 (blue, red), each in its own 16-bit lane. The sum
                // of four bytes is at most 1020, so the lanes never carry into each other. The
                // added 2 per lane rounds the later division by four.
                const std::uint32_t l = (p0 & 0x00ff00ffu) + (p1 & 0x00ff00ffu) + (p2 & 0x00ff00ffu) +
                                        (p3 & 0x00ff00ffu) + 0x00020002u;
                const std::uint32_t h = ((p0 >> 8) & 0x00ff00ffu) + ((p1 >> 8) & 0x00ff00ffu) +
                                        ((p2 >> 8) & 0x00ff00ffu) + ((p3 >> 8) & 0x00ff00ffu) + 0x00020002u;
                // `l >> 2` divides both lanes. `h << 6` equals (h >> 2) << 8, which puts the green
                // average into byte 1 and drops h's alpha lane. Alpha is then forced opaque.
                out[x] = 0xff000000u | ((l >> 2) & 0x00ff00ffu) | ((h << 6) & 0x0000ff00u);
            }
        }
        return reduced;
    }
    // Two channels in each 32-bit word, 16 bits apart: a block of up to 16 × 16 pixels sums
    // without overflow.
    const unsigned count = unsigned(blockW * blockH);
    // Column sums cover only width·blockW pixels, so a partial block at the right edge is never
    // read. Each lane holds at most 255·256 = 65280, which stays below 16 bits.
    std::vector<std::uint32_t> low(size_t(width) * size_t(blockW)), high(low.size());
    for (int y = 0; y < height; ++y) {
        std::fill(low.begin(), low.end(), 0u);
        std::fill(high.begin(), high.end(), 0u);
        for (int dy = 0; dy < blockH; ++dy) {
            // Rows past height·factor are never read, which drops a partial block at the bottom.
            const auto* line = reinterpret_cast<const std::uint32_t*>(rgb.constScanLine(y * factor + dy));
            for (size_t x = 0; x < low.size(); ++x) {
                low[x] += line[x] & 0x00ff00ffu;
                high[x] += (line[x] >> 8) & 0x00ff00ffu;
            }
        }
        auto* out = reinterpret_cast<std::uint32_t*>(reduced.scanLine(y));
        for (int x = 0; x < width; ++x) {
            std::uint32_t l = 0, h = 0;
            for (int dx = 0; dx < blockW; ++dx) {
                l += low[size_t(x) * size_t(blockW) + size_t(dx)];
                h += high[size_t(x) * size_t(blockW) + size_t(dx)];
            }
            // Adding count/2 rounds to the nearest value instead of truncating.
            const auto average = [count](std::uint32_t lane) { return (lane + count / 2) / count; };
            // In 0xffRRGGBB words the low lane of `l` is blue and the high lane red.
            const std::uint32_t blue = average(l & 0xffffu), red = average(l >> 16);
            const std::uint32_t green = average(h & 0xffffu);
            out[x] = 0xff000000u | (red << 16) | (green << 8) | blue;
        }
    }
    return reduced;
}

EyeDetectionResult frameEyes(const QImage& image, const EyeChoice& choice)
{
    if (const std::optional<EyeLocations> placed = placedEyesOn(image, choice))
        return *placed;
    // Only the largest face goes through the reduced-copy shortcut.
    if (choice.faceIndex == 0)
        return detectFrameEyes(image);
    // Faces are ordered by size, which a reduced copy keeps, but a small second face may not
    // survive the reduction: the chosen face is looked for in the full image.
    return eyesOfFace(detectAllFaces(image), choice.faceIndex);
}

EyeDetectionResult detectFrameEyes(const QImage& image)
{
    const int longSide = std::max(image.width(), image.height());
    // Worked example: a 4032-pixel long side gives 4032 / 720 = 5, so the copy's long side is 806.
    // Anything under 1440 pixels gives factor 1 and goes straight to the full image.
    const int factor = std::min(16, std::max(1, longSide / kFrameDetectionLongSide));
    if (factor > 1) {
        const QImage reduced = blockReducedImage(image, factor);
        if (!reduced.isNull()) {
            const EyeDetectionResult result = detectEyeLocations(reduced);
            if (const auto* eyes = std::get_if<EyeLocations>(&result)) {
                // The result's points and size are those of the reduced copy; eyesInRect()
                // rescales them from that size.
                const QPointF between = eyes->leftEye - eyes->rightEye;
                if (std::hypot(between.x(), between.y()) >= kFrameDetectionMinEyeDistance)
                    return result;
            }
        }
    }
    // Reached when no reduction applies, the copy cannot be made, no eyes are found in it, or the
    // eyes are closer than the minimum.
    return detectEyeLocations(image);
}

AffineTransform alignmentTransform(const EyePair& current, const EyePair& reference)
{
    const QPointF r = reference.right - reference.left;
    const QPointF currentVector = current.right - current.left;
    // Eye vectors pointing against each other mean swapped labels: anchor on the other eye, which
    // keeps the turn within ±90°.
    const bool swapped = QPointF::dotProduct(currentVector, r) < 0;
    const QPointF anchor = swapped ? current.right : current.left;
    const QPointF f = swapped ? current.left - current.right : currentVector;
    const double frameDistance = std::hypot(f.x(), f.y());
    const double referenceDistance = std::hypot(r.x(), r.y());
    // Also returns the identity for NaN distances, since every comparison with NaN is false.
    if (!(frameDistance > 0.1) || !(referenceDistance > 0.1))
        return AffineTransform{};

    double theta = std::atan2(r.y(), r.x()) - std::atan2(f.y(), f.x());
    // Wraps the difference of two atan2 values, which can reach ±2π, back into [−π, π].
    while (theta > std::numbers::pi)
        theta -= 2 * std::numbers::pi;
    while (theta < -std::numbers::pi)
        theta += 2 * std::numbers::pi;
    const double s = referenceDistance / frameDistance;
    // The anchor goes to the origin, is turned and scaled there, then moved onto the reference
    // left eye. Worked example: frame eyes (100, 100) and (200, 100), reference eyes (50, 50) and
    // (250, 50). This gives θ = 0 and s = 2, so the frame eyes map to (50, 50) and (250, 50).
    return AffineTransform::translation(-anchor.x(), -anchor.y())
        .then(AffineTransform::rotation(theta))
        .then(AffineTransform::scale(s, s))
        .then(AffineTransform::translation(reference.left.x(), reference.left.y()));
}

namespace {

// Largest canvas side the renderers accept; beyond it a size is a programming error.
constexpr int kMaxCanvasSide = 16384;

bool usableCanvas(QSize size)
{
    return size.width() > 0 && size.height() > 0 && size.width() <= kMaxCanvasSide && size.height() <= kMaxCanvasSide;
}

// Composed straight in the pixel buffer's own format, so that the buffer needs no copy of it.
QImage blackCanvas(QSize size)
{
    QImage canvas = newImage(size, QImage::Format_RGB32);
    if (!canvas.isNull())
        canvas.fill(Qt::black);
    return canvas;
}

}  // namespace

std::optional<PixelBuffer> renderAlignedFrame(const QImage& image, const AffineTransform& transform,
                                              const QRectF& drawRect, QSize canvasSize)
{
    // Debug builds stop here; release builds fall through to returning none.
    Q_ASSERT(usableCanvas(canvasSize));
    if (!usableCanvas(canvasSize))
        return std::nullopt;
    QImage canvas = blackCanvas(canvasSize);
    if (canvas.isNull())
        return std::nullopt;
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipRect(QRect(QPoint(0, 0), canvasSize));
        // The transform applies on top of drawRect's placement, so drawRect is in untransformed
        // canvas coordinates.
        painter.setTransform(transform.toQTransform());
        painter.drawImage(drawRect, image);
    }
    // The canvas is already RGB32 at canvasSize, so makePixelBuffer takes it without redrawing.
    return makePixelBuffer(canvas, canvasSize);
}

std::optional<PixelBuffer> renderFittedFrame(const QImage& image, const QRectF& drawRect, QSize canvasSize)
{
    // A fitted frame is an aligned one that nothing moves.
    return renderAlignedFrame(image, AffineTransform{}, drawRect, canvasSize);
}

std::optional<PixelBuffer> makePixelBuffer(const QImage& canvas, QSize canvasSize)
{
    if (canvas.isNull() || !usableCanvas(canvasSize))
        return std::nullopt;
    // An opaque canvas of the buffer's size and format is the buffer already.
    if (canvas.format() == QImage::Format_RGB32 && canvas.size() == canvasSize)
        return PixelBuffer{canvas};
    PixelBuffer buffer{QImage(canvasSize, QImage::Format_RGB32)};
    if (buffer.pixels.isNull())
        return std::nullopt;
    buffer.pixels.fill(Qt::black);
    QPainter painter(&buffer.pixels);
    painter.setClipRect(QRect(QPoint(0, 0), canvasSize));
    // Any other canvas is scaled to fill canvasSize over opaque black, which also turns
    // transparent pixels black.
    painter.drawImage(QRect(QPoint(0, 0), canvasSize), canvas);
    painter.end();
    return buffer;
}

}  // namespace dayloom
