/*
 * Tests the montage export: planning the output video's format from photo sizes, choosing decode
 * scales, the exact sequence of progress reports, temporary-file handling, and the writer that
 * turns photo references into an encoded MP4, with or without eye alignment. Each writer test
 * builds JPEGs in the fixture's home or photos in fake album folders, calls writeMontageVideo with
 * a recording progress callback, and sometimes a cancellation token or album source. It then reads
 * the result back through probeVideo to check codec, size, timestamps and pixels. Failures are
 * read through messageOfFailure, and many tests require the system temporary directory to hold
 * nothing afterwards, so any stray entry there makes them fail.
 */
#include "face/eye_detection.h"
#include "face/face_landmarks.h"
#include "export/montage_export.h"
#include "export_fixture.h"
#include "support/face_jitter.h"
#include "platform/image_io.h"
#include "support/fake_album_folders.h"
#include "support/small_file_system.h"
#include "support/test_images.h"
#include "video_probe.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cmath>

namespace dayloom {
namespace {

using namespace montage;
using test::ExportTest;
using TemporaryVideoPathTest = ExportTest;

// One recorded call of a ProgressCallback; the writer tests compare progress with == rather than a
// tolerance, so each recorded double must match the expected one bit for bit.
struct ProgressStep {
    QString status;
    double progress;
};

// Returns a callback that appends every (status, progress) call to `steps`; it captures the vector
// by reference, so the vector must outlive each export that is given the callback.
ProgressCallback recorder(std::vector<ProgressStep>& steps)
{
    return [&steps](const QString& status, double progress) { steps.push_back({status, progress}); };
}

// The options of an export at `fps`, aligned or not, finished as always.
ExportOptions optionsAt(int fps, bool alignEyes)
{
    // Only fps and alignEyes are set; every other field, framing among them, keeps the default
    // ExportOptions gives it.
    ExportOptions options;
    options.fps = fps;
    options.alignEyes = alignEyes;
    return options;
}

// Expected presentation timestamps of `count` frames in a time base of one over fps, one tick per
// frame: frameTimes(4) is {0, 1, 2, 3}, and frameTimes(1) is {0}.
std::vector<int64_t> frameTimes(int count)
{
    std::vector<int64_t> times;
    for (int k = 0; k < count; ++k)
        times.push_back(k);
    return times;
}

// Runs `run` and returns the message of the ExportError it throws, also checking that what()
// carries the same text in UTF-8. Other exception types, such as ExportCancelled, are not caught
// and pass out of the test.
QString messageOfFailure(const std::function<void()>& run)
{
    try {
        run();
    } catch (const ExportError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), error.message());
        return error.message();
    }
    // Reached only when `run` returned normally; the empty string returned then fails any
    // comparison with a real message.
    ADD_FAILURE() << "no ExportError was thrown";
    return {};
}

