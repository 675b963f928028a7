#include "export/eye_alignment_registration.h"

#include "platform/image_io.h"

#include <QTransform>

#include <array>
#include <cmath>
#include <numbers>

namespace dayloom {

namespace {

// The eye region in the template's own coordinates, in units of the eye distance: x along the
// eye line from the image-left eye to the image-right eye, y across it (downwards for an upright
// face), the origin between the eyes. It holds both eyes, the brows and the top of the nose.
constexpr double kRegionHalfWidth = 1.0;
constexpr double kRegionTop = -0.55;
constexpr double kRegionBottom = 0.45;
// Sample spacing of each level, coarse to fine, in the same units.
constexpr std::array<double, 3> kLevelSpacing = {1.0 / 12, 1.0 / 24, 1.0 / 48};
constexpr int kMaxIterationsPerLevel = 20;
// A step smaller than this (of the eye distance) has converged.
constexpr double kConvergedStep = 1e-5;
// A region with more of its samples outside the image than this is not used.
constexpr double kMaxOutsideShare = 0.1;

// The template's coordinates on the canvas.
struct RegionFrame {
    QPointF centre;
    QPointF along;  // unit vector of the eye line
    double eyeDistance = 0;

    QTransform toCanvas() const
    {
        const QPointF across(-along.y(), along.x());
        return QTransform(eyeDistance * along.x(), eyeDistance * along.y(), eyeDistance * across.x(),
                          eyeDistance * across.y(), centre.x(), centre.y());
    }
};

std::optional<RegionFrame> regionFrame(const EyePair& eyes)
{
    // The image-left eye to the image-right eye: the subject's right eye to the left one.
    const QPointF line = eyes.left - eyes.right;
    const double distance = std::hypot(line.x(), line.y());
    if (!(distance > 4))
        return std::nullopt;
    return RegionFrame{(eyes.left + eyes.right) / 2, line / distance, distance};
}

// The canvas transform of an image drawn into `drawRect` through `transform`, as the renderers
// draw it: image pixel coordinates to canvas coordinates.
QTransform imageToCanvas(QSize imageSize, const QRectF& drawRect, const AffineTransform& transform)
{
    const QTransform intoRect(drawRect.width() / imageSize.width(), 0, 0, drawRect.height() / imageSize.height(),
                              drawRect.x(), drawRect.y());
    return intoRect * transform.toQTransform();
}

// A luminance crop of an image and its pyramid: each level averages 2 × 2 pixels of the one
// before. Level L's pixel (i, j) has its centre at image coordinates ((i + 0.5)·2^L, …) from
// the crop's corner.
class GrayPyramid {
public:
    GrayPyramid(const QImage& image, const QRect& area, int levels)
    {
        origin_ = area.topLeft();
        Plane base{area.width(), area.height(), std::vector<float>(size_t(area.width()) * size_t(area.height()))};
        for (int y = 0; y < area.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(area.top() + y)) + area.left();
            float* out = base.values.data() + size_t(y) * size_t(area.width());
            for (int x = 0; x < area.width(); ++x)
                out[x] = 0.299f * float(qRed(row[x])) + 0.587f * float(qGreen(row[x])) + 0.114f * float(qBlue(row[x]));
        }
        planes_.push_back(std::move(base));
        while (int(planes_.size()) < levels && planes_.back().width >= 4 && planes_.back().height >= 4) {
            const Plane& fine = planes_.back();
            Plane coarse{fine.width / 2, fine.height / 2, {}};
            coarse.values.resize(size_t(coarse.width) * size_t(coarse.height));
            for (int y = 0; y < coarse.height; ++y) {
                const float* a = fine.values.data() + size_t(2 * y) * size_t(fine.width);
                const float* b = a + fine.width;
                for (int x = 0; x < coarse.width; ++x)
                    coarse.values[size_t(y) * size_t(coarse.width) + size_t(x)] =
                        0.25f * (a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1]);
            }
            planes_.push_back(std::move(coarse));
        }
    }

    int levels() const { return int(planes_.size()); }

    // Bilinear luminance at continuous image coordinates `p` on `level`; false outside.
    bool sample(int level, QPointF p, float& value) const
    {
        const Plane& plane = planes_[size_t(level)];
        const double unit = double(1 << level);
        const double x = (p.x() - origin_.x()) / unit - 0.5;
        const double y = (p.y() - origin_.y()) / unit - 0.5;
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        if (x0 < 0 || y0 < 0 || x0 + 1 >= plane.width || y0 + 1 >= plane.height)
            return false;
        const float fx = float(x - x0), fy = float(y - y0);
        const float* a = plane.values.data() + size_t(y0) * size_t(plane.width) + size_t(x0);
        const float* b = a + plane.width;
        value = (a[0] * (1 - fx) + a[1] * fx) * (1 - fy) + (b[0] * (1 - fx) + b[1] * fx) * fy;
        return true;
    }

private:
    struct Plane {
        int width;
        int height;
        std::vector<float> values;
    };
    QPoint origin_;
    std::vector<Plane> planes_;
};

