/*
 * Tests the framing of aligned frames. An uncropped black framing must match renderAlignedFrame. A
 * planned crop and a blurred fill must leave no dark edge in any frame of a jittered sequence, and
 * the blur may change only what was black. The crop plan itself must lie inside every photo's
 * covered area, have the output's shape and keep the eyes in place, and it must name the frames
 * that would cut it too much. Frames come from the shared fixture and are reduced to FrameGeometry
 * before planning.
 */
#include "export/frame_framing.h"
#include "frame_finishing_fixture.h"
#include "support/face_jitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace dayloom {
namespace {

using test::darkPixels;
using test::hasBlackBlock;

constexpr QSize kCanvas(180, 320);

using test::AlignedFrame;

constexpr QSize kFace(150, 200);

std::vector<AlignedFrame> jitteredSequence(const std::vector<test::Jitter>& jitters)
{
    return test::alignedJitteredSequence(kFace, jitters);
}

std::vector<AlignedFrame> jitteredSequence()
{
    // Twelve jitters on the canvas, shared by the first three tests.
    return jitteredSequence(test::randomJitters(12, kCanvas, 9, 0.1, 0.08, 7));
}

std::vector<FrameGeometry> geometryOf(const std::vector<AlignedFrame>& frames)
{
    // Each frame becomes its photo size plus the photo-to-canvas mapping, which is all planCrop
    // needs.
    std::vector<FrameGeometry> geometry;
    for (const AlignedFrame& frame : frames)
        geometry.push_back({QSizeF(frame.photo.size()), photoToCanvas(QSizeF(frame.photo.size()), frame.drawRect,
                                                                       frame.alignment)});
    return geometry;
}

QPointF canvasAnchor()
{
    const EyePair eyes = test::jitteredSequenceEyes(kFace, kCanvas);
    return (eyes.left + eyes.right) / 2;
}

QImage render(const AlignedFrame& frame, const FramingPlan& plan)
{
    const std::optional<PixelBuffer> buffer = renderFramedFrame(frame.photo, frame.alignment, frame.drawRect, plan);
    EXPECT_TRUE(buffer);
    // A failed render is recorded and turned into a null image, so the loops go on.
    return buffer ? buffer->pixels : QImage();
}

TEST(FrameFramingTest, BlackFramesAreTheAlignedFramesOfBefore)
{
    const std::vector<AlignedFrame> frames = jitteredSequence();
    const FramingPlan plan = uncroppedFraming(Framing::Black, kCanvas);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const QImage framed = render(frames[i], plan);
        const std::optional<PixelBuffer> before =
            renderAlignedFrame(frames[i].photo, frames[i].alignment, frames[i].drawRect, kCanvas);
        ASSERT_TRUE(before);
        // Black framing must reproduce the plain aligned render pixel for pixel.
        EXPECT_EQ(framed, before->pixels) << "frame " << i;
    }
}

TEST(FrameFramingTest, NoFrameShowsBlackWhenCroppedOrBlurred)
{
    const std::vector<AlignedFrame> frames = jitteredSequence();
    const CropPlan crop = planCrop(geometryOf(frames), kCanvas, kCanvas, canvasAnchor());
    // A too-small crop would leave the crop case unable to hide the edges.
    ASSERT_FALSE(crop.tooSmall);
    const struct {
        const char* name;
        FramingPlan plan;
        bool showsBlack;
    } cases[] = {
        {"black", uncroppedFraming(Framing::Black, kCanvas), true},
        {"crop", croppedFraming(crop, kCanvas), false},
        {"blurred", uncroppedFraming(Framing::Blurred, kCanvas), false},
    };
    for (const auto& c : cases) {
        int framesWithBlack = 0;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const QImage frame = render(frames[i], c.plan);
            test::keepForLooking(frame, QStringLiteral("%1-%2").arg(QLatin1String(c.name)).arg(i));
            // The face photo has no dark pixel of its own: any dark pixel is an uncovered edge.
            const bool black = hasBlackBlock(frame, 8);
            framesWithBlack += black ? 1 : 0;
            if (!c.showsBlack) {
                EXPECT_FALSE(black) << c.name << " frame " << i;
                // Stricter than the block check: not a single pixel may be dark.
                EXPECT_EQ(darkPixels(frame), 0) << c.name << " frame " << i;
            }
        }
        // The sequence really swings its edges into view.
        if (c.showsBlack)
            EXPECT_GE(framesWithBlack, int(frames.size()) / 2) << c.name;
    }
}

TEST(FrameFramingTest, BlurredFramesKeepThePhotoAndFillOnlyAroundIt)
{
    const std::vector<AlignedFrame> frames = jitteredSequence();
    for (const AlignedFrame& frame : frames) {
        const QImage black = render(frame, uncroppedFraming(Framing::Black, kCanvas));
        const QImage blurred = render(frame, uncroppedFraming(Framing::Blurred, kCanvas));
        // Where the photo lies both frames agree; only what was black is filled.
        int changedOutsideBlack = 0;
        for (int y = 0; y < kCanvas.height(); ++y) {
            for (int x = 0; x < kCanvas.width(); ++x) {
                const QRgb b = black.pixel(x, y);
                // Any channel above 30 in the black frame marks the photo; only those pixels are
                // compared.
                if (qRed(b) > 30 || qGreen(b) > 30 || qBlue(b) > 30) {
                    changedOutsideBlack += b != blurred.pixel(x, y) ? 1 : 0;
                }
            }
        }
        // Edge pixels blend with their background; the rest is the photo itself.
        EXPECT_LT(changedOutsideBlack, kCanvas.width() + kCanvas.height());
    }
}