// What the system's temporary directory holds: files and folders.
QStringList temporaryEntries()
{
    // Hidden is included so dotfiles a writer leaves behind still count; dot and dot-dot are
    // excluded so an empty directory yields an empty list.
    return QDir(QDir::tempPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Without native resolution the plan is H.264 at 1920×1080 if any size is landscape and 1080×1920
// otherwise, squares counting as upright. With it, the largest photo sets the size: 3024×4032
// scales by 3840/4032 to 2880×3840, 8000×3000 to 3840×1440, odd sides round down to even
// (1081×1921 gives 1080×1920) and 1×1 grows to 2×2. With no sizes, the native flag is ignored.
TEST(PlanOutputFormatTest, SizesCodecsAndBitRates)
{
    // Each case gives the photo sizes, the native flag and the complete plan expected, including
    // the codec choice and the bit rate.
    const struct {
        const char* name;
        std::vector<QSizeF> sizes;
        bool native;
        MontageOutputFormat expected;
    } cases[] = {
        {"no sizes", {}, false, {false, 8'000'000, 1080, 1920}},
        {"no sizes, native", {}, true, {false, 8'000'000, 1080, 1920}},
        {"landscape", {{1920, 1080}}, false, {false, 8'000'000, 1920, 1080}},
        {"portrait", {{1080, 1920}, {3024, 4032}}, false, {false, 8'000'000, 1080, 1920}},
        {"square counts as upright", {{500, 500}}, false, {false, 8'000'000, 1080, 1920}},
        {"one landscape among portraits", {{1080, 1920}, {4032, 3024}, {1080, 1920}}, false,
         {false, 8'000'000, 1920, 1080}},
        {"native phone portrait", {{3024, 4032}}, true, {true, 8'000'000, 2880, 3840}},
        {"native odd sizes", {{1081, 1921}}, true, {true, 8'000'000, 1080, 1920}},
        {"native mixed, equal areas: the earlier, long side across", {{1920, 1080}, {1080, 1920}}, true,
         {true, 8'000'000, 1920, 1080}},
        {"native mixed, largest portrait turned across", {{800, 600}, {1080, 1920}}, true,
         {true, 8'000'000, 1920, 1080}},
        {"native largest wins", {{640, 480}, {2000, 1500}, {1000, 750}}, true, {true, 8'000'000, 2000, 1500}},
        {"native huge landscape", {{8000, 3000}}, true, {true, 8'000'000, 3840, 1440}},
        {"native tiny", {{1, 1}}, true, {true, 8'000'000, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MontageOutputFormat format = planOutputFormat(c.sizes, c.native);
        EXPECT_EQ(format.useHEVC, c.expected.useHEVC);
        EXPECT_EQ(format.averageBitRate, c.expected.averageBitRate);
        EXPECT_EQ(format.width, c.expected.width);
        EXPECT_EQ(format.height, c.expected.height);
    }
}

// A chosen shape keeps its proportions; native resolution scales it to the photos' long side, at
// most 3840, in HEVC; the estimate is at the bit rate every plan gives the encoder.
TEST(PlanOutputFormatTest, AChosenShapeAtTheChosenResolution)
{
    // A chosen shape fixes the proportions: native portrait of a 4032-wide photo caps its long
    // side at 3840 and derives the short side as 3840 × 9/16 = 2160; native square of 640×480
    // takes the long side, 640×640; 3×3 rounds down to 2×2. Square without sizes falls back to
    // H.264 at 1080×1080 even when native is asked for.
    const struct {
        const char* name;
        std::vector<QSizeF> sizes;
        bool native;
        OutputShape shape;
        MontageOutputFormat expected;
    } cases[] = {
        {"automatic is the plan of the photos", {{4032, 3024}}, false, OutputShape::Automatic,
         {false, 8'000'000, 1920, 1080}},
        {"automatic native", {{3024, 4032}}, true, OutputShape::Automatic, {true, 8'000'000, 2880, 3840}},
        {"portrait among landscapes", {{4032, 3024}}, false, OutputShape::Portrait, {false, 8'000'000, 1080, 1920}},
        {"landscape among portraits", {{1080, 1920}}, false, OutputShape::Landscape, {false, 8'000'000, 1920, 1080}},
        {"square", {{1080, 1920}}, false, OutputShape::Square, {false, 8'000'000, 1080, 1080}},
        {"square without sizes", {}, false, OutputShape::Square, {false, 8'000'000, 1080, 1080}},
        {"square native without sizes", {}, true, OutputShape::Square, {false, 8'000'000, 1080, 1080}},
        {"native portrait of phone photos", {{4032, 3024}}, true, OutputShape::Portrait,
         {true, 8'000'000, 2160, 3840}},
        {"native square of small photos", {{640, 480}}, true, OutputShape::Square, {true, 8'000'000, 640, 640}},
        {"native landscape of odd photos", {{1081, 1921}}, true, OutputShape::Landscape,
         {true, 8'000'000, 1920, 1080}},
        {"native portrait of tiny photos", {{3, 3}}, true, OutputShape::Portrait, {true, 8'000'000, 2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(planOutputFormat(c.sizes, c.native, c.shape), c.expected);
        // Every expected plan keeps its long side within 3840, the cap the native cases scale down
        // to.
        EXPECT_LE(std::max(c.expected.width, c.expected.height), 3840);
    }
    // 8 Mb/s is one megabyte a second, whatever the rate; the bit rate is the plans' own.
    EXPECT_EQ(planOutputFormat({}, false).averageBitRate, kAverageBitRate);
    // estimatedMegabytes(frames, fps) is frames / fps seconds at one megabyte each: 36 frames at
    // 10 fps last 3.6 s, hence 3.6. A rate of zero yields 0 rather than a division by zero.
    EXPECT_DOUBLE_EQ(estimatedMegabytes(36, 10), 3.6);
    EXPECT_DOUBLE_EQ(estimatedMegabytes(365, 30), 365.0 / 30.0);
    EXPECT_DOUBLE_EQ(estimatedMegabytes(5, 0), 0);
}

// Decides like planOutputFormat() over every frame that decodes, asking about few frames.
TEST(DecidingFrameSizesTest, PlansFromFramesThatDecodeAskingAboutFew)
{
    // The 60000 × 60000 claim is a size no real frame has; whether it shaped the plan would show
    // in the result.
    const QSizeF portrait(1080, 1920), landscape(1920, 1080), bigPortrait(3024, 4032), huge(60000, 60000);
    // `claimed` holds the size each frame's header reports, nullopt where none could be read;
    // `broken` lists the indices the decode probe rejects.
    const struct {
        const char* name;
        std::vector<std::optional<QSizeF>> claimed;
        std::vector<std::size_t> broken;  // frames that do not decode
    } cases[] = {
        {"all decode", {portrait, bigPortrait, landscape, portrait}, {}},
        {"a broken huge claim", {huge, portrait, portrait}, {0}},
        {"a broken landscape among portraits", {portrait, landscape, portrait}, {1}},
        {"a broken largest, then equal areas", {bigPortrait, landscape, portrait, landscape.transposed()}, {0}},
        {"unknown sizes", {std::nullopt, portrait, std::nullopt}, {}},
        {"nothing decodes", {portrait, landscape}, {0, 1}},
        {"no frames", {}, {}},
    };
    for (const auto& c : cases) {
        for (const bool native : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (native ? ", native" : ""));
            std::vector<std::size_t> asked;
            // The probe handed to decidingFrameSizes: it records each index it is asked about, so
            // the test can count the questions and spot repeats, and reports a frame as decoding
            // unless its index is in `broken`.
            const auto decodes = [&](std::size_t i) {
                asked.push_back(i);
                return std::find(c.broken.begin(), c.broken.end(), i) == c.broken.end();
            };
            // The answer built the slow way: every known claim whose frame decodes.
            // decidingFrameSizes must lead planOutputFormat to the same plan while probing far
            // fewer frames.
            std::vector<QSizeF> decodable;
            for (std::size_t i = 0; i < c.claimed.size(); ++i)
                if (c.claimed[i] && std::find(c.broken.begin(), c.broken.end(), i) == c.broken.end())
                    decodable.push_back(*c.claimed[i]);
            EXPECT_EQ(planOutputFormat(decidingFrameSizes(c.claimed, native, decodes), native),
                      planOutputFormat(decodable, native));
            // At most one frame per question (landscape, largest, upright) besides the broken
            // ones, and none twice.
            EXPECT_LE(asked.size(), (native ? 3 : 1) + c.broken.size());
            // Sorting puts any repeated index beside its twin, so adjacent_find returns end only
            // when no frame was asked about twice.
            std::sort(asked.begin(), asked.end());
            EXPECT_EQ(std::adjacent_find(asked.begin(), asked.end()), asked.end());
        }
    }

    // A year of photos that all decode: a handful of questions, not one per photo.
    std::vector<std::optional<QSizeF>> year(365, portrait);
    year[200] = landscape;
    std::size_t asked = 0;
    // The comma expression counts the question, then answers true.
    EXPECT_EQ(planOutputFormat(decidingFrameSizes(year, true, [&](std::size_t) { return ++asked, true; }), true),
              (MontageOutputFormat{true, 8'000'000, 1920, 1080}));
    EXPECT_LE(asked, 3u);
}

// Each expected value is the photo's long side times a JPEG DCT scale of n/8: for 4032 pixels, 3/8
// gives 1512 and 4/8 gives 2016. The smallest such scale whose decoded image still covers the
// pixels the canvas needs is the one expected.
TEST(FrameDecodeLongSideTest, TheSmallestDctScaleThatHoldsTheFrameOnTheCanvas)
{
    // Three option sets, each differing from the defaults in at most one field.
    ExportOptions aligned;
    ExportOptions unaligned;
    unaligned.alignEyes = false;
    ExportOptions cropped;
    cropped.framing = Framing::Crop;
    const QSize landscape(1920, 1080), portrait(1080, 1920);
    // A portrait phone photo on a landscape canvas is 1080 pixels high: 3/8 holds it, with room
    // for a face a fifth smaller when aligned (1350).
    EXPECT_EQ(frameDecodeLongSide(QSizeF(3024, 4032), landscape, unaligned), 1512);
    EXPECT_EQ(frameDecodeLongSide(QSizeF(3024, 4032), landscape, aligned), 1512);
    // A landscape one fills 1440 × 1080: 3/8 unaligned, 1/2 aligned (1800).
    EXPECT_EQ(frameDecodeLongSide(QSizeF(4032, 3024), landscape, unaligned), 1512);
    EXPECT_EQ(frameDecodeLongSide(QSizeF(4032, 3024), landscape, aligned), 2016);
    // On a portrait canvas it is 1440 high: 3/8 unaligned, 1/2 aligned (1800); never more than
    // the whole scale that holds the canvas.
    EXPECT_EQ(frameDecodeLongSide(QSizeF(3024, 4032), portrait, unaligned), 1512);
    EXPECT_EQ(frameDecodeLongSide(QSizeF(3024, 4032), portrait, aligned), 2016);
    // A crop enlarges by an amount known later: the canvas's long side, whatever the fit.
    EXPECT_EQ(frameDecodeLongSide(QSizeF(3024, 4032), landscape, cropped), 2016);
    // A webcam frame is never enlarged by the decoder.
    EXPECT_EQ(frameDecodeLongSide(QSizeF(1920, 1080), landscape, aligned), 1920);
    // A frame of unknown size gets 1920 here, the long side of the landscape canvas.
    EXPECT_EQ(frameDecodeLongSide(QSizeF(), landscape, aligned), 1920);
}

// The share is pinned to the double difference of the phase's end, 0.97, and start, 0.05, which is
// 0.9199999999999999 and not the literal 0.92, because the writer tests compare progress exactly
// and the writer must compute it the same way.
TEST(ProgressShareTest, FramePhaseFactorIsTheDoubleDifference)
{
    EXPECT_EQ(kFramePhaseShare, 0.9199999999999999);
    EXPECT_NE(kFramePhaseShare, 0.92);
    // A frame's loading report sits a quarter of the way through its slot and its processing
    // report at the slot's end: with four frames the slot is 0.23 wide, so frame 1 loads at 0.05 +
    // 0.25 × 0.23 = 0.1075 and ends at 0.28.
    EXPECT_NEAR(kFramePhaseStart + 0.25 * kFramePhaseShare / 4, 0.1075, 1e-15);
    EXPECT_NEAR(kFramePhaseStart + 1 * kFramePhaseShare / 4, 0.28, 1e-15);
    // The last frame reaches 0.97 give or take one unit in the last place.
    EXPECT_NEAR(kFramePhaseStart + 4 * kFramePhaseShare / 4, 0.97, 2e-16);
}

TEST_F(TemporaryVideoPathTest, NamedAfterTheTimeInShortestFormInAPrivateFolder)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1765781234.123456, "1765781234.123456"}, {0.1, "0.1"}, {1765781234.0, "1765781234.0"}, {1.5, "1.5"},
    };
    // shortestDoubleText gives the shortest decimal that reads back as the same double, and keeps
    // a fractional part even for whole numbers: 1765781234.0 stays "1765781234.0", 0.1 stays
    // "0.1".
    for (const auto& c : cases)
        EXPECT_EQ(shortestDoubleText(c.value), QLatin1String(c.text));

    // The returned path names a file that does not exist yet; only its folder is created.
    const QString path = createTemporaryVideoPath();
    EXPECT_FALSE(QFileInfo::exists(path));
    // In a folder of its own that only this user can enter, inside the temporary directory.
    const QFileInfo folder(QFileInfo(path).absolutePath());
    // The folder's parent must be the temporary directory itself, compared through absolute paths
    // so any spelling of tempPath still matches.
    EXPECT_EQ(folder.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    EXPECT_TRUE(folder.isDir());
    // Masking out the group and other bits must leave no permissions, so only the owner can read,
    // write or enter the folder.
    EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                      QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
    // Each call makes a new folder, and removeTemporaryVideo takes the folder away with its video
    // even though no file was ever written there.
    const QString other = createTemporaryVideoPath();
    EXPECT_NE(QFileInfo(other).absolutePath(), folder.absoluteFilePath());
    removeTemporaryVideo(other);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(other).absolutePath()));
    // The name is "Dayloom_", seconds since the epoch, ".mp4"; the character class also admits an
    // exponent form of the number.
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("^Dayloom_([0-9.e+]+)\\.mp4$")).match(QFileInfo(path).fileName());
    ASSERT_TRUE(match.hasMatch()) << path.toStdString();
    const double seconds = match.captured(1).toDouble();
    // The time must be within a minute of now and already in shortest form, so formatting the
    // parsed value reproduces the captured text exactly.
    EXPECT_NEAR(seconds, QDateTime::currentMSecsSinceEpoch() / 1000.0, 60);
    EXPECT_EQ(shortestDoubleText(seconds), match.captured(1));
}