// The pyramid level whose pixels are about as large as `spacing` image pixels.
int levelFor(double spacing, int levels)
{
    int level = 0;
    while (level + 1 < levels && double(2 << level) <= spacing)
        ++level;
    return level;
}

// The image area (with a margin) under the template region, grown by `grow` eye distances.
QRect areaUnder(const QTransform& regionToImage, QSize imageSize, double grow)
{
    const QRectF region(QPointF(-kRegionHalfWidth - grow, kRegionTop - grow),
                        QPointF(kRegionHalfWidth + grow, kRegionBottom + grow));
    return regionToImage.mapRect(region).toAlignedRect().adjusted(-2, -2, 2, 2).intersected(QRect(QPoint(0, 0), imageSize));
}

double scaleOf(const QTransform& t)
{
    return std::sqrt(std::abs(t.m11() * t.m22() - t.m12() * t.m21()));
}

// Zero-mean normalised correlation of two equally long lists of samples.
double correlation(const std::vector<float>& a, const std::vector<float>& b, const std::vector<char>& valid)
{
    double sa = 0, sb = 0, n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (valid[i]) {
            sa += a[i];
            sb += b[i];
            ++n;
        }
    }
    if (n < 16)
        return 0;
    const double ma = sa / n, mb = sb / n;
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!valid[i])
            continue;
        const double da = a[i] - ma, db = b[i] - mb;
        ab += da * db;
        aa += da * da;
        bb += db * db;
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Solves the 6 × 6 system A·x = b by Gaussian elimination with partial pivoting; false when
// singular.
bool solve6(std::array<std::array<double, 6>, 6> a, std::array<double, 6> b, std::array<double, 6>& x)
{
    for (int column = 0; column < 6; ++column) {
        int pivot = column;
        for (int row = column + 1; row < 6; ++row)
            if (std::abs(a[row][column]) > std::abs(a[pivot][column]))
                pivot = row;
        if (!(std::abs(a[pivot][column]) > 1e-12))
            return false;
        std::swap(a[pivot], a[column]);
        std::swap(b[pivot], b[column]);
        for (int row = column + 1; row < 6; ++row) {
            const double factor = a[row][column] / a[column][column];
            for (int k = column; k < 6; ++k)
                a[row][k] -= factor * a[column][k];
            b[row] -= factor * b[column];
        }
    }
    for (int row = 5; row >= 0; --row) {
        double sum = b[row];
        for (int k = row + 1; k < 6; ++k)
            sum -= a[row][k] * x[k];
        x[row] = sum / a[row][row];
    }
    return true;
}

}  // namespace

// One level of the template: a grid of `columns` × `rows` points of the region, `spacing` apart,
// and the reference's luminance there.
struct EyeRegionRegistration::Level {
    double spacing = 0;
    int columns = 0;
    int rows = 0;
    std::vector<float> values;
    std::vector<char> valid;

    QPointF point(int column, int row) const
    {
        return QPointF(-kRegionHalfWidth + column * spacing, kRegionTop + row * spacing);
    }
};

std::optional<EyeRegionRegistration> EyeRegionRegistration::fromReference(const QImage& image, const QRectF& drawRect,
                                                                          const EyePair& referenceEyes)
{
    const std::optional<RegionFrame> frame = regionFrame(referenceEyes);
    if (!frame || image.isNull())
        return std::nullopt;
    const QImage rgb = as32BitImage(image);
    bool invertible = false;
    const QTransform canvasToImage = imageToCanvas(rgb.size(), drawRect, AffineTransform{}).inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    const QTransform regionToImage = frame->toCanvas() * canvasToImage;
    const QRect area = areaUnder(regionToImage, rgb.size(), 0.05);
    if (area.width() < 8 || area.height() < 8)
        return std::nullopt;
    const double imageSpacingPerUnit = scaleOf(regionToImage);
    const GrayPyramid pyramid(rgb, area, 1 + levelFor(kLevelSpacing.front() * imageSpacingPerUnit, 8));

    auto levels = std::make_shared<std::vector<Level>>();
    for (const double spacing : kLevelSpacing) {
        Level level;
        level.spacing = spacing;
        level.columns = int(std::lround(2 * kRegionHalfWidth / spacing)) + 1;
        level.rows = int(std::lround((kRegionBottom - kRegionTop) / spacing)) + 1;
        const int pyramidLevel = levelFor(spacing * imageSpacingPerUnit, pyramid.levels());
        level.values.assign(size_t(level.columns) * size_t(level.rows), 0.f);
        level.valid.assign(level.values.size(), 0);
        size_t outside = 0;
        for (int row = 0; row < level.rows; ++row) {
            for (int column = 0; column < level.columns; ++column) {
                const size_t i = size_t(row) * size_t(level.columns) + size_t(column);
                level.valid[i] = pyramid.sample(pyramidLevel, regionToImage.map(level.point(column, row)), level.values[i]);
                outside += level.valid[i] ? 0 : 1;
            }
        }
        if (double(outside) > kMaxOutsideShare * double(level.values.size()))
            return std::nullopt;
        levels->push_back(std::move(level));
    }
    EyeRegionRegistration registration;
    registration.eyes_ = referenceEyes;
    registration.levels_ = std::move(levels);
    return registration;
}

