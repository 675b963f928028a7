// How the writer finishes a montage's frames as the export's options say, judged by the frames
// of the written video: the framing of the edges, the date stamp, the even light, the shape.

#include "export/even_light.h"
#include "export/montage_export.h"
#include "export_fixture.h"
#include "frame_finishing_fixture.h"
#include "support/face_jitter.h"
#include "support/test_images.h"
#include "video_probe.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dayloom {
namespace {

using namespace montage;
using MontageFinishingTest = test::ExportTest;

ProgressCallback ignoreProgress()
{
    return [](const QString&, double) {};
}

// The astronaut portrait with its levels lifted so that no pixel is darker than 48 in any channel:
// black in a frame can then come only from where no photo is.
QImage liftedPortrait()
{
    QImage image = QImage(test::testDataPath(QStringLiteral("astronaut.jpg"))).convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const auto lift = [](int c) { return 48 + c * 200 / 255; };
            line[x] = qRgb(lift(qRed(line[x])), lift(qGreen(line[x])), lift(qBlue(line[x])));
        }
    }
    return image;
}

// Bright pixels (every channel above 200), as only a white stamp makes on a dark photo.
int brightPixelsIn(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200)
                ++count;
        }
    return count;
}

// Turned, scaled and shifted copies of one portrait: aligned on their eyes, they no longer cover
// the whole canvas. Only Black framing may leave black there; Crop enlarges the area they all
// cover, Blurred fills the rest (also the bars of square photos in a portrait video).
TEST_F(MontageFinishingTest, OnlyBlackFramingLeavesBlackEdges)
{
    const QImage source = liftedPortrait();
    ASSERT_FALSE(source.isNull());
    std::vector<ExportFrameRef> frames;
    const std::vector<test::Jitter> jitters = test::randomJitters(5, QSize(512, 512), 10, 0.12, 0.06, 21u);
    for (std::size_t i = 0; i < jitters.size(); ++i) {
        const QString name = QStringLiteral("face%1.jpg").arg(i);
        frames.push_back({writeJpeg(name, test::makeJitteredImage(source, jitters[i]).image), name});
    }
    const struct {
        const char* name;
        Framing framing;
        OutputShape shape;
        QSize size;
        bool blackEdges;
    } cases[] = {
        {"black, square", Framing::Black, OutputShape::Square, QSize(1080, 1080), true},
        {"crop, square", Framing::Crop, OutputShape::Square, QSize(1080, 1080), false},
        {"blurred, automatic", Framing::Blurred, OutputShape::Automatic, QSize(1080, 1920), false},
    };
    for (const auto& c : cases) {
        ExportOptions options;
        options.framing = c.framing;
        options.shape = c.shape;
        std::vector<LeftOutFrame> leftOut;
        const test::VideoProbe video = test::probeVideo(
            writeMontageVideo(frames, options, false, ignoreProgress(), nullptr, nullptr, &leftOut), true);
        ASSERT_TRUE(video.opened) << c.name;
        EXPECT_TRUE(leftOut.empty()) << c.name;
        EXPECT_EQ(QSize(video.width, video.height), c.size) << c.name;
        ASSERT_EQ(video.frames.size(), frames.size()) << c.name;
        bool anyBlack = false;
        for (std::size_t i = 0; i < video.frames.size(); ++i) {
            const bool black = test::hasBlackBlock(video.frames[i], 16);
            test::keepForLooking(video.frames[i], QStringLiteral("edges-%1-%2").arg(QLatin1String(c.name)).arg(i));
            if (!c.blackEdges)
                EXPECT_FALSE(black) << c.name << ", frame " << i;
            anyBlack = anyBlack || black;
        }
        EXPECT_EQ(anyBlack, c.blackEdges) << c.name;
    }
}

// The date of each photo in the chosen corner, white on the frame, and nowhere else.
TEST_F(MontageFinishingTest, TheDateStampIsInItsCornerAndShowsEachPhotosDay)
{
    const QDate days[] = {QDate(2026, 3, 1), QDate(2026, 11, 28)};
    std::vector<ExportFrameRef> frames;
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("dark%1.jpg").arg(i);
        frames.push_back({writeJpeg(name, solidImage(QSize(320, 180), QColor(40, 60, 90))), name, days[i]});
    }
    const struct {
        StampPosition position;
        int third;  // of the bottom strip: 0 left, 1 centre, 2 right
    } cases[] = {{StampPosition::BottomLeft, 0}, {StampPosition::BottomCentre, 1}, {StampPosition::BottomRight, 2}};
    for (const auto& c : cases) {
        ExportOptions options;
        options.alignEyes = false;
        options.dateStamp = true;
        options.stampPosition = c.position;
        const test::VideoProbe video =
            test::probeVideo(writeMontageVideo(frames, options, false, ignoreProgress(), nullptr), true);
        ASSERT_EQ(video.frames.size(), 2u) << c.third;
        const int w = video.width;
        const int h = video.height;
        const QRect above(0, 0, w, h * 3 / 4);
        for (const QImage& frame : video.frames) {
            EXPECT_EQ(brightPixelsIn(frame, above), 0) << c.third;
            for (int third = 0; third < 3; ++third) {
                const int bright = brightPixelsIn(frame, QRect(third * w / 3, h * 3 / 4, w / 3, h / 4));
                if (third == c.third)
                    EXPECT_GT(bright, 200) << c.third;
                else
                    EXPECT_EQ(bright, 0) << c.third << " in " << third;
            }
        }
        // Two days, two texts.
        const QRect corner(c.third * w / 3, h * 3 / 4, w / 3, h / 4);
        int differing = 0;
        for (int y = corner.top(); y <= corner.bottom(); ++y)
            for (int x = corner.left(); x <= corner.right(); ++x)
                if (std::abs(qGray(video.frames[0].pixel(x, y)) - qGray(video.frames[1].pixel(x, y))) > 100)
                    ++differing;
        EXPECT_GT(differing, 50) << c.third;
    }
    // Without the option, no stamp.
    ExportOptions plain;
    plain.alignEyes = false;
    const test::VideoProbe video = test::probeVideo(writeMontageVideo(frames, plain, false, ignoreProgress(), nullptr), true);
    ASSERT_EQ(video.frames.size(), 2u);
    EXPECT_EQ(brightPixelsIn(video.frames[0], video.frames[0].rect()), 0);
}