using MontageWriterTest = ExportTest;

// imagePixelSize reports the size as displayed after EXIF orientation: orientation 6, a quarter
// turn, makes a 40×30 JPEG 30×40. A missing file and bytes that are no image both give an empty
// optional.
TEST_F(MontageWriterTest, ImagePixelSizeIsTheDisplayedSize)
{
    const QString upright = writeJpeg(QStringLiteral("a.jpg"), solidImage(QSize(40, 30), Qt::red));
    EXPECT_EQ(montage::imagePixelSize(upright), QSizeF(40, 30));
    const QString rotated = home.filePath(QStringLiteral("b.jpg"));
    test::writeBytes(rotated, test::withExifOrientation(test::gradientJpeg(40, 30), 6));
    EXPECT_EQ(montage::imagePixelSize(rotated), QSizeF(30, 40));
    EXPECT_FALSE(montage::imagePixelSize(home.filePath(QStringLiteral("missing.jpg"))));
    test::writeBytes(home.filePath(QStringLiteral("junk.jpg")), "not an image");
    EXPECT_FALSE(montage::imagePixelSize(home.filePath(QStringLiteral("junk.jpg"))));
}

// Four 160×90 photos make a 1920×1080 H.264 High-profile video with time base 1/10 and timestamps
// 0 to 3; each decoded frame's centre pixel must be within 24 per channel of its photo's colour,
// leaving room for the encoder's losses.
TEST_F(MontageWriterTest, EveryLoadedPhotoBecomesOneFrameAtKOverFps)
{
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue, Qt::yellow};
    std::vector<ExportFrameRef> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back({writeJpeg(QStringLiteral("p%1.jpg").arg(i), solidImage(QSize(160, 90), colours[i])),
                          QStringLiteral("p%1.jpg").arg(i)});
    std::vector<ProgressStep> steps;
    // leftOut starts with a stale entry to show the writer replaces the list's contents: after a
    // run where every photo loads, it must be empty.
    std::vector<LeftOutFrame> leftOut{{0, LeftOutReason::Unreadable}};
    const QString path = writeMontageVideo(frames, optionsAt(10, false), false, recorder(steps), nullptr, nullptr, &leftOut);

    EXPECT_TRUE(leftOut.empty());
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(QStringLiteral("Dayloom_")));
    // The video's grandparent is the temporary directory: it sits in a private folder like those
    // createTemporaryVideoPath makes.
    EXPECT_EQ(QFileInfo(QFileInfo(path).absolutePath()).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    // The tests pass true whenever they go on to inspect decoded frames in probe.frames.
    const test::VideoProbe probe = test::probeVideo(path, true);
    ASSERT_TRUE(probe.opened);
    EXPECT_EQ(probe.codecName, QStringLiteral("h264"));
    EXPECT_EQ(probe.profile, FF_PROFILE_H264_HIGH);
    EXPECT_EQ(QSize(probe.width, probe.height), QSize(1920, 1080));
    EXPECT_EQ(probe.timeBaseDen, 10);
    EXPECT_EQ(probe.presentationTimes, frameTimes(4));
    ASSERT_EQ(probe.frames.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const QColor centre = probe.frames[size_t(i)].pixelColor(960, 540);
        EXPECT_NEAR(centre.red(), colours[i].red(), 24) << i;
        EXPECT_NEAR(centre.green(), colours[i].green(), 24) << i;
        EXPECT_NEAR(centre.blue(), colours[i].blue(), 24) << i;
    }

    // Expected reports: two setup steps, then for each of n frames a loading step at a quarter of
    // its slot and a processing step at its end, each slot kFramePhaseShare / n wide, then writing
    // at 0.99 and finishing at 1.0. With four frames, frame 2 loads at 0.05 + 1.25 × 0.23 = 0.3375
    // and ends at 0.51.
    std::vector<ProgressStep> expected = {{"Analyzing photos…", 0.02}, {"Preparing video…", 0.05}};
    for (int i = 0; i < 4; ++i) {
        expected.push_back({QStringLiteral("Loading frame %1 of 4").arg(i + 1), 0.05 + (i + 0.25) * 0.9199999999999999 / 4});
        expected.push_back({QStringLiteral("Processing frame %1 of 4").arg(i + 1), 0.05 + (i + 1) * 0.9199999999999999 / 4});
    }
    expected.push_back({"Writing video…", 0.99});
    expected.push_back({"Finishing up…", 1.0});
    ASSERT_EQ(steps.size(), expected.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(steps[i].status, expected[i].status) << i;
        // Exact equality: the writer must evaluate each value with the same expression and order
        // of operations as the line above, or the last bits differ.
        EXPECT_EQ(steps[i].progress, expected[i].progress) << i;
    }
}