std::optional<AffineTransform> EyeRegionRegistration::refine(const QImage& image, const QRectF& drawRect,
                                                             const AffineTransform& transform) const
{
    const std::optional<RegionFrame> frame = regionFrame(eyes_);
    if (!frame || image.isNull() || !levels_)
        return std::nullopt;
    const QImage rgb = as32BitImage(image);
    bool invertible = false;
    const QTransform canvasToImage = imageToCanvas(rgb.size(), drawRect, transform).inverted(&invertible);
    if (!invertible)
        return std::nullopt;
    const QTransform regionToCanvas = frame->toCanvas();
    const QTransform regionToImage = regionToCanvas * canvasToImage;
    const QRect area = areaUnder(regionToImage, rgb.size(), 0.25);
    if (area.width() < 8 || area.height() < 8)
        return std::nullopt;
    const double imageSpacingPerUnit = scaleOf(regionToImage);
    const GrayPyramid pyramid(rgb, area, 1 + levelFor(kLevelSpacing.front() * imageSpacingPerUnit, 8));

    // The warp x′ = S·x + t with S = [[1 + a, −b], [b, 1 + a]] in region units, and the gain g and
    // offset o that carry the frame's brightness onto the reference's.
    std::array<double, 6> p = {0, 0, 0, 0, 1, 0};  // a, b, tx, ty, g, o
    const auto warp = [&](QPointF x) {
        return QPointF((1 + p[0]) * x.x() - p[1] * x.y() + p[2], p[1] * x.x() + (1 + p[0]) * x.y() + p[3]);
    };
    // Samples of the frame at the warped grid of `level`; `valid` marks those inside the image
    // and inside the reference.
    const auto sampleFrame = [&](const Level& level, int pyramidLevel, std::vector<float>& values,
                                 std::vector<char>& valid) {
        values.assign(level.values.size(), 0.f);
        valid.assign(level.values.size(), 0);
        for (int row = 0; row < level.rows; ++row) {
            for (int column = 0; column < level.columns; ++column) {
                const size_t i = size_t(row) * size_t(level.columns) + size_t(column);
                valid[i] = level.valid[i] &&
                           pyramid.sample(pyramidLevel, regionToImage.map(warp(level.point(column, row))), values[i]);
            }
        }
    };

    const Level& finest = levels_->back();
    const int finestPyramidLevel = levelFor(finest.spacing * imageSpacingPerUnit, pyramid.levels());
    std::vector<float> values;
    std::vector<char> valid;
    sampleFrame(finest, finestPyramidLevel, values, valid);
    const double startCorrelation = correlation(values, finest.values, valid);

    bool converged = false;
    for (const Level& level : *levels_) {
        const int pyramidLevel = levelFor(level.spacing * imageSpacingPerUnit, pyramid.levels());
        converged = false;
        for (int iteration = 0; iteration < kMaxIterationsPerLevel && !converged; ++iteration) {
            sampleFrame(level, pyramidLevel, values, valid);
            std::array<std::array<double, 6>, 6> normal = {};
            std::array<double, 6> gradient = {};
            const double alpha = 1 + p[0], beta = p[1], det = alpha * alpha + beta * beta;
            size_t used = 0;
            for (int row = 1; row + 1 < level.rows; ++row) {
                for (int column = 1; column + 1 < level.columns; ++column) {
                    const size_t i = size_t(row) * size_t(level.columns) + size_t(column);
                    const size_t left = i - 1, right = i + 1, up = i - size_t(level.columns), down = i + size_t(level.columns);
                    if (!valid[i] || !valid[left] || !valid[right] || !valid[up] || !valid[down])
                        continue;
                    // The gradient along the grid, turned into the warped coordinates.
                    const double gx = (values[right] - values[left]) / (2 * level.spacing);
                    const double gy = (values[down] - values[up]) / (2 * level.spacing);
                    const double fx = (gx * alpha - gy * beta) / det;
                    const double fy = (gx * beta + gy * alpha) / det;
                    const QPointF x = level.point(column, row);
                    const double g = p[4];
                    const std::array<double, 6> j = {g * (fx * x.x() + fy * x.y()), g * (-fx * x.y() + fy * x.x()),
                                                     g * fx, g * fy, values[i], 1.0};
                    const double residual = g * values[i] + p[5] - level.values[i];
                    for (int r = 0; r < 6; ++r) {
                        gradient[r] += j[r] * residual;
                        for (int c = 0; c < 6; ++c)
                            normal[r][c] += j[r] * j[c];
                    }
                    ++used;
                }
            }
            if (double(used) < 0.5 * double(level.values.size()))
                return std::nullopt;
            for (int r = 0; r < 6; ++r)
                normal[r][r] *= 1 + 1e-9;
            std::array<double, 6> step = {};
            for (double& g : gradient)
                g = -g;
            if (!solve6(normal, gradient, step))
                return std::nullopt;
            for (int r = 0; r < 6; ++r)
                p[r] += step[r];
            converged = std::hypot(step[0], step[1]) < kConvergedStep && std::hypot(step[2], step[3]) < kConvergedStep;
            // Far beyond the bounds: this is not the same face; stop early.
            if (std::hypot(p[2], p[3]) > 4 * kMaxShift || std::abs(p[0]) > 4 * kMaxScaleChange)
                return std::nullopt;
        }
    }
    if (!converged)
        return std::nullopt;

    // Bounds: the turn, the size and how far each eye moves.
    const double turn = std::atan2(p[1], 1 + p[0]) * 180 / std::numbers::pi;
    const double scale = std::hypot(1 + p[0], p[1]);
    if (std::abs(turn) > kMaxTurnDegrees || std::abs(scale - 1) > kMaxScaleChange)
        return std::nullopt;
    for (const QPointF eye : {QPointF(-0.5, 0), QPointF(0.5, 0)}) {
        const QPointF moved = warp(eye) - eye;
        if (std::hypot(moved.x(), moved.y()) > kMaxShift)
            return std::nullopt;
    }
    sampleFrame(finest, finestPyramidLevel, values, valid);
    const double endCorrelation = correlation(values, finest.values, valid);
    if (endCorrelation < kMinCorrelation || endCorrelation < startCorrelation)
        return std::nullopt;

    // The frame's content seen at region point x lies at canvas point Q(W(x)); it moves to Q(x).
    const QTransform warpTransform((1 + p[0]), p[1], -p[1], (1 + p[0]), p[2], p[3]);
    const QTransform correction = regionToCanvas.inverted() * warpTransform.inverted() * regionToCanvas;
    const QTransform refined = transform.toQTransform() * correction;
    return AffineTransform{refined.m11(), refined.m12(), refined.m21(), refined.m22(), refined.dx(), refined.dy()};
}

