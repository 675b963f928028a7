#include "export/frame_framing.h"

#include "platform/image_io.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace dayloom {

AffineTransform photoToCanvas(QSizeF photoSize, const QRectF& drawRect, const AffineTransform& alignment)
{
    const double sx = photoSize.width() > 0 ? drawRect.width() / photoSize.width() : 1;
    const double sy = photoSize.height() > 0 ? drawRect.height() / photoSize.height() : 1;
    return AffineTransform::scale(sx, sy)
        .then(AffineTransform::translation(drawRect.x(), drawRect.y()))
        .then(alignment);
}

std::array<QPointF, 4> coveredQuad(const FrameGeometry& frame)
{
    const double w = frame.photoSize.width();
    const double h = frame.photoSize.height();
    const AffineTransform& m = frame.photoToCanvas;
    return {m.map(QPointF(0, 0)), m.map(QPointF(w, 0)), m.map(QPointF(w, h)), m.map(QPointF(0, h))};
}

namespace {

// --- convex polygons -------------------------------------------------------------------------

// A polygon's corner, and which frame the edge from it to the next corner comes from (-1: the
// canvas).
struct Corner {
    QPointF point;
    long owner = -1;
};
using Polygon = std::vector<Corner>;

// The points p with n·p ≤ c.
struct HalfPlane {
    QPointF n;
    double c = 0;
    long owner = -1;
};

double cross(QPointF a, QPointF b)
{
    return a.x() * b.y() - a.y() * b.x();
}

double twiceSignedArea(const std::array<QPointF, 4>& quad)
{
    double area = 0;
    for (std::size_t i = 0; i < quad.size(); ++i)
        area += cross(quad[i], quad[(i + 1) % quad.size()]);
    return area;
}

// The part of the convex `polygon` inside `half` (one step of Sutherland–Hodgman), keeping the
// owners of the edges: a cut edge keeps its owner, the new edge along the cut is the half-plane's.
Polygon clip(const Polygon& polygon, const HalfPlane& half)
{
    Polygon out;
    const std::size_t n = polygon.size();
    out.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i) {
        const Corner& a = polygon[i];
        const Corner& b = polygon[(i + 1) % n];
        const double da = QPointF::dotProduct(half.n, a.point) - half.c;
        const double db = QPointF::dotProduct(half.n, b.point) - half.c;
        if (da <= 0) {
            if (db <= 0) {
                out.push_back(a);
            } else {
                out.push_back(a);
                out.push_back({a.point + (b.point - a.point) * (da / (da - db)), half.owner});
            }
        } else if (db < 0) {
            out.push_back({a.point + (b.point - a.point) * (da / (da - db)), a.owner});
        }
    }
    return out;
}

// The four half-planes whose intersection is the quadrilateral, whichever way round its
// corners run; `inset` moves each edge that far inwards.
std::array<HalfPlane, 4> halfPlanesOf(const std::array<QPointF, 4>& quad, long owner, double inset)
{
    const double orientation = twiceSignedArea(quad) >= 0 ? 1 : -1;
    std::array<HalfPlane, 4> planes;
    for (std::size_t i = 0; i < 4; ++i) {
        const QPointF a = quad[i];
        const QPointF e = quad[(i + 1) % 4] - a;
        // Outward normal of an edge of a positively oriented polygon.
        QPointF n = QPointF(e.y(), -e.x()) * orientation;
        const double length = std::hypot(n.x(), n.y());
        if (length > 0)
            n /= length;
        planes[i] = {n, QPointF::dotProduct(n, a) - inset, owner};
    }
    return planes;
}

Polygon rectanglePolygon(const QRectF& r)
{
    return {{r.topLeft(), -1}, {r.topRight(), -1}, {r.bottomRight(), -1}, {r.bottomLeft(), -1}};
}

// Photos are kept one canvas pixel in from their edges, where the smooth drawing blends them
// with what lies outside.
constexpr double kEdgeInset = 1.0;