// A photo that cannot be loaded is skipped, later frames move up in time, and the writer says
// which frames it left out and why, however the file went bad.
TEST_F(MontageWriterTest, UnloadablePhotosAreSkippedAndTimesCloseUp)
{
    // Each damage is applied to an already written photo, a different way for loading to fail once
    // the export is under way.
    const struct {
        const char* name;
        std::function<void(const QString& path)> damage;
    } damages[] = {
        {"gone since the export started", [](const QString& path) { QFile::remove(path); }},
        {"not a picture", [](const QString& path) { test::writeBytes(path, "no longer a JPEG"); }},
        {"header without pixels",
         [](const QString& path) { test::writeBytes(path, test::jpegWithoutPixels(test::gradientJpeg(90, 160))); }},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.name);
        std::vector<ExportFrameRef> frames;
        for (int i = 0; i < 5; ++i)
            frames.push_back({writeJpeg(QStringLiteral("p%1.jpg").arg(i), solidImage(QSize(90, 160), Qt::gray)),
                              QStringLiteral("p%1.jpg").arg(i)});
        // Index 2 is damaged; the photos are 90×160 portraits, which is why the video comes out
        // 1080×1920.
        damage.damage(*frames[2].localPath);
        std::vector<ProgressStep> steps;
        std::vector<LeftOutFrame> leftOut{{4, LeftOutReason::NotDrawn}};  // replaced, not added to
        const QString path = writeMontageVideo(frames, optionsAt(24, false), false, recorder(steps), nullptr, nullptr, &leftOut);

        // Only the damaged frame, index 2, is reported, as Unreadable; the stale NotDrawn entry is
        // gone.
        EXPECT_EQ(leftOut, (std::vector<LeftOutFrame>{{2, LeftOutReason::Unreadable}}));
        const test::VideoProbe probe = test::probeVideo(path);
        EXPECT_EQ(QSize(probe.width, probe.height), QSize(1080, 1920));
        EXPECT_EQ(probe.timeBaseDen, 24);
        // Four timestamps, 0 to 3, for five photos: the frames after the skipped one take
        // consecutive times and leave no gap.
        EXPECT_EQ(probe.presentationTimes, frameTimes(4));
        const auto skipped = std::find_if(steps.begin(), steps.end(), [](const ProgressStep& s) {
            return s.status.startsWith(QStringLiteral("Skipped"));
        });
        ASSERT_NE(skipped, steps.end());
        // Statuses number frames from one, so index 2 is "frame 3 of 5". Its progress is the end
        // of its slot, 0.05 + 3 × share / 5, the value it would have reached if processed, and no
        // processing step is reported for it.
        EXPECT_EQ(skipped->status, QStringLiteral("Skipped frame 3 of 5"));
        EXPECT_EQ(skipped->progress, 0.05 + 3 * 0.9199999999999999 / 5);
        EXPECT_EQ(std::count_if(steps.begin(), steps.end(),
                                [](const ProgressStep& s) { return s.status == QStringLiteral("Processing frame 3 of 5"); }),
                  0);
        // Removes the video and its folder so each damage starts from an empty temporary
        // directory.
        removeTemporaryVideo(path);
    }
}

// A FIFO where a photo's file should be would block the reader for ever: it is skipped.
TEST_F(MontageWriterTest, WhatIsNotARegularFileIsSkipped)
{
    const QString fifo = home.filePath(QStringLiteral("pipe.jpg"));
    // A named pipe readable and writable by the owner; opening it for reading waits for a writer
    // that never comes.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const std::vector<ExportFrameRef> frames = {
        {fifo, QStringLiteral("pipe.jpg")},
        {writeJpeg(QStringLiteral("p.jpg"), solidImage(QSize(90, 160), Qt::gray)), QStringLiteral("p.jpg")},
    };
    std::vector<ProgressStep> steps;
    std::vector<LeftOutFrame> leftOut;
    // Alignment is on, so the pipe, being the first frame, is also the would-be alignment
    // reference.
    const test::VideoProbe probe =
        test::probeVideo(writeMontageVideo(frames, optionsAt(10, true), false, recorder(steps), nullptr, nullptr, &leftOut));
    // One timestamp: only the real photo became a frame.
    EXPECT_EQ(probe.presentationTimes, frameTimes(1));
    EXPECT_TRUE(std::any_of(steps.begin(), steps.end(),
                            [](const ProgressStep& s) { return s.status == QStringLiteral("Skipped frame 1 of 2"); }));
    // The first photo of an aligned montage is its reference too; unreadable, it is left out all the same.
    EXPECT_EQ(leftOut, (std::vector<LeftOutFrame>{{0, LeftOutReason::Unreadable}}));
}

