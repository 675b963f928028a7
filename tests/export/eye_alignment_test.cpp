/*
 * Tests the geometry and rendering behind eye alignment. They check how `AffineTransform`
 * composes, and how `alignmentTransform` sends a frame's eyes onto reference eyes with a wrapped
 * rotation, an eye swap, or the identity for degenerate pairs. They also cover `fittedRect` aspect
 * fitting, the carrying of landmark eyes onto the canvas by `canvasEyePoints` and `eyesInRect`,
 * rendering onto opaque black buffers, block reduction, and `detectFrameEyes` on large and small
 * faces. `FixedEyes` replaces landmark detection with fixed points, so the canvas mapping can be
 * checked with exact numbers.
 */
#include "export/eye_alignment.h"
#include "support/face_jitter.h"
#include "face/face_landmarks.h"
#include "platform/image_io.h"
#include "support/temp_home.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dayloom {
namespace {

constexpr double kTolerance = 1e-9;

void expectPoint(QPointF actual, QPointF expected, double tolerance = kTolerance)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
}

// Reads the angle from the first column, which for a scaled rotation holds s·cos θ and s·sin θ.
double rotationDegrees(const AffineTransform& m)
{
    return std::atan2(m.b, m.a) * 180 / std::numbers::pi;
}

TEST(AffineTransformTest, ConcatenationAppliesTheFirstTransformFirst)
{
    // `then` applies the left transform first: (1, 0) is moved to (11, 0) and then turned. In the
    // reverse order, it turns to (0, 1) and then moves to (10, 1).
    const AffineTransform m = AffineTransform::translation(10, 0).then(AffineTransform::rotation(std::numbers::pi / 2));
    // (1, 0) → (11, 0) → turned a quarter: x′ = −y, y′ = x.
    expectPoint(m.map(QPointF(1, 0)), QPointF(0, 11));
    const AffineTransform n = AffineTransform::rotation(std::numbers::pi / 2).then(AffineTransform::translation(10, 0));
    expectPoint(n.map(QPointF(1, 0)), QPointF(10, 1));
    // Qt's transform agrees with the mapping.
    expectPoint(m.toQTransform().map(QPointF(3, 4)), m.map(QPointF(3, 4)));
    EXPECT_TRUE(AffineTransform{}.isIdentity());
}