// The area every counted frame covers on the canvas (convex; empty when they share none). When
// they share none, `culprits` receives the frames that bound the area last left and the frame
// that took it away.
Polygon commonArea(const std::vector<FrameGeometry>& frames, QSize canvasSize, const std::vector<bool>& skip,
                   std::vector<std::size_t>* culprits = nullptr)
{
    Polygon area = rectanglePolygon(QRectF(QPointF(0, 0), QSizeF(canvasSize)));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (skip[i])
            continue;
        const Polygon before = area;
        for (const HalfPlane& half : halfPlanesOf(coveredQuad(frames[i]), long(i), kEdgeInset)) {
            area = clip(area, half);
            if (area.size() < 3)
                break;
        }
        if (area.size() < 3) {
            if (culprits) {
                culprits->push_back(i);
                for (const Corner& corner : before)
                    if (corner.owner >= 0 &&
                        std::find(culprits->begin(), culprits->end(), std::size_t(corner.owner)) == culprits->end())
                        culprits->push_back(std::size_t(corner.owner));
            }
            return {};
        }
    }
    return area;
}

// The half-planes of a convex polygon's edges, with their owners.
std::vector<HalfPlane> edgesOf(const Polygon& polygon)
{
    double twiceArea = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i)
        twiceArea += cross(polygon[i].point, polygon[(i + 1) % polygon.size()].point);
    const double orientation = twiceArea >= 0 ? 1 : -1;
    std::vector<HalfPlane> edges;
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const QPointF a = polygon[i].point;
        const QPointF e = polygon[(i + 1) % polygon.size()].point - a;
        const double length = std::hypot(e.x(), e.y());
        if (!(length > 1e-9))
            continue;
        const QPointF n = QPointF(e.y(), -e.x()) * (orientation / length);
        edges.push_back({n, QPointF::dotProduct(n, a), polygon[i].owner});
    }
    return edges;
}

// The centres where a rectangle of height h and width aspect·h fits inside the polygon of
// `edges`: for an edge n·p ≤ c the rectangle's farthest corner lies (|n.x|·aspect + |n.y|)·h/2
// beyond its centre, so the centre must keep that much inside. Convex; empty when none.
Polygon feasibleCentres(const std::vector<HalfPlane>& edges, const QRectF& bounds, double aspect, double h)
{
    Polygon centres = rectanglePolygon(bounds.adjusted(-1, -1, 1, 1));
    for (const HalfPlane& edge : edges) {
        const double reach = (std::abs(edge.n.x()) * aspect + std::abs(edge.n.y())) * h / 2;
        centres = clip(centres, {edge.n, edge.c - reach, edge.owner});
        if (centres.empty())
            break;
    }
    return centres;
}