TEST_F(MontageWriterTest, FailuresAreExportErrorsWithTheirTexts)
{
    // Shared by both failing exports; what it records is not checked.
    std::vector<ProgressStep> steps;
    // An empty frame list is rejected with its own message before anything is written.
    EXPECT_EQ(messageOfFailure([&] { writeMontageVideo({}, optionsAt(10, true), false, recorder(steps), nullptr); }),
              QStringLiteral("No frames to export"));

    auto albums = std::make_shared<test::FakeAlbumFolders>();
    // A local path that does not exist and an album path the fake folders do not hold; both fail
    // to load, so nothing gets encoded.
    const std::vector<ExportFrameRef> gone = {
        {home.filePath(QStringLiteral("missing.jpg")), QStringLiteral("missing.jpg")},
        {std::nullopt, QStringLiteral("Dayloom/no-such-photo.jpg")},
    };
    EXPECT_EQ(messageOfFailure([&] { writeMontageVideo(gone, optionsAt(10, true), false, recorder(steps), albums.get()); }),
              QStringLiteral("Could not encode any frames"));
    // A failed writer leaves neither its unfinished video nor its folder behind.
    EXPECT_EQ(temporaryEntries(), QStringList());
}

// The temporary folder's disk fills while the video is written: the export fails naming the
// cause, and leaves nothing behind.
TEST_F(MontageWriterTest, AFullDiskFailsTheExportNamingTheCause)
{
    test::SmallFileSystem disk(128 * 1024);
    // Mounting may need privileges the host lacks; the test is then skipped rather than failed.
    if (!disk.isMounted())
        GTEST_SKIP() << "no small file system can be mounted here; the video writer's tests use /dev/full";
    std::vector<ExportFrameRef> frames;
    for (int i = 0; i < 6; ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i);
        frames.push_back({writeJpeg(name, test::gradientImage(640, 480)), name});
    }
    // TMPDIR is pointed at the small disk so QDir::tempPath, and with it the writer's temporary
    // video, lands there; it is restored right after the export, before the checks below.
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(disk.path()));
    // After fill(), the disk's only entry is the file .filler, as the last check expects.
    disk.fill();
    std::vector<ProgressStep> steps;
    const QString failure = messageOfFailure([&] { writeMontageVideo(frames, optionsAt(10, false), false, recorder(steps), nullptr); });
    qputenv("TMPDIR", savedTmp);
    // Where the disk runs out depends on how much the muxer buffers; the cause is named either way.
    EXPECT_TRUE(failure == QStringLiteral("Video writing failed: no space left on the device")
                || failure == QStringLiteral("Cannot start writing: no space left on the device"))
        << failure.toStdString();
    // Only the filler remains: the writer removed its partial video and its private folder from
    // the small disk.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral(".filler")});
}

TEST_F(MontageWriterTest, AlbumFramesAndNativeHevc)
{
    // Two album photos of equal area: a red 320×240 landscape first, then a blue 240×320 portrait.
    auto albums = std::make_shared<test::FakeAlbumFolders>();
    const QString first = albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("a.jpg"), QDateTime::currentDateTime(), solidImage(QSize(320, 240), Qt::red), {}});
    const QString second = albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("b.jpg"), QDateTime::currentDateTime(), solidImage(QSize(240, 320), Qt::blue), {}});
    // A local file that cannot be decoded is not replaced by the album photo of its name.
    const QString junk = home.filePath(QStringLiteral("a.jpg"));
    test::writeBytes(junk, "broken");
    // The third frame has a local path to broken bytes and the first album photo's path; it must
    // be skipped, not loaded from the album instead.
    const std::vector<ExportFrameRef> frames = {
        {std::nullopt, first},
        {std::nullopt, second},
        {junk, first},
    };
    std::vector<ProgressStep> steps;
    // Native resolution is on, which gives HEVC.
    const QString path = writeMontageVideo(frames, optionsAt(5, false), true, recorder(steps), albums.get());
    const test::VideoProbe probe = test::probeVideo(path, true);
    EXPECT_EQ(probe.codecName, QStringLiteral("hevc"));
    // The hvc1 tag marks the HEVC stream in the MP4 with its parameter sets in the sample
    // description rather than in the stream.
    EXPECT_EQ(probe.codecTag, QStringLiteral("hvc1"));
    // Mixed orientations: the larger (the earlier of equal areas) with its long side across.
    EXPECT_EQ(QSize(probe.width, probe.height), QSize(320, 240));
    EXPECT_EQ(probe.presentationTimes, frameTimes(2));
    ASSERT_EQ(probe.frames.size(), 2u);
    // Frame 0 must be the red photo and frame 1 the blue one, so the skipped third frame added
    // nothing.
    EXPECT_GT(qRed(probe.frames[0].pixel(160, 120)), 200);
    EXPECT_GT(qBlue(probe.frames[1].pixel(160, 120)), 200);
    // The portrait frame is fitted: black at the sides.
    EXPECT_LT(qGray(probe.frames[1].pixel(10, 120)), 30);
    // The skip report is the last frame step: only "Writing video…" and "Finishing up…" follow it.
    EXPECT_EQ(steps[steps.size() - 3].status, QStringLiteral("Skipped frame 3 of 3"));
}

TEST_F(MontageWriterTest, CancelledWriterStopsBeforeTheNextStepAndRemovesItsFile)
{
    std::vector<ExportFrameRef> frames;
    for (int i = 0; i < 6; ++i)
        frames.push_back({writeJpeg(QStringLiteral("p%1.jpg").arg(i), solidImage(QSize(160, 90), Qt::red)),
                          QStringLiteral("p%1.jpg").arg(i)});
    // Cancel points: during analysis, between frame 3's loading and processing, after the last
    // frame, and while writing.
    const QString stopAt[] = {QStringLiteral("Analyzing photos…"), QStringLiteral("Loading frame 3 of 6"),
                              QStringLiteral("Processing frame 6 of 6"), QStringLiteral("Writing video…")};
    for (const QString& status : stopAt) {
        SCOPED_TRACE(status.toStdString());
        ExportCancellation cancellation;
        std::vector<ProgressStep> steps;
        // The callback cancels from inside the report, so the last recorded step equals the
        // cancelling one only if the writer checks for cancellation right after each report.
        const ProgressCallback progress = [&](const QString& text, double value) {
            steps.push_back({text, value});
            if (text == status)
                cancellation.cancel();
        };
        // Cancellation surfaces as ExportCancelled, not ExportError, and the partial video and
        // folder must still be removed.
        EXPECT_THROW(writeMontageVideo(frames, optionsAt(10, false), false, progress, nullptr, &cancellation), ExportCancelled);
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back().status, status);  // not one step further
        EXPECT_EQ(temporaryEntries(), QStringList());
    }
}