TEST(FrameFramingTest, TheCropLiesInsideEveryPhotoWithTheOutputsShapeAndTheEyesInPlace)
{
    const struct {
        const char* name;
        std::vector<test::Jitter> jitters;
        QSize output;
    } cases[] = {
        {"jittered, same shape", test::randomJitters(12, kCanvas, 9, 0.1, 0.08, 7), kCanvas},
        {"jittered, square output", test::randomJitters(12, kCanvas, 9, 0.1, 0.08, 11), QSize(100, 100)},
        {"shifted right only", {{0, 1, QPointF(30, 0), kCanvas}, {0, 1, QPointF(0, 0), kCanvas}}, kCanvas},
    };
    for (const auto& c : cases) {
        const std::vector<FrameGeometry> geometry = geometryOf(jitteredSequence(c.jitters));
        const CropPlan crop = planCrop(geometry, kCanvas, c.output, canvasAnchor());
        ASSERT_FALSE(crop.region.isEmpty()) << c.name;
        // The region's aspect must equal the output's: 1 for 100 × 100, and 180 / 320 = 0.5625 for
        // the canvas.
        EXPECT_NEAR(crop.region.width() / crop.region.height(), double(c.output.width()) / c.output.height(), 1e-6)
            << c.name;
        // Besides staying within the canvas, each corner must lie inside every photo's covered
        // quadrilateral, so no frame shows uncovered canvas.
        EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(kCanvas)).contains(crop.region)) << c.name;
        for (const FrameGeometry& frame : geometry) {
            const QPolygonF quad(QList<QPointF>{coveredQuad(frame)[0], coveredQuad(frame)[1], coveredQuad(frame)[2],
                                                coveredQuad(frame)[3]});
            for (const QPointF corner : {crop.region.topLeft(), crop.region.topRight(), crop.region.bottomLeft(),
                                         crop.region.bottomRight()})
                EXPECT_TRUE(quad.containsPoint(corner, Qt::OddEvenFill)) << c.name;
        }
        // The crop maps onto the whole output.
        const QPointF topLeft = crop.canvasToOutput.map(crop.region.topLeft());
        const QPointF bottomRight = crop.canvasToOutput.map(crop.region.bottomRight());
        EXPECT_NEAR(topLeft.x(), 0, 1e-6);
        EXPECT_NEAR(topLeft.y(), 0, 1e-6);
        EXPECT_NEAR(bottomRight.x(), c.output.width(), 1e-6);
        EXPECT_NEAR(bottomRight.y(), c.output.height(), 1e-6);
    }

    // Photos shifted sideways leave room above and below: the eyes keep their height in the frame.
    const std::vector<FrameGeometry> sideways =
        geometryOf(jitteredSequence({{0, 1, QPointF(25, 0), kCanvas}, {0, 1, QPointF(-25, 0), kCanvas}}));
    const CropPlan crop = planCrop(sideways, kCanvas, kCanvas, canvasAnchor());
    const QPointF eyesOnOutput = crop.canvasToOutput.map(canvasAnchor());
    EXPECT_NEAR(eyesOnOutput.x() / kCanvas.width(), canvasAnchor().x() / kCanvas.width(), 0.01);
    EXPECT_NEAR(eyesOnOutput.y() / kCanvas.height(), canvasAnchor().y() / kCanvas.height(), 0.01);
}

TEST(FrameFramingTest, PhotosTurnedOrShiftedTooFarAreNamed)
{
    // A mild jitter shifted dx px sideways.
    const auto normal = [](double dx) { return test::Jitter{2, 1, QPointF(dx, 0), kCanvas}; };
    const struct {
        const char* name;
        std::vector<test::Jitter> jitters;
        std::vector<std::size_t> culprits;
    } cases[] = {
        {"one far to the side", {normal(0), normal(5), {0, 1, QPointF(150, 0), kCanvas}, normal(-4)}, {2}},
        {"one wholly off the others", {normal(0), normal(2), {0, 1, QPointF(0, 400), kCanvas}, normal(-2)}, {2}},
        {"one far down and one turned over",
         {normal(0), {0, 1, QPointF(0, 250), kCanvas}, normal(3), {70, 1, QPointF(0, 0), kCanvas}, normal(-3)},
         {1, 3}},
    };
    for (const auto& c : cases) {
        const std::vector<FrameGeometry> geometry = geometryOf(jitteredSequence(c.jitters));
        const CropPlan crop = planCrop(geometry, kCanvas, kCanvas, canvasAnchor());
        EXPECT_TRUE(crop.tooSmall) << c.name;
        std::vector<std::size_t> named = crop.cutHeavily;
        // Sorted so the comparison does not depend on the order in which cutHeavily names frames.
        std::sort(named.begin(), named.end());
        EXPECT_EQ(named, c.culprits) << c.name;
        // Without the culprits the region is at least 160 px high, half the canvas.
        EXPECT_GE(crop.regionWithoutThem.height(), kCanvas.height() / 2.0) << c.name;
        // Without them the crop is large enough.
        const CropPlan without = planCrop(geometry, kCanvas, kCanvas, canvasAnchor(), 20, crop.cutHeavily);
        EXPECT_FALSE(without.tooSmall) << c.name;
    }
    // The same photos without the far ones crop as they are.
    const std::vector<FrameGeometry> geometry = geometryOf(jitteredSequence({normal(0), normal(5), normal(-4)}));
    // With the outliers removed from the sequence altogether, the crop is not too small and no
    // frame is named.
    const CropPlan crop = planCrop(geometry, kCanvas, kCanvas, canvasAnchor());
    EXPECT_FALSE(crop.tooSmall);
    EXPECT_TRUE(crop.cutHeavily.empty());
}

}  // namespace
}  // namespace dayloom
