/*
 * Measures how still a face holds across a montage aligned by `MontageAligner`. A single photo is
 * jittered by known rotations, scales, shifts and brightness changes, so each frame's true eye
 * positions can be carried through its own jitter, its fit into the canvas and the aligner's
 * correction, then compared with frame 0. The same comparison is made using only the
 * landmark-based `alignmentTransform`, and the registration must hold stiller than those landmarks
 * alone. The medians and the worst case are recorded as test properties.
 */
#include "export/eye_alignment_registration.h"
#include "support/face_jitter.h"
#include "platform/image_io.h"
#include "support/temp_home.h"

#include <QTransform>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace dayloom {
namespace {

// Uses EXPECT rather than ASSERT because the helper returns a value, so a missing file only marks
// the failure.
QImage astronaut()
{
    QImage image(test::testDataPath(QStringLiteral("astronaut.jpg")));
    EXPECT_FALSE(image.isNull());
    return image;
}

// The image with its brightness scaled, as under other light.
QImage withBrightness(QImage image, double gain)
{
    // RGB32 makes every scan line an array of QRgb, which the loop below writes in place.
    image = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // Each channel is rounded and clamped, so a gain of 1.15 on 240 gives 276, stored as
            // 255.
            const auto scaled = [gain](int v) { return std::clamp(int(std::lround(v * gain)), 0, 255); };
            row[x] = qRgb(scaled(qRed(row[x])), scaled(qGreen(row[x])), scaled(qBlue(row[x])));
        }
    }
    return image;
}

// Sorts a copy and takes the element at size / 2; for an even count this is the upper middle, so
// for four values it is index 2. The input must not be empty.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Stillness measured the honest way: generated jitter of one photo, so the true place of the eyes
// in every frame is known, carried through each frame's own transform onto the canvas and
// compared with the first frame's. Turns up to ±45°, ±15 % scale, ±8 % shift, brightness ±15 %.
TEST(MontageAlignerTest, JitteredFaceHoldsStillToAFractionOfAPercent)
{
    const QImage source = astronaut().scaled(1024, 1024, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const EyeDetectionResult detected = detectEyeLocations(source);
    ASSERT_TRUE(std::holds_alternative<EyeLocations>(detected));
    const EyeLocations sourceEyes = std::get<EyeLocations>(detected);

    const QSize canvas(1080, 1920);
    std::vector<test::Jitter> jitters = test::randomJitters(15, source.size(), 45, 0.15, 0.08, 41u);
    // An untouched copy goes first, so frame 0 is the reference to which every later frame is
    // compared.
    jitters.insert(jitters.begin(), test::Jitter{0, 1, {}, source.size()});
    // Forces the largest turns in both directions, whatever the random draw produced.
    jitters[3].degrees = 45;
    jitters[7].degrees = -45;
    // A fixed seed keeps the brightness gains the same on every run.
    std::mt19937 random(7u);
    std::uniform_real_distribution<double> light(0.85, 1.15);

    std::optional<MontageAligner> aligner;
    std::vector<QPointF> firstLeft, firstRight;
    std::vector<double> motion, landmarkMotion;
    double eyeDistance = 0;
    QPointF firstLandmarkLeft, firstLandmarkRight;
    for (size_t k = 0; k < jitters.size(); ++k) {
        SCOPED_TRACE(k);
        const test::JitteredImage jittered = test::makeJitteredImage(source, jitters[k]);
        const QImage frame = normalizedBitmapImage(k == 0 ? jittered.image : withBrightness(jittered.image, light(random)));
        if (k == 0) {
            // The aligner is built from frame 0 and the canvas; every later frame is registered
            // against it.
            aligner = MontageAligner::fromReference(frame, canvas);
            ASSERT_TRUE(aligner);
        }
        const QRectF drawRect = fittedRect(QSizeF(frame.size()), QRectF(QPointF(0, 0), QSizeF(canvas)));
        const std::optional<AffineTransform> transform = aligner->transformFor(frame, drawRect);
        ASSERT_TRUE(transform);
        // Where the photo's true eyes land on the canvas in this frame.
        const QTransform intoRect(drawRect.width() / frame.width(), 0, 0, drawRect.height() / frame.height(),
                                  drawRect.x(), drawRect.y());
        // A QTransform product applies its left factor first: source photo to jittered frame, then
        // into the rectangle, then the aligner's correction.
        const QTransform toCanvas = jittered.transform * intoRect * transform->toQTransform();
        const QPointF left = toCanvas.map(sourceEyes.leftEye), right = toCanvas.map(sourceEyes.rightEye);

        // The same without the registration: the landmark formulas alone.
        const EyeDetectionResult eyes = detectEyeLocations(frame);
        ASSERT_TRUE(std::holds_alternative<EyeLocations>(eyes));
        const QTransform landmarkOnly =
            jittered.transform * intoRect *
            alignmentTransform(eyesInRect(std::get<EyeLocations>(eyes), drawRect), aligner->referenceEyes()).toQTransform();
        const QPointF landmarkLeft = landmarkOnly.map(sourceEyes.leftEye), landmarkRight = landmarkOnly.map(sourceEyes.rightEye);
        if (k == 0) {
            firstLeft = {left};
            firstRight = {right};
            firstLandmarkLeft = landmarkLeft;
            firstLandmarkRight = landmarkRight;
            // The reference eye distance on the canvas; each motion below is a fraction of it.
            eyeDistance = std::hypot(left.x() - right.x(), left.y() - right.y());
            continue;
        }
        const auto moved = [&](QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()) / eyeDistance; };
        // Each frame counts by whichever of its two eyes strays further.
        motion.push_back(std::max(moved(left, firstLeft[0]), moved(right, firstRight[0])));
        landmarkMotion.push_back(std::max(moved(landmarkLeft, firstLandmarkLeft), moved(landmarkRight, firstLandmarkRight)));
    }
    ASSERT_GT(eyeDistance, 50);
    const double worst = *std::max_element(motion.begin(), motion.end());
    RecordProperty("median_motion_percent", QString::number(median(motion) * 100, 'f', 3).toStdString());
    RecordProperty("worst_motion_percent", QString::number(worst * 100, 'f', 3).toStdString());
    RecordProperty("landmark_median_motion_percent", QString::number(median(landmarkMotion) * 100, 'f', 3).toStdString());
    // The registration is what makes the difference: the landmarks alone shimmer by more.
    EXPECT_LT(median(motion), median(landmarkMotion));
    // The median motion must stay within 0.2 % of the eye distance, and the worst within 0.5 %.
    EXPECT_LE(median(motion), 0.002);
    EXPECT_LE(worst, 0.005);
}

}  // namespace
}  // namespace dayloom
