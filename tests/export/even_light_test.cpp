/*
 * Checks LightEvener, which is fed frames one after another and rescales each in place toward a
 * steady face-region level. It also checks the helpers that choose that face region. Frames come
 * from faceLikeImage at chosen brightness levels. run records the face region's mean luminance
 * before and after each even call, and meanStep reduces a sequence to its average frame-to-frame
 * jump. The evener keeps state between calls, so each test feeds its frames through one instance
 * in order, often with warm-up frames first.
 */
#include "export/even_light.h"
#include "frame_finishing_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace dayloom {
namespace {

// Every frame in these tests has this size, so the single faceRegion matches all of them.
constexpr QSize kFrame(120, 160);

// The region is derived from where faceLikeEyes places the eyes in kFrame.
QRect faceRegion()
{
    return faceRegionAround(test::faceLikeEyes(kFrame), kFrame);
}

// The face region's luminance of each frame of the sequence, before and after evening.
struct Luminances {
    std::vector<double> before;
    std::vector<double> after;
};

// Each call builds a fresh evener, so sequences share no history. The before value is read first
// because even changes the frame in place.
Luminances run(const std::vector<double>& brightness)
{
    Luminances result;
    LightEvener evener(faceRegion());
    for (const double b : brightness) {
        QImage frame = test::faceLikeImage(kFrame, b);
        result.before.push_back(test::meanLuminance(frame, faceRegion()));
        evener.even(frame);
        result.after.push_back(test::meanLuminance(frame, faceRegion()));
    }
    return result;
}

// Averages the absolute differences between neighbours; for {1, 3, 2} this gives (2 + 1) / 2 =
// 1.5. It needs at least two values.
double meanStep(const std::vector<double>& values)
{
    double sum = 0;
    for (std::size_t i = 1; i < values.size(); ++i)
        sum += std::abs(values[i] - values[i - 1]);
    return sum / double(values.size() - 1);
}

TEST(EvenLightTest, FlickerIsAtLeastHalvedAndASlowChangeIsKept)
{
    // The fixed seed makes the random flicker the same on every run.
    std::mt19937 random(3);
    std::vector<double> flicker;
    std::vector<double> alternating;
    std::vector<double> ramp;
    std::vector<double> steady;
    // Over 40 frames, flicker takes the values 0.56 or 1.04, and ramp rises from 0.55 to 1.15 in
    // steps of 0.6/39.
    for (int i = 0; i < 40; ++i) {
        flicker.push_back(0.8 * (random() % 2 ? 1.3 : 0.7));
        alternating.push_back(0.8 * (i % 2 ? 1.3 : 0.7));
        ramp.push_back(0.55 + 0.6 * i / 39.0);
        steady.push_back(0.8);
    }
    const struct {
        const char* name;
        std::vector<double> brightness;
        double maxStepRatio;     // frame-to-frame change after / before
        double minChangeKept;    // last − first after / before
    } cases[] = {
        {"random flicker", flicker, 0.5, -1},
        {"alternating flicker", alternating, 0.5, -1},
        {"slow ramp", ramp, 1.3, 0.8},
    };
    for (const auto& c : cases) {
        const Luminances l = run(c.brightness);
        // For the flicker cases, the mean step after evening must be at most half the mean step
        // before it.
        EXPECT_LE(meanStep(l.after), c.maxStepRatio * meanStep(l.before)) << c.name;
        if (c.minChangeKept > 0) {
            // The ramp must keep at least 80% of its overall rise.
            EXPECT_GE((l.after.back() - l.after.front()) / (l.before.back() - l.before.front()), c.minChangeKept)
                << c.name;
            // Each ramp frame may drop at most 1.0 below the frame before it, so the ramp stays
            // rising.
            for (std::size_t i = 1; i < l.after.size(); ++i)
                EXPECT_GE(l.after[i], l.after[i - 1] - 1.0) << c.name << " frame " << i;
        }
    }
    // Steady light is left alone.
    const Luminances l = run(steady);
    // A steady sequence may move at most 0.5 luminance on any frame.
    for (std::size_t i = 0; i < l.after.size(); ++i)
        EXPECT_NEAR(l.after[i], l.before[i], 0.5) << "frame " << i;
}

TEST(EvenLightTest, ColourCastsAreEvenedPerChannel)
{
    LightEvener evener(faceRegion());
    // Ten neutral frames settle the evener's history before the cast frame arrives.
    for (int i = 0; i < 10; ++i) {
        QImage frame = test::faceLikeImage(kFrame);
        evener.even(frame);
    }
    // One frame with a blue cast: red and green lowered, blue raised.
    QImage cast = test::faceLikeImage(kFrame);
    for (int y = 0; y < cast.height(); ++y)
        for (int x = 0; x < cast.width(); ++x) {
            const QRgb p = cast.pixel(x, y);
            // Red is multiplied by 0.8 and green by 0.9 in integer arithmetic. Blue is multiplied
            // by 1.3 and clamped at 255.
            cast.setPixel(x, y, qRgb(qRed(p) * 8 / 10, qGreen(p) * 9 / 10, std::min(255, qBlue(p) * 13 / 10)));
        }
    // The ratio of the face region's blue mean (index 2) to its red mean (index 0). The cast
    // pushes this ratio up.
    const auto ratio = [](const QImage& image) {
        const auto means = regionMeans(image, faceRegion());
        return (*means)[2] / (*means)[0];
    };
    const double neutral = ratio(test::faceLikeImage(kFrame));
    const double before = ratio(cast);
    evener.even(cast);
    const double after = ratio(cast);
    // After evening, the ratio must be less than half as far from the neutral value as the cast
    // frame was.
    EXPECT_LT(std::abs(after - neutral), 0.5 * std::abs(before - neutral));
}

TEST(EvenLightTest, BrighteningRollsHighlightsOffWithoutClipping)
{
    // A face that suddenly turns dark beside a bright window.
    const auto withWindow = [](double faceBrightness) {
        QImage frame = test::faceLikeImage(kFrame, faceBrightness);
        // The window fills the top-left 56 × 40 pixels. It is a grey ramp that rises by one level
        // per column, from 200 to 255.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 56; ++x) {
                const int v = 200 + x;  // 200 … 255
                frame.setPixel(x, y, qRgb(v, v, v));
            }
        return frame;
    };
    LightEvener evener(faceRegion());
    // Six frames at full face brightness settle the evener before the face drops to 0.7.
    for (int i = 0; i < 6; ++i) {
        QImage frame = withWindow(1.0);
        evener.even(frame);
    }
    QImage dark = withWindow(0.7);
    evener.even(dark);
    // The test stops unless the evener really brightened, with a first gain above 1.2, because
    // otherwise there would be no highlights to roll off.
    ASSERT_GT(evener.lastGains()[0], 1.2);
    // The window's steps stay steps: rising, mostly distinct, and only its brightest reach white.
    int previous = -1;
    int distinct = 0;
    // Row 10 lies inside the window. Its columns must stay non-decreasing, and at least 14 of the
    // 56 must differ from their left neighbour.
    for (int x = 0; x < 56; ++x) {
        const int v = qRed(dark.pixel(x, 10));
        EXPECT_GE(v, previous) << "x " << x;
        distinct += v != previous ? 1 : 0;
        previous = v;
    }
    EXPECT_GE(distinct, 14);
    // Column 55, which was 255 before, may reach white, but column 52, which was 252, must stay
    // below it.
    EXPECT_EQ(qRed(dark.pixel(55, 10)), 255);
    EXPECT_LT(qRed(dark.pixel(52, 10)), 255);
}

TEST(EvenLightTest, TheFaceRegionFollowsTheEyes)
{
    // The eyes are 200 pixels apart at y = 600. The region must cover the point between them and a
    // point 300 below, exclude a point 200 above, and be about 440 wide.
    const EyePair eyes{QPointF(400, 600), QPointF(600, 600)};
    const QRect region = faceRegionAround(eyes, QSize(1080, 1920));
    EXPECT_TRUE(region.contains(QPoint(500, 600)));
    EXPECT_TRUE(region.contains(QPoint(500, 900)));   // the mouth
    EXPECT_FALSE(region.contains(QPoint(500, 400)));  // above the brows
    EXPECT_NEAR(region.width(), 440, 2);
    // Near an edge it is clipped to the canvas, and without eyes it is the middle.
    EXPECT_EQ(faceRegionAround({QPointF(0, 10), QPointF(100, 10)}, QSize(200, 200)).top(), 0);
    // Without eyes, the region for a 200 × 400 canvas is a 100 × 100 square at the centre.
    EXPECT_EQ(centralFaceRegion(QSize(200, 400)), QRect(50, 150, 100, 100));
}

}  // namespace
}  // namespace dayloom