// Album folders whose photo reads are where the export is stopped.
class StoppingAlbumFolders : public test::FakeAlbumFolders {
public:
    // Cancels the given token before handing over the data, so the cancellation arrives while the
    // writer is reading an album photo rather than at a progress report.
    QByteArray readPhotoData(const QString& albumPath) const override
    {
        if (stopOnRead)
            stopOnRead->cancel();
        return test::FakeAlbumFolders::readPhotoData(albumPath);
    }
    // Not owned; left null, reads never cancel.
    ExportCancellation* stopOnRead = nullptr;
};

TEST_F(MontageWriterTest, AWriterCancelledWhileReadingAnAlbumPhotoStops)
{
    auto albums = std::make_shared<StoppingAlbumFolders>();
    const QString photo = albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("a.jpg"), QDateTime::currentDateTime(), solidImage(QSize(32, 24), Qt::red), {}});
    ExportCancellation cancellation;
    albums->stopOnRead = &cancellation;
    const ProgressCallback progress = [](const QString&, double) {};
    // The photo's data arrives, yet the writer must throw ExportCancelled and leave nothing
    // behind.
    EXPECT_THROW(writeMontageVideo({{std::nullopt, photo}}, optionsAt(10, false), false, progress, albums.get(), &cancellation),
                 ExportCancelled);
    EXPECT_EQ(temporaryEntries(), QStringList());
}

// A PNG of 74 bytes whose header claims 60000 × 60000 pixels.
QByteArray pngClaimingHugeSize()
{
    return QByteArray::fromHex("89504e470d0a1a0a0000000d494844520000ea600000ea6008020000000fb0e215000000114944415478da63601805a360140c77000003e80001ce494c580000000049454e44ae426082");
}

// A header is not a size: a file that claims a huge picture but does not decode has no say in
// the video's size, and is skipped like any photo that cannot be loaded.
TEST_F(MontageWriterTest, HugeClaimsOfBrokenFilesDoNotShapeTheVideo)
{
    const QString claim = home.filePath(QStringLiteral("claim.png"));
    test::writeBytes(claim, pngClaimingHugeSize());
    // The header is readable, so imagePixelSize reports the claimed size; only decoding the pixels
    // fails.
    ASSERT_EQ(montage::imagePixelSize(claim), QSizeF(60000, 60000));
    const std::vector<ExportFrameRef> frames = {
        {claim, QStringLiteral("claim.png")},
        {writeJpeg(QStringLiteral("real.jpg"), solidImage(QSize(320, 240), Qt::red)), QStringLiteral("real.jpg")},
    };
    std::vector<ProgressStep> steps;
    // Had the claim shaped the native plan, the video would be capped at 3840 on its long side;
    // instead it takes the real photo's 320×240.
    const test::VideoProbe native = test::probeVideo(writeMontageVideo(frames, optionsAt(10, true), true, recorder(steps), nullptr));
    EXPECT_EQ(native.codecName, QStringLiteral("hevc"));
    EXPECT_EQ(QSize(native.width, native.height), QSize(320, 240));
    EXPECT_EQ(native.presentationTimes, frameTimes(1));
    EXPECT_TRUE(std::any_of(steps.begin(), steps.end(),
                            [](const ProgressStep& s) { return s.status == QStringLiteral("Skipped frame 1 of 2"); }));

    // Nothing that decodes: no size to plan from, and no frame to write.
    EXPECT_EQ(messageOfFailure([&] { writeMontageVideo({frames[0]}, optionsAt(10, false), true, recorder(steps), nullptr); }),
              QStringLiteral("Could not encode any frames"));
}

TEST_F(MontageWriterTest, LoadAlbumPhotoDecodesReduced)
{
    auto albums = std::make_shared<test::FakeAlbumFolders>();
    const QString photo = albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("a.jpg"), QDateTime::currentDateTime(), solidImage(QSize(400, 300), Qt::red), {}});
    const struct {
        double dimension;
        QSize expected;
    } cases[] = {{200, QSize(200, 150)}, {10, QSize(64, 48)}, {1000, QSize(400, 300)}};
    // A 400×300 photo asked for at 200 decodes to 200×150, keeping its proportions; asked for at
    // 10 it still comes out 64×48; asked for at 1000 it stays 400×300, never enlarged.
    for (const auto& c : cases)
        EXPECT_EQ(loadAlbumPhoto(albums.get(), photo, c.dimension).size(), c.expected) << c.dimension;
    // An album path not held, and no album source at all, both give a null image rather than an
    // exception.
    EXPECT_TRUE(loadAlbumPhoto(albums.get(), QStringLiteral("Dayloom/b.jpg"), 200).isNull());
    EXPECT_TRUE(loadAlbumPhoto(nullptr, photo, 200).isNull());
}

TEST_F(MontageWriterTest, MoveToExportsFolderReplacesAFileOfTheSameName)
{
    // The target is Exports in the fixture home's documents, with the file keeping its own name.
    const QString exports = QDir(home.documents()).filePath(QStringLiteral("Exports"));
    const QString first = QDir(QDir::tempPath()).filePath(QStringLiteral("Dayloom_1.5.mp4"));
    test::writeBytes(first, "new video");
    test::writeBytes(QDir(exports).filePath(QStringLiteral("Dayloom_1.5.mp4")), "old video");
    // The new video overwrites the old file of the same name, and the temporary source is gone
    // afterwards.
    const QString moved = moveToExportsFolder(first);
    EXPECT_EQ(moved, QDir(exports).filePath(QStringLiteral("Dayloom_1.5.mp4")));
    EXPECT_FALSE(QFile::exists(first));
    QFile file(moved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("new video"));

    // Gone temporary file: the file system's description.
    EXPECT_FALSE(messageOfFailure([&] { moveToExportsFolder(first); }).isEmpty());

    // A video in its private folder: the folder goes with it; the temporary directory stays.
    const QString video = createTemporaryVideoPath();
    test::writeBytes(video, "video");
    moveToExportsFolder(video);
    EXPECT_EQ(temporaryEntries(), QStringList());
    EXPECT_TRUE(QFileInfo(QDir::tempPath()).isDir());
}

TEST_F(MontageWriterTest, ExportsFolderThatCannotBeMadeIsAnError)
{
    // A regular file named Exports stands where the directory must be made.
    test::writeBytes(QDir(home.documents()).filePath(QStringLiteral("Exports")), "a file in the way");
    const QString video = QDir(QDir::tempPath()).filePath(QStringLiteral("Dayloom_2.5.mp4"));
    test::writeBytes(video, "video");
    EXPECT_FALSE(messageOfFailure([&] { moveToExportsFolder(video); }).isEmpty());
    EXPECT_TRUE(QFile::exists(video));  // left where it was
}