// The transform is a similarity, so its scale is the length of (a, b): 200 ÷ 100 = 2 in the level
// case.
TEST(AlignmentTransformTest, EyesLandOnTheReferenceEyes)
{
    const EyePair reference{{300, 400}, {500, 400}};
    const struct {
        const char* name;
        EyePair current;
        QPointF toLeft, toRight;  // where the current left and right eyes must land
        double degrees, scale;
    } cases[] = {
        {"level, twice as close", {{100, 200}, {200, 200}}, {300, 400}, {500, 400}, 0, 2},
        {"labels swapped", {{200, 200}, {100, 200}}, {500, 400}, {300, 400}, 0, 2},
        {"tilted", {{10, 10}, {110, 110}}, {300, 400}, {500, 400}, -45, 200 / std::hypot(100.0, 100.0)},
        {"upside down beyond 90°", {{50, 50}, {40, 60}}, {500, 400}, {300, 400}, 45, 200 / std::hypot(10.0, 10.0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const AffineTransform m = alignmentTransform(c.current, reference);
        expectPoint(m.map(c.current.left), c.toLeft, 1e-6);
        expectPoint(m.map(c.current.right), c.toRight, 1e-6);
        EXPECT_NEAR(rotationDegrees(m), c.degrees, 1e-9);
        EXPECT_NEAR(std::hypot(m.a, m.b), c.scale, 1e-9);
    }
}

// Turning from −175° to 175° must be the short way, −10°, and not 350°.
TEST(AlignmentTransformTest, RotationIsWrappedIntoPlusMinus180Degrees)
{
    // Reference eye line at 175°, frame eye line at −175°: a raw difference of 350° is −10°.
    const double r = 175 * std::numbers::pi / 180, f = -175 * std::numbers::pi / 180;
    const EyePair reference{{0, 0}, {100 * std::cos(r), 100 * std::sin(r)}};
    const EyePair current{{20, 30}, {20 + 50 * std::cos(f), 30 + 50 * std::sin(f)}};
    const AffineTransform m = alignmentTransform(current, reference);
    EXPECT_NEAR(rotationDegrees(m), -10, 1e-9);
    expectPoint(m.map(current.left), reference.left, 1e-9);
    expectPoint(m.map(current.right), reference.right, 1e-9);
}

// Eye pairs 0.1 apart or closer, in either the frame or the reference, give the identity rather
// than an extreme scale.
TEST(AlignmentTransformTest, DegenerateEyesGiveTheIdentity)
{
    const EyePair normal{{300, 400}, {500, 400}};
    const struct {
        const char* name;
        EyePair current, reference;
    } cases[] = {
        {"frame eyes 0.05 apart", {{100, 100}, {100.05, 100}}, normal},
        {"reference eyes 0.1 apart", normal, {{10, 10}, {10.1, 10}}},
        {"reference eyes on one point", normal, {{10, 10}, {10, 10}}},
        {"frame eyes on one point", {{7, 7}, {7, 7}}, normal},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(alignmentTransform(c.current, c.reference).isIdentity());
    }
}

// Scale is the smaller of the two ratios and the result is centred: 3000 × 4000 into 1080 × 1920
// scales by 0.36, giving 1080 × 1440 at y = (1920 − 1440) / 2 = 240.
TEST(FittedRectTest, AspectFitCentredInTheCanvas)
{
    const struct {
        QSizeF image;
        QSizeF canvas;
        QRectF expected;
    } cases[] = {
        {{3000, 4000}, {1080, 1920}, {0, 240, 1080, 1440}},
        {{4032, 3024}, {1080, 1920}, {0, 555, 1080, 810}},
        {{1080, 1920}, {1920, 1080}, {656.25, 0, 607.5, 1080}},
        {{1920, 1080}, {1920, 1080}, {0, 0, 1920, 1080}},
    };
    for (const auto& c : cases) {
        const QRectF r = fittedRect(c.image, QRectF(QPointF(0, 0), c.canvas));
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-9);
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-9);
    }
    // An image with zero width gives an empty rectangle.
    EXPECT_TRUE(fittedRect(QSizeF(0, 10), QRectF(0, 0, 100, 50)).isEmpty());
}

// A landmark analysis that reports one face with the given eye centres.
class FixedEyes : public FaceLandmarkDetector {
public:
    FixedEyes(QPointF left, QPointF right, bool found = true) : left_(left), right_(right), found_(found) {}
    FaceAnalysisResult analyze(const QImage&) const override
    {
        if (!found_)
            return std::vector<FaceLandmarks>{};
        FaceLandmarks face;
        face.points.assign(68, QPointF());
        for (int i = 0; i < kEyePointCount; ++i) {
            // The first-point constants are used 1-based, hence the −1 when indexing.
            face.points[size_t(kLeftEyeFirstPoint - 1 + i)] = left_;
            face.points[size_t(kRightEyeFirstPoint - 1 + i)] = right_;
        }
        return std::vector<FaceLandmarks>{face};
    }

private:
    QPointF left_, right_;
    bool found_;
};

TEST(CanvasEyePointsTest, EyesAreCarriedIntoTheFittedRectangle)
{
    const QImage image(1000, 800, QImage::Format_RGB32);
    // Canvas 500 × 800: the image fills (0, 200, 500, 400).
    const std::optional<EyePair> eyes = canvasEyePoints(image, QSizeF(500, 800), FixedEyes({300, 500}, {100, 400}));
    ASSERT_TRUE(eyes);
    expectPoint(eyes->left, QPointF(150, 450));
    expectPoint(eyes->right, QPointF(50, 400));

    // No face, or a null image, gives no eye pair.
    EXPECT_FALSE(canvasEyePoints(image, QSizeF(500, 800), FixedEyes({}, {}, false)));
    EXPECT_FALSE(canvasEyePoints(QImage(), QSizeF(500, 800), FixedEyes({1, 1}, {2, 2})));
}