// A face whose light flickers from day to day: evened, the face region's brightness changes from
// frame to frame by at most half as much.
TEST_F(MontageFinishingTest, EvenOutLightAtLeastHalvesTheFlickerOfTheFace)
{
    std::vector<ExportFrameRef> frames;
    for (int i = 0; i < 8; ++i) {
        const QString name = QStringLiteral("flicker%1.jpg").arg(i);
        frames.push_back({writeJpeg(name, test::faceLikeImage(QSize(640, 360), i % 2 ? 0.6 : 1.0)), name});
    }
    const auto flicker = [&](bool even) {
        ExportOptions options;
        options.alignEyes = false;
        options.evenOutLight = even;
        const test::VideoProbe video =
            test::probeVideo(writeMontageVideo(frames, options, false, ignoreProgress(), nullptr), true);
        EXPECT_EQ(video.frames.size(), frames.size());
        const QRect face = centralFaceRegion(QSize(video.width, video.height));
        double change = 0;
        for (std::size_t i = 1; i < video.frames.size(); ++i)
            change += std::abs(test::meanLuminance(video.frames[i], face) - test::meanLuminance(video.frames[i - 1], face));
        return change / double(std::max<std::size_t>(video.frames.size(), 2) - 1);
    };
    const double asTaken = flicker(false);
    const double evened = flicker(true);
    EXPECT_GT(asTaken, 30);
    EXPECT_LE(evened, asTaken / 2) << "as taken " << asTaken << ", evened " << evened;
}

// The frame rate sets the frame times, and every photo is one frame at it.
TEST_F(MontageFinishingTest, TheFrameRateGivesEachPhotoItsTime)
{
    std::vector<ExportFrameRef> frames;
    for (int i = 0; i < 7; ++i) {
        const QString name = QStringLiteral("rate%1.jpg").arg(i);
        frames.push_back({writeJpeg(name, solidImage(QSize(90, 160), QColor(120, 140, 160))), name});
    }
    for (const int fps : {1, 3, 24, 60}) {
        ExportOptions options;
        options.alignEyes = false;
        options.fps = fps;
        const test::VideoProbe video = test::probeVideo(writeMontageVideo(frames, options, false, ignoreProgress(), nullptr));
        ASSERT_TRUE(video.opened) << fps;
        EXPECT_EQ(video.timeBaseNum, 1) << fps;
        EXPECT_EQ(video.timeBaseDen, fps) << fps;
        // Frame k at k / fps: the video lasts 7 / fps seconds.
        std::vector<int64_t> times;
        for (int k = 0; k < 7; ++k)
            times.push_back(k);
        EXPECT_EQ(video.presentationTimes, times) << fps;
    }
}

// A photo far narrower than the others leaves a crop of the shared area too small: the writer
// stops before writing a frame and names it, and leaves nothing behind.
TEST_F(MontageFinishingTest, ACropTooSmallNamesThePhotosThatCauseIt)
{
    std::vector<ExportFrameRef> frames;
    for (int i = 0; i < 5; ++i) {
        const QString name = QStringLiteral("crop%1.jpg").arg(i);
        const QSize size = i == 3 ? QSize(400, 100) : QSize(200, 200);
        frames.push_back({writeJpeg(name, solidImage(size, QColor(200, 150, 100))), name});
    }
    ExportOptions options;
    options.alignEyes = false;
    options.framing = Framing::Crop;
    options.shape = OutputShape::Square;
    const QStringList before = QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    try {
        writeMontageVideo(frames, options, false, ignoreProgress(), nullptr);
        ADD_FAILURE() << "the crop was not found too small";
    } catch (const CropTooSmall& problem) {
        EXPECT_EQ(problem.heavilyCut(), std::vector<std::size_t>{3});
    }
    EXPECT_EQ(QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);

    // Without it, the crop fills every frame.
    frames.erase(frames.begin() + 3);
    const test::VideoProbe video = test::probeVideo(writeMontageVideo(frames, options, false, ignoreProgress(), nullptr), true);
    ASSERT_EQ(video.frames.size(), 4u);
    for (const QImage& frame : video.frames)
        EXPECT_FALSE(test::hasBlackBlock(frame, 16));
}

}  // namespace
}  // namespace dayloom