TEST_F(MontageWriterTest, AVideoThatCannotBeCopiedToExportsLeavesNothingThere)
{
    // Exports on another, full file system: the finished video must be copied there, and the
    // copy runs out of room.
    test::SmallFileSystem disk;
    if (!disk.isMounted())
        GTEST_SKIP() << "no small file system can be mounted here";
    ASSERT_TRUE(QDir().mkpath(home.documents()));
    const QString exports = QDir(home.documents()).filePath(QStringLiteral("Exports"));
    // Exports is a symbolic link onto the small disk, so the move crosses file systems and the
    // video must be copied.
    ASSERT_TRUE(QFile::link(disk.path(), exports));
    const QString video = createTemporaryVideoPath();
    const QByteArray bytes(64 * 1024, 'v');
    test::writeBytes(video, bytes);

    disk.fill();
    EXPECT_EQ(messageOfFailure([&] { moveToExportsFolder(video); }), QStringLiteral("no space left on the device"));
    // No partial copy is left in Exports, only the filler.
    EXPECT_EQ(QDir(exports).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral(".filler")});
    EXPECT_TRUE(QFile::exists(video));  // still there to be removed or tried again

    // Once there is room, the same temporary video moves over byte for byte, and its private
    // folder is removed.
    disk.makeRoom();
    const QString moved = moveToExportsFolder(video);
    QFile file(moved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes);
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(video).absolutePath()));
}

TEST_F(MontageWriterTest, WhatKilledExportsLeftIsRemovedAtTheNextStart)
{
    const QDir temporary(QDir::tempPath());
    // Folder names carry a process ID: INT_MAX - 1 is taken as a process that is gone, while this
    // test's own ID marks an export still running.
    const QString gone = QStringLiteral("Dayloom-%1-abcdef").arg(INT_MAX - 1);
    const QString running = QStringLiteral("Dayloom-%1-ghijkl").arg(QCoreApplication::applicationPid());
    for (const QString& folder : {gone, running})
        test::writeBytes(temporary.filePath(folder + QStringLiteral("/Dayloom_1.5.mp4")), "part of a video");
    const QString exports = QDir(home.documents()).filePath(QStringLiteral("Exports"));
    // A hidden half-finished copy in Exports, named after the same gone process.
    const QString halfCopied = QDir(exports).filePath(QStringLiteral(".dayloom-new-%1-mnopqr").arg(INT_MAX - 1));
    test::writeBytes(halfCopied, "part of a copy");
    test::writeBytes(QDir(exports).filePath(QStringLiteral("Dayloom_1.0.mp4")), "a finished video");

    // Two items are removed: the gone process's temporary folder and its half-finished copy; the
    // running process's folder and the finished video stay.
    EXPECT_EQ(removeAbandonedTemporaryVideos(), 2);
    EXPECT_FALSE(temporary.exists(gone));
    EXPECT_TRUE(temporary.exists(running));
    EXPECT_EQ(QDir(exports).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Dayloom_1.0.mp4")});
}

// Jittered faces, aligned: every frame's eyes are where the first frame's are; unaligned they
// wander; a frame without a face is drawn exactly as in the unaligned video.
TEST_F(MontageWriterTest, AlignedMontageHoldsTheEyesStill)
{
    const QImage source(test::testDataPath(QStringLiteral("astronaut.jpg")));
    ASSERT_FALSE(source.isNull());
    std::vector<ExportFrameRef> frames;
    // Five jittered copies of the same face, each written as its own JPEG.
    const std::vector<test::Jitter> jitters = test::randomJitters(5, QSize(512, 512), 10, 0.12, 0.06, 21u);
    for (size_t i = 0; i < jitters.size(); ++i) {
        const QString name = QStringLiteral("face%1.jpg").arg(i);
        frames.push_back({writeJpeg(name, test::makeJitteredImage(source, jitters[i]).image), name});
    }
    // A faceless gradient goes in at index 3, so the aligned video has a frame where detection
    // finds nothing.
    frames.insert(frames.begin() + 3, ExportFrameRef{writeJpeg(QStringLiteral("noface.jpg"), test::gradientImage(512, 512)),
                                                     QStringLiteral("noface.jpg")});
    std::vector<ProgressStep> steps;
    // The same frames are exported twice, aligned and unaligned; `steps` is shared and not
    // checked.
    const test::VideoProbe aligned = test::probeVideo(writeMontageVideo(frames, optionsAt(10, true), false, recorder(steps), nullptr), true);
    const test::VideoProbe unaligned = test::probeVideo(writeMontageVideo(frames, optionsAt(10, false), false, recorder(steps), nullptr), true);
    ASSERT_EQ(aligned.frames.size(), frames.size());
    ASSERT_EQ(unaligned.frames.size(), frames.size());
    // Square 512×512 photos count as upright, so the canvas is portrait.
    EXPECT_EQ(QSize(aligned.width, aligned.height), QSize(1080, 1920));

    // Detection must succeed on every checked frame; on a failure it records it and returns empty
    // EyeLocations so the loop can go on.
    const auto eyesOf = [](const QImage& frame) {
        const EyeDetectionResult result = detectEyeLocations(frame);
        EXPECT_TRUE(std::holds_alternative<EyeLocations>(result));
        return std::holds_alternative<EyeLocations>(result) ? std::get<EyeLocations>(result) : EyeLocations{};
    };
    const EyeLocations reference = eyesOf(aligned.frames[0]);
    const double eyeDistance = std::hypot(reference.leftEye.x() - reference.rightEye.x(),
                                          reference.leftEye.y() - reference.rightEye.y());
    // The reference eye distance scales the tolerances: aligned eyes within 5% of it, unaligned
    // ones off by more than 25%.
    ASSERT_GT(eyeDistance, 50);
    double worstAligned = 0, worstUnaligned = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        if (i == 3)
            continue;
        const EyeLocations a = eyesOf(aligned.frames[i]);
        const EyeLocations u = eyesOf(unaligned.frames[i]);
        worstAligned = std::max({worstAligned, std::hypot(a.leftEye.x() - reference.leftEye.x(), a.leftEye.y() - reference.leftEye.y()),
                                 std::hypot(a.rightEye.x() - reference.rightEye.x(), a.rightEye.y() - reference.rightEye.y())});
        // For the unaligned video, the left eye alone is enough to show that the eyes wander.
        worstUnaligned = std::max({worstUnaligned, std::hypot(u.leftEye.x() - reference.leftEye.x(), u.leftEye.y() - reference.leftEye.y())});
    }
    EXPECT_LT(worstAligned / eyeDistance, 0.05);
    EXPECT_GT(worstUnaligned / eyeDistance, 0.25);

    // The faceless frame: same picture in both videos (up to the encoder's rounding).
    const QImage& a = aligned.frames[3];
    const QImage& u = unaligned.frames[3];
    // Sample points across the 1080×1920 canvas; the faceless frame must look the same whether
    // alignment is on, within 12 levels of encoder noise.
    for (const QPoint p : {QPoint(540, 960), QPoint(100, 700), QPoint(1000, 1200), QPoint(540, 200)}) {
        EXPECT_NEAR(qRed(a.pixel(p)), qRed(u.pixel(p)), 12) << p.x() << "," << p.y();
        EXPECT_NEAR(qGreen(a.pixel(p)), qGreen(u.pixel(p)), 12) << p.x() << "," << p.y();
    }
}