std::optional<MontageAligner> MontageAligner::fromReference(const QImage& image, QSize canvasSize,
                                                            const EyeChoice& choice)
{
    const std::optional<EyePair> reference = canvasEyePoints(image, QSizeF(canvasSize), choice);
    if (!reference)
        return std::nullopt;
    MontageAligner aligner;
    aligner.reference_ = *reference;
    aligner.registration_ = EyeRegionRegistration::fromReference(
        image, fittedRect(QSizeF(image.size()), QRectF(QPointF(0, 0), QSizeF(canvasSize))), *reference);
    return aligner;
}

std::optional<AffineTransform> MontageAligner::transformFor(const QImage& image, const QRectF& drawRect) const
{
    return transformFor(image, drawRect, detectEyeLocations(image));
}

std::optional<AffineTransform> MontageAligner::transformFor(const QImage& image, const QRectF& drawRect,
                                                            const EyeDetectionResult& detected, bool placedByHand) const
{
    const auto* eyes = std::get_if<EyeLocations>(&detected);
    if (!eyes)
        return std::nullopt;
    const EyePair frameEyes = eyesInRect(*eyes, drawRect);
    const AffineTransform transform = alignmentTransform(frameEyes, reference_);
    if (!registration_)
        return transform;
    const std::optional<AffineTransform> refined = registration_->refine(image, drawRect, transform);
    if (!refined)
        return transform;
    if (placedByHand) {
        // A refinement that would carry the placed eyes further than the latitude overrules the
        // person, who placed them where they did on purpose (a face half hidden, say).
        const double latitude = kPlacedEyesLatitude * std::hypot(reference_.right.x() - reference_.left.x(),
                                                                 reference_.right.y() - reference_.left.y());
        for (const QPointF eye : {frameEyes.left, frameEyes.right}) {
            const QPointF moved = refined->map(eye) - transform.map(eye);
            if (std::hypot(moved.x(), moved.y()) > latitude)
                return transform;
        }
    }
    return refined;
}

}  // namespace dayloom
