/*
 * Tests VideoWriter from start to finish. Each test creates a writer for a path, adds one video
 * input, starts writing, appends frames drawn by numberedFrame and finishes. It then reads the
 * file back with probeVideo to check the codec, profile, tag, size, pixel format, time base, frame
 * times, box order and decoded colours. The parameterised short-video tests check that one to
 * three frames still come out at their times despite the encoder holding frames back. The last two
 * tests cover failures: a device that runs out of space, and calls made out of order or with sizes
 * the writer refuses.
 */
#include "platform/video_writer.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "video_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QPainter>

#include <gtest/gtest.h>

#include <cstdlib>

namespace dayloom {
namespace {

using VideoWriterTest = test::TempHomeTest;

// Frame k: top half red, bottom half blue but for its last four rows, which are green, with a
// grey bar on the left whose brightness tells k.
QImage numberedFrame(QSize size, int k)
{
    // The bar's grey rises by 20 per frame, so frame 0 is 20 and frame 11 is 240. That keeps every
    // frame up to the h264 case's twelfth within 255.
    QImage frame(size, QImage::Format_RGB32);
    QPainter painter(&frame);
    painter.fillRect(QRect(0, 0, size.width(), size.height() / 2), QColor(220, 20, 20));
    // The blue half takes height - height / 2 rows, so with an odd height it gets the extra row
    // and the two halves still cover the frame.
    painter.fillRect(QRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2), QColor(20, 20, 220));
    painter.fillRect(QRect(0, size.height() - 4, size.width(), 4), QColor(20, 200, 20));
    // The bar is drawn last over the left quarter of every band, so the colour checks sample to
    // the right of it and the grey check samples inside it.
    painter.fillRect(QRect(0, 0, size.width() / 4, size.height()), QColor::fromRgb(20 + 20 * k, 20 + 20 * k, 20 + 20 * k));
    return frame;
}

// Compares each channel within the tolerance, because lossy encoding and the round trip through
// YUV 4:2:0 move colours by a few steps.
bool near(QRgb actual, QColor expected, int tolerance = 24)
{
    return std::abs(qRed(actual) - expected.red()) <= tolerance && std::abs(qGreen(actual) - expected.green()) <= tolerance &&
           std::abs(qBlue(actual) - expected.blue()) <= tolerance;
}

TEST_F(VideoWriterTest, WritesPlayableMp4WithExactFrameTimes)
{
    // Each case names the codec to ask for and what FFmpeg must read back: its codec name, its
    // profile and its four-character tag.
    const struct {
        const char* name;
        VideoCodec codec;
        QSize size;
        int fps;
        int frames;
        const char* codecName;
        int profile;
        const char* tag;
    } cases[] = {
        {"h264", VideoCodec::H264, QSize(320, 240), 10, 12, "h264", FF_PROFILE_H264_HIGH, "avc1"},
        {"hevc", VideoCodec::HEVC, QSize(256, 144), 24, 8, "hevc", FF_PROFILE_HEVC_MAIN, "hvc1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.filePath(QStringLiteral("%1.mp4").arg(QLatin1String(c.name)));
        QString error;
        std::unique_ptr<VideoWriter> writer = VideoWriter::create(path, &error);
        ASSERT_TRUE(writer) << error.toStdString();
        VideoWriterSettings settings;
        settings.width = c.size.width();
        settings.height = c.size.height();
        settings.fps = c.fps;
        settings.codec = c.codec;
        settings.averageBitRate = 8'000'000;
        ASSERT_TRUE(writer->addVideoInput(settings, &error)) << error.toStdString();
        ASSERT_TRUE(writer->startWriting(&error)) << error.toStdString();
        for (int k = 0; k < c.frames; ++k)
            ASSERT_TRUE(writer->appendFrame(numberedFrame(c.size, k), &error)) << error.toStdString();
        // framesAppended counts accepted frames before finish, so it must equal the number
        // appended even while the encoder still holds some back.
        EXPECT_EQ(writer->framesAppended(), c.frames);
        ASSERT_TRUE(writer->finish(&error)) << error.toStdString();

        // Passing true also decodes every frame, which the colour and order checks below need.
        const test::VideoProbe probe = test::probeVideo(path, true);
        ASSERT_TRUE(probe.opened);
        EXPECT_EQ(probe.codecName, QLatin1String(c.codecName));
        EXPECT_EQ(probe.profile, c.profile);
        EXPECT_EQ(probe.codecTag, QLatin1String(c.tag));
        EXPECT_EQ(QSize(probe.width, probe.height), c.size);
        EXPECT_EQ(probe.pixelFormat, QStringLiteral("yuv420p"));
        // A time base of 1/fps gives one tick per frame, so frame k must sit at time k. The hevc
        // case's 8 frames at 24 fps are expected at 0 through 7 in units of 1/24 s.
        EXPECT_EQ(probe.timeBaseNum, 1);
        EXPECT_EQ(probe.timeBaseDen, c.fps);
        EXPECT_EQ(probe.audioStreams, 0);
        std::vector<int64_t> expectedTimes;
        for (int k = 0; k < c.frames; ++k)
            expectedTimes.push_back(k);
        EXPECT_EQ(probe.presentationTimes, expectedTimes);
        // The index comes before the media data.
        ASSERT_TRUE(probe.topLevelBoxes.contains(QStringLiteral("moov")));
        EXPECT_LT(probe.topLevelBoxes.indexOf(QStringLiteral("moov")), probe.topLevelBoxes.indexOf(QStringLiteral("mdat")));

        // Upright, in order, in the right colours.
        ASSERT_EQ(int(probe.frames.size()), c.frames);
        for (int k = 0; k < c.frames; ++k) {
            const QImage& frame = probe.frames[size_t(k)];
            const int w = frame.width(), h = frame.height();
            // Samples sit at three quarters of the width, clear of the grey bar. Row h - 8 must
            // still be blue just above the green strip, and row h - 1 green, so a frame that is
            // flipped or shifted fails.
            EXPECT_TRUE(near(frame.pixel(w * 3 / 4, h / 4), QColor(220, 20, 20))) << k;
            EXPECT_TRUE(near(frame.pixel(w * 3 / 4, h * 3 / 4), QColor(20, 20, 220))) << k;
            EXPECT_TRUE(near(frame.pixel(w * 3 / 4, h - 8), QColor(20, 20, 220))) << k;
            EXPECT_TRUE(near(frame.pixel(w * 3 / 4, h - 1), QColor(20, 200, 20))) << k;
            const int grey = 20 + 20 * k;
            // w / 8 is the middle of the bar, whose grey names the frame, so a frame decoded out
            // of place fails here.
            EXPECT_TRUE(near(frame.pixel(w / 8, h / 2), QColor(grey, grey, grey))) << k;
        }
    }
}

// The shortest videos: the encoders hold frames back for reordering, and a video that ends before
// the reordering settles must still come out whole, with frame k at k.
class ShortVideoTest : public VideoWriterTest, public ::testing::WithParamInterface<std::tuple<VideoCodec, int>> {};

TEST_P(ShortVideoTest, EveryFrameIsWrittenAtItsTime)
{
    // Each case gives the codec and the number of frames, 1 to 3, all at 10 fps, so frame k is
    // expected at time k in units of 1/10 s.
    const auto [codec, frames] = GetParam();
    const QSize size(192, 108);
    const QString path = home.filePath(QStringLiteral("short.mp4"));
    QString error;
    std::unique_ptr<VideoWriter> writer = VideoWriter::create(path, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    VideoWriterSettings settings;
    settings.width = size.width();
    settings.height = size.height();
    settings.fps = 10;
    settings.codec = codec;
    ASSERT_TRUE(writer->addVideoInput(settings, &error)) << error.toStdString();
    ASSERT_TRUE(writer->startWriting(&error)) << error.toStdString();
    for (int k = 0; k < frames; ++k)
        ASSERT_TRUE(writer->appendFrame(numberedFrame(size, k), &error)) << error.toStdString();
    ASSERT_TRUE(writer->finish(&error)) << error.toStdString();

    const test::VideoProbe probe = test::probeVideo(path, true);
    ASSERT_TRUE(probe.opened);
    std::vector<int64_t> expectedTimes;
    for (int k = 0; k < frames; ++k)
        expectedTimes.push_back(k);
    EXPECT_EQ(probe.presentationTimes, expectedTimes);
    ASSERT_EQ(int(probe.frames.size()), frames);
    for (int k = 0; k < frames; ++k) {
        const int grey = 20 + 20 * k;
        // Only the grey bar is checked here; its brightness shows that each of the few frames is
        // present and in its place.
        EXPECT_TRUE(near(probe.frames[size_t(k)].pixel(size.width() / 8, size.height() / 2), QColor(grey, grey, grey))) << k;
    }
}

// Six cases, each codec with 1, 2 and 3 frames. The generator names them such as H2641 or Hevc3,
// so a failure shows its codec and frame count.
INSTANTIATE_TEST_SUITE_P(OneTwoThreeFrames, ShortVideoTest,
                         ::testing::Combine(::testing::Values(VideoCodec::H264, VideoCodec::HEVC), ::testing::Values(1, 2, 3)),
                         [](const ::testing::TestParamInfo<std::tuple<VideoCodec, int>>& info) {
                             return std::string(std::get<0>(info.param) == VideoCodec::HEVC ? "Hevc" : "H264") +
                                    std::to_string(std::get<1>(info.param));
                         });

// A disk that fills up while writing: the failure comes back naming its cause, as every failed
// write does, and the log line carries it.
TEST_F(VideoWriterTest, WriteFailuresAreLoggedWithFFmpegsText)
{
    test::LogCapture log;
    QString error;
    // /dev/full opens but fails every write for lack of space. The failure may surface at
    // startWriting, at any append or only at finish, so each step runs only while the ones before
    // succeeded.
    std::unique_ptr<VideoWriter> writer = VideoWriter::create(QStringLiteral("/dev/full"), &error);
    ASSERT_TRUE(writer) << error.toStdString();
    VideoWriterSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.fps = 10;
    ASSERT_TRUE(writer->addVideoInput(settings, &error)) << error.toStdString();
    bool written = writer->startWriting(&error);
    for (int k = 0; written && k < 30; ++k)
        written = writer->appendFrame(numberedFrame(QSize(320, 240), k), &error);
    if (written)
        written = writer->finish(&error);
    ASSERT_FALSE(written);
    // Whichever step failed, its message must contain this text.
    EXPECT_TRUE(error.contains(QStringLiteral("no space left on the device"))) << error.toStdString();
    // The log must hold exactly one line, the message with its prefix, so the failure is logged
    // once however many steps ran.
    EXPECT_EQ(log.lines(), QStringList(QStringLiteral("Error writing video: ") + error));
}

TEST_F(VideoWriterTest, RefusesWhatItCannotWrite)
{
    QString error;
    // A path inside a folder that does not exist is refused at creation, with a non-empty message.
    EXPECT_FALSE(VideoWriter::create(home.filePath(QStringLiteral("missing/folder/x.mp4")), &error));
    EXPECT_FALSE(error.isEmpty());

    const QString path = home.filePath(QStringLiteral("x.mp4"));
    std::unique_ptr<VideoWriter> writer = VideoWriter::create(path, &error);
    ASSERT_TRUE(writer);
    // error is cleared before each call so that each check sees only the message of that call.
    error.clear();
    EXPECT_FALSE(writer->startWriting(&error));  // no track yet
    EXPECT_FALSE(error.isEmpty());

    VideoWriterSettings odd;
    // An odd width is refused at addVideoInput, before any writing starts.
    odd.width = 321;
    odd.height = 240;
    odd.fps = 10;
    error.clear();
    EXPECT_FALSE(writer->addVideoInput(odd, &error));
    EXPECT_FALSE(error.isEmpty());

    std::unique_ptr<VideoWriter> second = VideoWriter::create(home.filePath(QStringLiteral("y.mp4")), &error);
    ASSERT_TRUE(second);
    VideoWriterSettings settings;
    settings.width = 64;
    settings.height = 64;
    settings.fps = 5;
    ASSERT_TRUE(second->addVideoInput(settings, &error));
    error.clear();
    // Appending before startWriting is refused.
    EXPECT_FALSE(second->appendFrame(numberedFrame(QSize(64, 64), 0), &error));  // not started
    ASSERT_TRUE(second->startWriting(&error));
    error.clear();
    // A 32x64 frame for a 64x64 track is refused. Neither refused append is counted, so
    // framesAppended stays 0.
    EXPECT_FALSE(second->appendFrame(numberedFrame(QSize(32, 64), 0), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(second->framesAppended(), 0);
}

}  // namespace
}  // namespace dayloom