// The horizontal shift that best carries `from` onto `to` in their middle band (a search over
// whole pixels by the sum of absolute differences of green).
int bestHorizontalShift(const QImage& from, const QImage& to, int range)
{
    // The cost compares from(x) with to(x + shift), so if `to` is `from` moved 5 pixels left the
    // best shift is -5. The margin of `range` keeps x + shift inside the image, and only every
    // third pixel of the rows from 2/5 to 3/5 of the height is compared.
    int best = 0;
    double bestCost = INFINITY;
    const int top = from.height() * 2 / 5, bottom = from.height() * 3 / 5;
    for (int shift = -range; shift <= range; ++shift) {
        double cost = 0;
        for (int y = top; y < bottom; y += 3)
            for (int x = range; x < from.width() - range; x += 3)
                cost += std::abs(qGreen(from.pixel(x, y)) - qGreen(to.pixel(x + shift, y)));
        if (cost < bestCost) {
            bestCost = cost;
            best = shift;
        }
    }
    return best;
}

// Eyes placed by hand take the place of detection, and the fine registration does not undo them:
// the same photo with its placed eyes 12 pixels to the right of its real ones is drawn exactly
// 12 pixels (times the canvas' scale) to the left of the reference, which is that photo as found.
TEST_F(MontageWriterTest, EyesPlacedByHandMoveTheFrameByExactlyTheirShift)
{
    const QImage source(test::testDataPath(QStringLiteral("astronaut.jpg")));
    // Thorough detection with the shared landmark detector gives the photo's real eyes, which the
    // placed eyes are measured from.
    const EyeDetectionResult found = detectEyeLocationsThoroughly(source, DlibFaceLandmarkDetector::shared());
    ASSERT_TRUE(std::holds_alternative<EyeLocations>(found));
    const EyeLocations real = std::get<EyeLocations>(found);
    const QString path = writeJpeg(QStringLiteral("face.jpg"), source);
    ExportFrameRef placed{path, QStringLiteral("face.jpg")};
    constexpr double kShift = 12;
    // The placed eyes sit 12 photo pixels right of the real ones; their size is left empty.
    placed.eyeChoice.placedEyes =
        EyeLocations{real.leftEye + QPointF(kShift, 0), real.rightEye + QPointF(kShift, 0), QSizeF()};
    // Frame 0, the same file with detected eyes, is the reference; frame 1 carries the placed
    // eyes.
    const std::vector<ExportFrameRef> frames{{path, QStringLiteral("face.jpg")}, placed};
    std::vector<ProgressStep> steps;
    const test::VideoProbe video =
        test::probeVideo(writeMontageVideo(frames, optionsAt(10, true), false, recorder(steps), nullptr), true);
    ASSERT_EQ(video.frames.size(), 2u);
    // The square photo spans the canvas's short side, so one photo pixel covers min(width, height)
    // / photo width canvas pixels, and a 12-pixel eye shift should move the drawing 12 times that
    // to the left.
    const double canvasScale = std::min(video.width, video.height) / double(source.width());
    EXPECT_NEAR(bestHorizontalShift(video.frames[0], video.frames[1], 60), -kShift * canvasScale, 1.0);
}

// With two faces in a photo, the one chosen is the one aligned: its eyes land on the reference's.
TEST_F(MontageWriterTest, TheChosenFaceIsTheOneAligned)
{
    const QImage source(test::testDataPath(QStringLiteral("astronaut.jpg")));
    // The same face twice, the second smaller (so the analysis orders them: large, then small).
    QImage pair(1024, 512, QImage::Format_RGB32);
    // A grey background, the face at full size on the left and a 384-pixel copy to its right, so
    // the two faces differ in size.
    pair.fill(QColor(128, 128, 128));
    QPainter painter(&pair);
    painter.drawImage(QRect(0, 0, 512, 512), source);
    painter.drawImage(QRect(600, 100, 384, 384), source);
    painter.end();
    const QString reference = writeJpeg(QStringLiteral("one.jpg"), source);
    const QString two = writeJpeg(QStringLiteral("two.jpg"), pair);
    // True when any face detected in the frame has both eyes within 5% of the target's eye
    // distance from the target's eyes.
    const auto eyesNear = [](const QImage& frame, const EyeLocations& target) {
        const FaceDetectionResult faces = detectAllFaces(frame);
        const auto* list = std::get_if<std::vector<DetectedFace>>(&faces);
        if (!list)
            return false;
        const double distance = std::hypot(target.leftEye.x() - target.rightEye.x(), target.leftEye.y() - target.rightEye.y());
        return std::any_of(list->begin(), list->end(), [&](const DetectedFace& face) {
            return face.eyes && std::hypot(face.eyes->leftEye.x() - target.leftEye.x(), face.eyes->leftEye.y() - target.leftEye.y()) < 0.05 * distance
                && std::hypot(face.eyes->rightEye.x() - target.rightEye.x(), face.eyes->rightEye.y() - target.rightEye.y()) < 0.05 * distance;
        });
    };
    std::vector<ProgressStep> steps;
    std::vector<QImage> chosen;
    for (int face : {0, 1}) {
        ExportFrameRef second{two, QStringLiteral("two.jpg")};
        // Face 0 and then face 1 of the pair photo are chosen in turn, each in its own two-frame
        // export after the single-face reference.
        second.eyeChoice.faceIndex = face;
        const test::VideoProbe video = test::probeVideo(
            writeMontageVideo({{reference, QStringLiteral("one.jpg")}, second}, optionsAt(10, true), false, recorder(steps), nullptr),
            true);
        ASSERT_EQ(video.frames.size(), 2u);
        // The target is where the reference frame's eyes landed in the same video.
        const EyeDetectionResult target = detectEyeLocations(video.frames[0]);
        ASSERT_TRUE(std::holds_alternative<EyeLocations>(target));
        EXPECT_TRUE(eyesNear(video.frames[1], std::get<EyeLocations>(target))) << "face " << face;
        chosen.push_back(video.frames[1]);
    }
    // Different faces, different frames: the smaller face was enlarged to the reference's size.
    int differing = 0;
    // Every 16th pixel in each direction is compared; over 500 samples differing by more than 40
    // in green shows the two chosen faces produced different frames.
    for (int y = 0; y < chosen[0].height(); y += 16)
        for (int x = 0; x < chosen[0].width(); x += 16)
            differing += std::abs(qGreen(chosen[0].pixel(x, y)) - qGreen(chosen[1].pixel(x, y))) > 40;
    EXPECT_GT(differing, 500);
}

}  // namespace
}  // namespace dayloom
