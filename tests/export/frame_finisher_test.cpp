/*
 * Runs a flickering, jittered sequence through FrameFinisher and compares the results under
 * different ExportOptions. Each frame is rendered and then finished in order, one day apart.
 * Default options must reproduce renderAlignedFrame exactly. Cropping, evening out light and the
 * date stamp together must remove black edges, at least halve the frame-to-frame light change over
 * the face, and put the stamp in the bottom left.
 */
#include "export/frame_finisher.h"
#include "frame_finishing_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dayloom {
namespace {

constexpr QSize kCanvas(180, 320);
constexpr QSize kFace(150, 200);

struct Sequence {
    std::vector<test::AlignedFrame> frames;
    CropPlan crop;
    EyePair eyes;
};

// A turned, shifted and scaled sequence whose light flickers by ±30 % from frame to frame.
Sequence flickeringSequence()
{
    std::vector<double> brightness;
    // Even frames are at 0.65 and odd ones at 1.0, so every neighbouring pair differs in
    // brightness.
    for (int i = 0; i < 12; ++i)
        brightness.push_back(i % 2 ? 1.0 : 0.65);
    Sequence s;
    s.frames = test::alignedJitteredSequence(kFace, test::randomJitters(12, kCanvas, 8, 0.08, 0.06, 21), brightness);
    s.eyes = test::jitteredSequenceEyes(kFace, kCanvas);
    std::vector<FrameGeometry> geometry;
    for (const test::AlignedFrame& f : s.frames)
        geometry.push_back({QSizeF(f.photo.size()), photoToCanvas(QSizeF(f.photo.size()), f.drawRect, f.alignment)});
    // The crop is anchored at the midpoint between the reference eyes.
    s.crop = planCrop(geometry, kCanvas, kCanvas, (s.eyes.left + s.eyes.right) / 2);
    return s;
}

std::vector<QImage> finish(const Sequence& s, const ExportOptions& options)
{
    // Only Framing::Crop needs the planned crop; other framings are planned from the canvas alone.
    const FramingPlan plan =
        options.framing == Framing::Crop ? croppedFraming(s.crop, kCanvas) : uncroppedFraming(options.framing, kCanvas);
    FrameFinisher finisher(options, plan, s.eyes, QLocale(QLocale::English, QLocale::UnitedKingdom));
    std::vector<QImage> out;
    for (std::size_t i = 0; i < s.frames.size(); ++i) {
        std::optional<PixelBuffer> frame = finisher.render(s.frames[i].photo, s.frames[i].alignment, s.frames[i].drawRect);
        EXPECT_TRUE(frame);
        // Called once per frame in sequence order, each dated a day after the one before.
        finisher.finishInOrder(*frame, QDate(2026, 1, 1).addDays(int(i)));
        out.push_back(frame->pixels);
    }
    return out;
}

double meanStep(const std::vector<QImage>& frames, const QRect& region)
{
    double sum = 0;
    for (std::size_t i = 1; i < frames.size(); ++i)
        sum += std::abs(test::meanLuminance(frames[i], region) - test::meanLuminance(frames[i - 1], region));
    // Mean absolute change between neighbouring frames; needs at least two frames.
    return sum / double(frames.size() - 1);
}

TEST(FrameFinisherTest, TheDefaultsFinishNothing)
{
    const Sequence s = flickeringSequence();
    const std::vector<QImage> frames = finish(s, ExportOptions{});
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::optional<PixelBuffer> before =
            renderAlignedFrame(s.frames[i].photo, s.frames[i].alignment, s.frames[i].drawRect, kCanvas);
        EXPECT_EQ(frames[i], before->pixels) << "frame " << i;
    }
}

TEST(FrameFinisherTest, AllTogetherFramesHaveNoEdgesEvenLightAndTheirDate)
{
    const Sequence s = flickeringSequence();
    ASSERT_FALSE(s.crop.tooSmall);
    ExportOptions all;
    all.framing = Framing::Crop;
    all.evenOutLight = true;
    all.dateStamp = true;
    all.stampPosition = StampPosition::BottomLeft;
    // Each option set drops one feature from the one before, so comparing two of them isolates
    // that feature's effect.
    ExportOptions unstamped = all;
    unstamped.dateStamp = false;
    ExportOptions flickering = unstamped;
    flickering.evenOutLight = false;

    const std::vector<QImage> finished = finish(s, all);
    const std::vector<QImage> withoutStamp = finish(s, unstamped);
    const std::vector<QImage> asTaken = finish(s, flickering);
    const QRect face = FrameFinisher(all, croppedFraming(s.crop, kCanvas), s.eyes).lightRegion();
    ASSERT_FALSE(face.isEmpty());
    // Measured on unstamped frames so the stamp's pixels do not count as a change of light.
    EXPECT_LE(meanStep(withoutStamp, face), 0.5 * meanStep(asTaken, face));
    for (std::size_t i = 0; i < finished.size(); ++i) {
        test::keepForLooking(finished[i], QStringLiteral("finished-%1").arg(i));
        // No black edge above the stamp's band.
        EXPECT_EQ(test::darkPixelsIn(finished[i], QRect(0, 0, kCanvas.width(), kCanvas.height() * 85 / 100)), 0)
            << "frame " << i;
        // The stamp is in the bottom left.
        const QRect stamp = test::differenceBounds(withoutStamp[i], finished[i]);
        ASSERT_FALSE(stamp.isEmpty()) << "frame " << i;
        EXPECT_GE(stamp.top(), kCanvas.height() * 85 / 100) << "frame " << i;
        // The right edge must be at most 135, three quarters of the 180 px width.
        EXPECT_LE(stamp.right(), kCanvas.width() * 3 / 4) << "frame " << i;
    }
}

}  // namespace
}  // namespace dayloom