QRectF boundsOf(const Polygon& polygon)
{
    double left = std::numeric_limits<double>::max(), top = left;
    double right = std::numeric_limits<double>::lowest(), bottom = right;
    for (const Corner& c : polygon) {
        left = std::min(left, c.point.x());
        right = std::max(right, c.point.x());
        top = std::min(top, c.point.y());
        bottom = std::max(bottom, c.point.y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

// The point of the convex polygon nearest to p (p itself when inside).
QPointF nearestPoint(const Polygon& polygon, QPointF p)
{
    if (polygon.size() == 1)
        return polygon.front().point;
    double twiceArea = 0;
    for (std::size_t i = 0; i < polygon.size(); ++i)
        twiceArea += cross(polygon[i].point, polygon[(i + 1) % polygon.size()].point);
    bool inside = polygon.size() >= 3;
    QPointF best = polygon.front().point;
    double bestDistance = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < polygon.size(); ++i) {
        const QPointF a = polygon[i].point;
        const QPointF b = polygon[(i + 1) % polygon.size()].point;
        const QPointF e = b - a;
        if (cross(e, p - a) * (twiceArea >= 0 ? 1 : -1) < 0)
            inside = false;
        const double lengthSquared = QPointF::dotProduct(e, e);
        const double t = lengthSquared > 0 ? std::clamp(QPointF::dotProduct(p - a, e) / lengthSquared, 0.0, 1.0) : 0;
        const QPointF q = a + e * t;
        const double distance = QPointF::dotProduct(p - q, p - q);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = q;
        }
    }
    return inside ? p : best;
}

struct Fit {
    QRectF region;  // empty when nothing fits
    std::vector<HalfPlane> edges;
};

// The largest rectangle of `aspect` (width / height) inside the convex `area`, placed as near as
// it can be to where `anchor` keeps its relative place in `canvas`.
Fit largestRectangle(const Polygon& area, double aspect, const QRectF& canvas, QPointF anchor)
{
    Fit fit;
    if (area.size() < 3)
        return fit;
    fit.edges = edgesOf(area);
    const QRectF bounds = boundsOf(area);
    // The centres that fit shrink as the height grows: bisect for the largest height with any.
    double low = 0;
    double high = std::min(bounds.height(), bounds.width() / aspect);
    if (!feasibleCentres(fit.edges, bounds, aspect, high).empty())
        low = high;
    for (int step = 0; step < 48 && high - low > 1e-4; ++step) {
        const double middle = (low + high) / 2;
        if (feasibleCentres(fit.edges, bounds, aspect, middle).empty())
            high = middle;
        else
            low = middle;
    }
    if (!(low > 0))
        return fit;
    const Polygon centres = feasibleCentres(fit.edges, bounds, aspect, low);
    if (centres.empty())
        return fit;
    // Where the rectangle would sit if the anchor kept its relative place in the canvas.
    const double u = canvas.width() > 0 ? (anchor.x() - canvas.x()) / canvas.width() : 0.5;
    const double v = canvas.height() > 0 ? (anchor.y() - canvas.y()) / canvas.height() : 0.5;
    const double width = aspect * low;
    const QPointF ideal(anchor.x() + (0.5 - u) * width, anchor.y() + (0.5 - v) * low);
    const QPointF centre = nearestPoint(centres, ideal);
    fit.region = QRectF(centre.x() - width / 2, centre.y() - low / 2, width, low);
    return fit;
}

// The frames whose photos bound `fit`'s region: the owners of the edges the region touches.
std::vector<std::size_t> bindingFrames(const Fit& fit, double aspect)
{
    std::vector<std::size_t> frames;
    if (fit.region.isEmpty())
        return frames;
    const QPointF centre = fit.region.center();
    const double h = fit.region.height();
    for (const HalfPlane& edge : fit.edges) {
        if (edge.owner < 0)
            continue;
        const double reach = (std::abs(edge.n.x()) * aspect + std::abs(edge.n.y())) * h / 2;
        const double slack = edge.c - QPointF::dotProduct(edge.n, centre) - reach;
        if (slack < 0.5 && std::find(frames.begin(), frames.end(), std::size_t(edge.owner)) == frames.end())
            frames.push_back(std::size_t(edge.owner));
    }
    return frames;
}

}  // namespace

CropPlan planCrop(const std::vector<FrameGeometry>& frames, QSize canvasSize, QSize outputSize, QPointF anchor,
                  std::size_t maxCutHeavily, const std::vector<std::size_t>& exclude)
{
    CropPlan plan;
    if (canvasSize.isEmpty() || outputSize.isEmpty())
        return plan;
    const double aspect = double(outputSize.width()) / double(outputSize.height());
    const QRectF canvas(QPointF(0, 0), QSizeF(canvasSize));
    std::vector<bool> skip(frames.size(), false);
    for (const std::size_t i : exclude)
        if (i < frames.size())
            skip[i] = true;

    Fit fit = largestRectangle(commonArea(frames, canvasSize, skip), aspect, canvas, anchor);
    plan.region = fit.region;
    if (!plan.region.isEmpty())
        plan.canvasToOutput = AffineTransform::translation(-plan.region.x(), -plan.region.y())
                                  .then(AffineTransform::scale(outputSize.width() / plan.region.width(),
                                                               outputSize.height() / plan.region.height()));
    const double enough = outputSize.height() / 2.0;
    plan.tooSmall = plan.region.height() < enough;
    if (!plan.tooSmall)
        return plan;

    // Which photos cause it: time after time, leave out the one of the photos bounding the crop
    // whose absence frees the most room, until the crop is large enough.
    std::vector<bool> left = skip;
    while (plan.cutHeavily.size() < maxCutHeavily && fit.region.height() < enough) {
        std::vector<std::size_t> candidates = bindingFrames(fit, aspect);
        if (candidates.empty()) {
            // No shared area at all: the photos that bounded it last, and the one that took it.
            commonArea(frames, canvasSize, left, &candidates);
        }
        for (const HalfPlane& edge : fit.edges)
            if (candidates.empty() && edge.owner >= 0)
                candidates.push_back(std::size_t(edge.owner));
        std::optional<std::size_t> best;
        Fit bestFit;
        for (const std::size_t candidate : candidates) {
            left[candidate] = true;
            Fit without = largestRectangle(commonArea(frames, canvasSize, left), aspect, canvas, anchor);
            left[candidate] = false;
            if (!best || without.region.height() > bestFit.region.height()) {
                best = candidate;
                bestFit = std::move(without);
            }
        }
        if (!best)
            break;
        left[*best] = true;
        plan.cutHeavily.push_back(*best);
        fit = std::move(bestFit);
    }
    plan.regionWithoutThem = fit.region;
    return plan;
}