TEST(CanvasEyePointsTest, RawPointsAreUsedWithoutAnImageSize)
{
    // A zero image width means the points are taken as they are; the rectangle is ignored.
    EyeLocations eyes{{30, 40}, {10, 40}, QSizeF(0, 100)};
    const EyePair pair = eyesInRect(eyes, QRectF(100, 100, 50, 50));
    expectPoint(pair.left, QPointF(30, 40));
    expectPoint(pair.right, QPointF(10, 40));
}

// An image whose top half is red and bottom half blue, with a white 2 × 2 dot at `dot`.
QImage markedImage(QSize size, QPoint dot)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    painter.fillRect(QRect(0, 0, size.width(), size.height() / 2), Qt::red);
    painter.fillRect(QRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2), Qt::blue);
    painter.fillRect(QRect(dot, QSize(2, 2)), Qt::white);
    return image;
}

QRgb pixel(const PixelBuffer& buffer, int x, int y)
{
    // The alpha byte is forced to opaque, so comparisons with qRgb test colour only.
    return buffer.pixels.pixel(x, y) | 0xff000000u;
}

TEST(RenderFrameTest, FittedFrameIsUprightOnBlack)
{
    const QImage image = markedImage(QSize(300, 400), QPoint(10, 10));
    const QSize canvas(108, 192);
    // 300 × 400 scales by 0.36 to 108 × 144 at y = 24; rows above 24 and below 168 stay black, red
    // fills 24–96 and blue fills 96–168.
    const QRectF rect = fittedRect(QSizeF(image.size()), QRectF(0, 0, 108, 192));  // (0, 24, 108, 144)
    const std::optional<PixelBuffer> frame = renderFittedFrame(image, rect, canvas);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->pixels.format(), QImage::Format_RGB32);
    EXPECT_EQ(frame->pixels.size(), canvas);
    EXPECT_EQ(frame->pixels.depth(), 32);
    const struct {
        QPoint at;
        QRgb colour;
    } probes[] = {
        {{50, 5}, qRgb(0, 0, 0)},     {{50, 20}, qRgb(0, 0, 0)},     {{50, 40}, qRgb(255, 0, 0)},
        {{50, 150}, qRgb(0, 0, 255)}, {{50, 172}, qRgb(0, 0, 0)},    {{50, 190}, qRgb(0, 0, 0)},
        {{1, 60}, qRgb(255, 0, 0)},   {{106, 160}, qRgb(0, 0, 255)},
    };
    for (const auto& probe : probes)
        EXPECT_EQ(pixel(*frame, probe.at.x(), probe.at.y()), probe.colour) << probe.at.x() << "," << probe.at.y();
}

TEST(RenderFrameTest, AlignedFramePutsImagePointsWhereTheTransformSays)
{
    // Unit scale, so image point p lands at p·M: a 200 × 100 image drawn at its own size.
    const QImage image = markedImage(QSize(200, 100), QPoint(149, 19));  // dot centre (150, 20)
    const QSize canvas(300, 300);
    const QRectF rect(0, 0, 200, 100);
    const EyePair current{{50, 20}, {150, 20}};
    const EyePair reference{{150, 100}, {150, 200}};  // a quarter turn and a move
    const AffineTransform m = alignmentTransform(current, reference);
    // Unit scale, so the rendered canvas shows image points exactly where `m` sends them.
    const std::optional<PixelBuffer> frame = renderAlignedFrame(image, m, rect, canvas);
    ASSERT_TRUE(frame);
    // The dot at the right eye lands on the reference right eye.
    const QPointF dot = m.map(QPointF(150, 20));
    expectPoint(dot, QPointF(150, 200), 1e-9);
    const QRgb dotPixel = pixel(*frame, 150, 200);
    EXPECT_GE(std::min({qRed(dotPixel), qGreen(dotPixel), qBlue(dotPixel)}), 250);
    // Image point (x, y) lands at (170 − y, x + 50): red (y < 50) covers canvas x in (120, 170],
    // blue (y ≥ 50) covers (70, 120], and the rest of the canvas stays black.
    EXPECT_EQ(pixel(*frame, 140, 150), qRgb(255, 0, 0));
    EXPECT_EQ(pixel(*frame, 100, 150), qRgb(0, 0, 255));
    EXPECT_EQ(pixel(*frame, 250, 150), qRgb(0, 0, 0));
    EXPECT_EQ(pixel(*frame, 5, 5), qRgb(0, 0, 0));
}

// Transparent canvas pixels become black, and partly transparent ones are composited over black:
// (200, 100, 0) at alpha 128 gives about (100, 50, 0).
TEST(RenderFrameTest, PixelBufferCompositesOntoOpaqueBlack)
{
    QImage canvas(4, 2, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    canvas.setPixel(0, 0, qPremultiply(qRgba(255, 0, 0, 255)));
    canvas.setPixel(1, 0, qPremultiply(qRgba(200, 100, 0, 128)));
    const std::optional<PixelBuffer> buffer = makePixelBuffer(canvas, QSize(4, 2));
    ASSERT_TRUE(buffer);
    EXPECT_EQ(pixel(*buffer, 0, 0), qRgb(255, 0, 0));
    EXPECT_NEAR(qRed(pixel(*buffer, 1, 0)), 100, 2);
    EXPECT_NEAR(qGreen(pixel(*buffer, 1, 0)), 50, 2);
    EXPECT_EQ(pixel(*buffer, 3, 1), qRgb(0, 0, 0));

    EXPECT_FALSE(makePixelBuffer(QImage(), QSize(4, 2)));

    // An opaque canvas already in the buffer's format is handed over without a copy.
    QImage opaque(4, 2, QImage::Format_RGB32);
    opaque.fill(qRgb(10, 20, 30));
    const std::optional<PixelBuffer> shared = makePixelBuffer(opaque, QSize(4, 2));
    ASSERT_TRUE(shared);
    // The same pixel memory shows that no conversion or copy was made.
    EXPECT_EQ(shared->pixels.constBits(), opaque.constBits());
    EXPECT_EQ(pixel(*shared, 3, 1), qRgb(10, 20, 30));
}

// The whole geometry together: a jittered copy of the face, aligned on the original's canvas
// eyes, shows its eyes where the original's are.
TEST(RenderFrameTest, AlignedJitteredFaceHasItsEyesOnTheReferenceEyes)
{
    const QImage source = normalizedBitmapImage(QImage(test::testDataPath(QStringLiteral("astronaut.jpg"))));
    const QSize canvas(540, 960);
    const std::optional<EyePair> reference = canvasEyePoints(source, QSizeF(canvas));
    ASSERT_TRUE(reference);
    const double referenceDistance = std::hypot(reference->right.x() - reference->left.x(),
                                                reference->right.y() - reference->left.y());

    // Turned −9°, scaled by 0.88, shifted, and framed at 640 × 480, so its eyes sit well away from
    // the reference.
    test::Jitter jitter{-9, 0.88, QPointF(25, -15), QSize(640, 480)};
    const QImage frame = normalizedBitmapImage(test::makeJitteredImage(source, jitter).image);
    const std::optional<EyePair> current = canvasEyePoints(frame, QSizeF(canvas));
    ASSERT_TRUE(current);
    const QRectF rect = fittedRect(QSizeF(frame.size()), QRectF(QPointF(0, 0), QSizeF(canvas)));
    const std::optional<PixelBuffer> aligned =
        renderAlignedFrame(frame, alignmentTransform(*current, *reference), rect, canvas);
    ASSERT_TRUE(aligned);

    const EyeDetectionResult found = detectEyeLocations(aligned->pixels);
    ASSERT_TRUE(std::holds_alternative<EyeLocations>(found));
    const EyeLocations eyes = std::get<EyeLocations>(found);
    // After alignment, detection on the rendered frame must find each eye within 4 % of the
    // reference eye distance.
    EXPECT_LT(std::hypot(eyes.leftEye.x() - reference->left.x(), eyes.leftEye.y() - reference->left.y()),
              0.04 * referenceDistance);
    EXPECT_LT(std::hypot(eyes.rightEye.x() - reference->right.x(), eyes.rightEye.y() - reference->right.y()),
              0.04 * referenceDistance);

    // Unaligned, the same frame is visibly elsewhere.
    const std::optional<PixelBuffer> fitted = renderFittedFrame(frame, rect, canvas);
    ASSERT_TRUE(fitted);
    const EyeLocations unaligned = std::get<EyeLocations>(detectEyeLocations(fitted->pixels));
    // Unaligned, the eyes are more than 20 % of that distance away, so the check above depends on
    // the alignment.
    EXPECT_GT(std::hypot(unaligned.leftEye.x() - reference->left.x(), unaligned.leftEye.y() - reference->left.y()),
              0.2 * referenceDistance);
}

// With factor f the size is the floor of width / f by height / f (7 / 3 = 2), so leftover columns
// and rows are dropped. Each channel is the block mean rounded half up through (sum + n / 2) / n;
// factor 1 reproduces the image.
TEST(BlockReducedImageTest, EachPixelIsTheRoundedMeanOfItsBlock)
{
    QImage image(7, 5, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * 5 + y * 71) % 256, (x * y * 13 + 7) % 256));
    for (const int factor : {1, 2, 3}) {
        const QImage reduced = blockReducedImage(image, factor);
        ASSERT_EQ(reduced.size(), QSize(7 / factor, 5 / factor)) << factor;
        EXPECT_EQ(reduced.format(), QImage::Format_RGB32);
        for (int y = 0; y < reduced.height(); ++y) {
            for (int x = 0; x < reduced.width(); ++x) {
                int r = 0, g = 0, b = 0;
                for (int dy = 0; dy < factor; ++dy) {
                    for (int dx = 0; dx < factor; ++dx) {
                        const QRgb p = image.pixel(x * factor + dx, y * factor + dy);
                        r += qRed(p);
                        g += qGreen(p);
                        b += qBlue(p);
                    }
                }
                const int n = factor * factor;
                EXPECT_EQ(reduced.pixel(x, y), qRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n))
                    << "factor " << factor << " at " << x << "," << y;
            }
        }
    }
}