FramingPlan uncroppedFraming(Framing framing, QSize outputSize)
{
    return FramingPlan{framing == Framing::Crop ? Framing::Black : framing, outputSize, AffineTransform{}};
}

FramingPlan croppedFraming(const CropPlan& crop, QSize outputSize)
{
    if (crop.region.isEmpty())
        return uncroppedFraming(Framing::Black, outputSize);
    return FramingPlan{Framing::Crop, outputSize, crop.canvasToOutput};
}

namespace {

// The fill is blurred on a copy this many times smaller on each side. The encoder spends far less
// on a fill this smooth: a copy half as fine (16) with the same blur cost an export with a blurred
// fill about 0.25 CPU-seconds more per 60 frames, for no difference that shows.
constexpr int kFillReduction = 32;
// Box blur passes and radius on that copy: three passes come close to a Gaussian of about
// 1.4 × 32 = 45 output pixels, enough that no detail of the photo shows.
constexpr int kFillBlurPasses = 3;
constexpr int kFillBlurRadius = 1;
// The fill is darkened to this share of its brightness, so the photo stands out from it.
constexpr int kFillBrightness256 = 184;  // about 72 %

// One horizontal box-blur pass over 32-bit pixels of `image` with the edges repeated, written
// transposed into `out` (so that two calls blur both directions).
void boxBlurTransposed(const QImage& image, QImage& out, int radius)
{
    const int w = image.width();
    const int h = image.height();
    const int window = 2 * radius + 1;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int r = 0, g = 0, b = 0;
        for (int k = -radius; k <= radius; ++k) {
            const QRgb p = line[std::clamp(k, 0, w - 1)];
            r += qRed(p);
            g += qGreen(p);
            b += qBlue(p);
        }
        for (int x = 0; x < w; ++x) {
            reinterpret_cast<QRgb*>(out.scanLine(x))[y] = qRgb(r / window, g / window, b / window);
            const QRgb gone = line[std::clamp(x - radius, 0, w - 1)];
            const QRgb next = line[std::clamp(x + radius + 1, 0, w - 1)];
            r += qRed(next) - qRed(gone);
            g += qGreen(next) - qGreen(gone);
            b += qBlue(next) - qBlue(gone);
        }
    }
}

// How far the photo must grow about `centre` to cover the rectangle `target`: for each corner
// of the target, the share of the way from the centre to it that still lies on the photo.
double coverScale(const std::array<QPointF, 4>& quad, QPointF centre, const QRectF& target)
{
    const auto planes = halfPlanesOf(quad, -1, 0);
    double scale = 1;
    for (const QPointF corner : {target.topLeft(), target.topRight(), target.bottomRight(), target.bottomLeft()}) {
        const QPointF ray = corner - centre;
        double t = 1;  // the share of the ray inside the photo
        for (const HalfPlane& half : planes) {
            const double along = QPointF::dotProduct(half.n, ray);
            const double room = half.c - QPointF::dotProduct(half.n, centre);
            if (along > 0)
                t = std::min(t, room / along);
        }
        if (t > 1e-6)
            scale = std::max(scale, 1 / t);
        else
            scale = std::max(scale, 1e6);
    }
    return scale;
}

bool contains(const std::array<QPointF, 4>& quad, QPointF p)
{
    for (const HalfPlane& half : halfPlanesOf(quad, -1, 0))
        if (QPointF::dotProduct(half.n, p) > half.c)
            return false;
    return true;
}

}  // namespace

QImage blurredFill(const QImage& image, const AffineTransform& photoToOutput, QSize outputSize)
{
    if (image.isNull() || outputSize.isEmpty())
        return {};
    const QSize small((outputSize.width() + kFillReduction - 1) / kFillReduction,
                      (outputSize.height() + kFillReduction - 1) / kFillReduction);
    const FrameGeometry geometry{QSizeF(image.size()), photoToOutput};
    const std::array<QPointF, 4> quad = coveredQuad(geometry);
    const QRectF output(QPointF(0, 0), QSizeF(outputSize));
    QPointF centre = output.center();
    if (!contains(quad, centre))
        centre = (quad[0] + quad[1] + quad[2] + quad[3]) / 4;
    const double grow = coverScale(quad, centre, output) * 1.02;
    const AffineTransform onSmall = photoToOutput.then(AffineTransform::translation(-centre.x(), -centre.y()))
                                        .then(AffineTransform::scale(grow, grow))
                                        .then(AffineTransform::translation(centre.x(), centre.y()))
                                        .then(AffineTransform::scale(1.0 / kFillReduction, 1.0 / kFillReduction));
    // Shrink the photo first to about two of its pixels per small pixel, so that drawing it small
    // averages it rather than picking scattered pixels.
    const double pixelsPerSmall = std::sqrt(std::abs(onSmall.a * onSmall.d - onSmall.b * onSmall.c));
    QImage source = image;
    AffineTransform sourceToSmall = onSmall;
    // Averaging whole blocks of pixels does that in one pass, where a smooth scaling of the
    // photo took longer than the rest of the fill.
    const int block = pixelsPerSmall > 0 ? std::min(16, int(std::floor(0.5 / pixelsPerSmall))) : 1;
    if (block >= 2) {
        source = blockReducedImage(image, block);
        if (source.isNull())
            return {};
        sourceToSmall = AffineTransform::scale(double(image.width()) / source.width(),
                                               double(image.height()) / source.height())
                            .then(onSmall);
    }
    QImage blurred(small, QImage::Format_RGB32);
    blurred.fill(Qt::black);
    {
        QPainter painter(&blurred);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setTransform(sourceToSmall.toQTransform());
        painter.drawImage(QPointF(0, 0), source);
    }
    QImage transposed(small.height(), small.width(), QImage::Format_RGB32);
    for (int pass = 0; pass < kFillBlurPasses; ++pass) {
        boxBlurTransposed(blurred, transposed, kFillBlurRadius);
        boxBlurTransposed(transposed, blurred, kFillBlurRadius);
    }
    for (int y = 0; y < blurred.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(blurred.scanLine(y));
        for (int x = 0; x < blurred.width(); ++x)
            line[x] = qRgb(qRed(line[x]) * kFillBrightness256 / 256, qGreen(line[x]) * kFillBrightness256 / 256,
                           qBlue(line[x]) * kFillBrightness256 / 256);
    }
    QImage fill = newImage(outputSize, QImage::Format_RGB32);
    if (fill.isNull())
        return {};
    QPainter painter(&fill);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(output.topLeft(), QSizeF(small) * kFillReduction), blurred);
    painter.end();
    return fill;
}

std::optional<PixelBuffer> renderFramedFrame(const QImage& image, const AffineTransform& alignment,
                                             const QRectF& drawRect, const FramingPlan& plan)
{
    switch (plan.framing) {
    case Framing::Black:
        return renderAlignedFrame(image, alignment, drawRect, plan.outputSize);
    case Framing::Crop:
        return renderAlignedFrame(image, alignment.then(plan.canvasToOutput), drawRect, plan.outputSize);
    case Framing::Blurred:
        break;
    }
    if (plan.outputSize.isEmpty())
        return std::nullopt;
    const AffineTransform placement = alignment.then(plan.canvasToOutput);
    QImage canvas = blurredFill(image, photoToCanvas(QSizeF(image.size()), drawRect, placement), plan.outputSize);
    if (canvas.isNull())
        return std::nullopt;
    {
        // The photo over its fill, drawn as renderAlignedFrame draws it.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setClipRect(QRect(QPoint(0, 0), plan.outputSize));
        painter.setTransform(placement.toQTransform());
        painter.drawImage(drawRect, image);
    }
    return makePixelBuffer(canvas, plan.outputSize);
}

}  // namespace dayloom