// A large face is found on a reduced copy, a small one on the whole image; either way the eyes
// are where detection on the whole image puts them, within the landmark model's own spread.
TEST(DetectFrameEyesTest, FindsTheEyesOfLargeAndSmallFacesWhereTheWholeImageDoes)
{
    // The face and a little around it, as a selfie frames it.
    const QImage source =
        normalizedBitmapImage(QImage(test::testDataPath(QStringLiteral("astronaut.jpg"))).copy(QRect(135, 20, 180, 200)));
    // Enlarged 8 times the face is large; at 1 it is small.
    for (const double enlarge : {8.0, 1.0}) {
        const QImage photo =
            normalizedBitmapImage(source.scaled(source.size() * enlarge, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        const EyeDetectionResult whole = detectEyeLocations(photo);
        const EyeDetectionResult frame = detectFrameEyes(photo);
        ASSERT_TRUE(std::holds_alternative<EyeLocations>(whole));
        ASSERT_TRUE(std::holds_alternative<EyeLocations>(frame)) << enlarge;
        const EyeLocations& a = std::get<EyeLocations>(whole);
        const EyeLocations& b = std::get<EyeLocations>(frame);
        // Large: analysed on a copy of at most half the size; small: on the photo itself.
        if (enlarge > 1)
            EXPECT_LE(b.imageSize.width(), photo.width() / 2)
                << "eye distance " << std::hypot(a.leftEye.x() - a.rightEye.x(), a.leftEye.y() - a.rightEye.y());
        else
            EXPECT_EQ(b.imageSize, QSizeF(photo.size()));
        const QRectF rect(QPointF(0, 0), QSizeF(photo.size()));
        // Both results are carried into the photo's own coordinates, so they compare directly
        // whatever size each was found at.
        const EyePair onPhotoA = eyesInRect(a, rect), onPhotoB = eyesInRect(b, rect);
        const double distance = std::hypot(onPhotoA.right.x() - onPhotoA.left.x(), onPhotoA.right.y() - onPhotoA.left.y());
        // Each eye must agree within 4 % of the eye distance found on the whole image.
        EXPECT_LT(std::hypot(onPhotoA.left.x() - onPhotoB.left.x(), onPhotoA.left.y() - onPhotoB.left.y()), 0.04 * distance);
        EXPECT_LT(std::hypot(onPhotoA.right.x() - onPhotoB.right.x(), onPhotoA.right.y() - onPhotoB.right.y()),
                  0.04 * distance);
    }
}

}  // namespace
}  // namespace dayloom
