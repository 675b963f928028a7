/*
 * Checks the test camera backend as driven through CameraController. The fixture builds a
 * TestCameraBackend from a picture and a pixel format, gives it to a controller that sends preview
 * frames into a QVideoSink, starts the session and waits for the main thread before each test
 * body. FrameRecorder counts the frames arriving on any thread and keeps the last two, so tests
 * can check their size and colour and that they move; capture() takes a still and waits for
 * stillCaptured. Pictures that are red on the left and blue on the right make mirroring visible:
 * preview frames keep red on the left, while stills put it on the right. A parameterised suite
 * repeats these checks for each CameraFrameFormat, and a round-trip test turns images into frames
 * and back within a colour tolerance.
 */
#include "platform/qt_camera_backend.h"
#include "platform/test_camera_backend.h"

#include "camera/camera_controller.h"
#include "main_thread_beacon.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QImageWriter>
#include <QSignalSpy>
#include "support/qt_wait.h"
#include <QVideoFrame>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

namespace dayloom {
namespace {

// A landscape picture whose left half is red and right half blue, larger than a preview frame.
QImage twoColourPicture(QSize size = QSize(2400, 1600))
{
    // Format_RGB32 lets each scan line be written as QRgb words. With the default 2400 width, x
    // from 0 to 1199 is red and x from 1200 on is blue.
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = x < size.width() / 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255);
    }
    return picture;
}

// Counts the frames a sink receives, on whichever thread they come, and keeps the latest two.
class FrameRecorder {
public:
    // The connection is direct, so the lambda runs on the thread that emits the frame. That is why
    // every read and write of the fields goes through mutex_. Using the sink as the context ties
    // the connection's lifetime to the sink.
    explicit FrameRecorder(QVideoSink& sink)
    {
        QObject::connect(&sink, &QVideoSink::videoFrameChanged, &sink,
                         [this](const QVideoFrame& frame) {
                             std::lock_guard lock(mutex_);
                             // Shifting latest_ into previous_ keeps the two most recent frames,
                             // so a test can compare consecutive frames.
                             previous_ = latest_;
                             latest_ = frame;
                             ++count_;
                         },
                         Qt::DirectConnection);
    }
    int count() const
    {
        std::lock_guard lock(mutex_);
        return count_;
    }
    std::pair<QVideoFrame, QVideoFrame> lastTwo() const
    {
        std::lock_guard lock(mutex_);
        return {previous_, latest_};
    }

private:
    // It is mutable so that the const accessors can lock it.
    mutable std::mutex mutex_;
    int count_ = 0;
    QVideoFrame previous_;
    QVideoFrame latest_;
};

// Whether two colours differ by at most `tolerance` in every channel (YUV and JPEG round trips
// are not exact).
::testing::AssertionResult near(QColor actual, QColor expected, int tolerance = 24)
{
    // With the default tolerance, a read-back of (240, 10, 0) counts as red (255, 0, 0) because no
    // channel differs by more than 24, but (220, 0, 0) does not, since 35 > 24.
    if (std::abs(actual.red() - expected.red()) <= tolerance && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name().toStdString() << " is not near " << expected.name().toStdString();
}

class TestCameraTest : public test::TempHomeTest {
protected:
    // The controller owns the backend; the raw backend pointer stays valid only while controller
    // lives. The sink is set before startSession so that the recorder sees the first frames.
    void start(const QImage& picture = QImage(), CameraFrameFormat format = CameraFrameFormat::Rgb)
    {
        auto camera = std::make_unique<TestCameraBackend>(TestCameraBackend::makePicture(picture), format);
        backend = camera.get();
        controller = std::make_unique<CameraController>(std::move(camera));
        controller->setVideoSink(&sink);
        controller->startSession();
        ASSERT_TRUE(test::waitForMainThread());
        ASSERT_TRUE(controller->isRunning());
    }
    // Takes a still through the controller and waits for it.
    QImage capture()
    {
        // The spy is created before capturePhoto, so a stillCaptured emitted during the call is
        // still counted. It waits up to 10 s, and the callback fills `still`.
        QSignalSpy delivered(backend, &CameraBackend::stillCaptured);
        QImage still;
        controller->capturePhoto([&](const QImage& image) { still = image; });
        EXPECT_TRUE(delivered.wait(10000));
        return still;
    }
    // Detaches the sink before the members go, so the controller is not left holding a pointer to
    // the sink while the fixture is torn down.
    void TearDown() override
    {
        if (controller)
            controller->setVideoSink(nullptr);
    }

    // The declaration order matters: sink must be constructed before frames, whose constructor
    // connects to it.
    test::LogCapture log;
    QVideoSink sink;
    FrameRecorder frames{sink};
    TestCameraBackend* backend = nullptr;
    std::unique_ptr<CameraController> controller;
};

TEST_F(TestCameraTest, IsDiscoveredAndSetUpLikeACamera)
{
    start();
    ASSERT_EQ(controller->availableCameras().size(), 1);
    EXPECT_EQ(controller->currentCamera()->description, QStringLiteral("Dayloom Test Camera"));
    EXPECT_EQ(controller->currentCamera()->position, CameraPosition::Front);
    EXPECT_TRUE(controller->isSetup());
    EXPECT_TRUE(log.contains(QStringLiteral("Setting up camera: Dayloom Test Camera")));
    EXPECT_DOUBLE_EQ(controller->previewAspectRatio(), 1920.0 / 1080.0);
}

TEST_F(TestCameraTest, OffersItsPreviewAndHalfOfItAndRunsAndCapturesAtTheChosenOne)
{
    start();
    // The camera offers its 1920×1080 preview size and half of it, both at 30 fps.
    EXPECT_EQ(fluidResolutions(controller->currentCamera()->formats),
              (QList<CameraFormatCandidate>{{QSize(1920, 1080), 30}, {QSize(960, 540), 30}}));
    EXPECT_EQ(backend->frameSize(), QSize(1920, 1080));

    // Resolutions are keyed by camera id. The test waits for two new frames so that the latest one
    // was produced at the new size, not one already in flight.
    controller->setCameraResolutions({{QString::fromLatin1(TestCameraBackend::kCameraID), QSize(960, 540)}});
    EXPECT_EQ(backend->frameSize(), QSize(960, 540));
    const int before = frames.count();
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= before + 2, 10000);
    EXPECT_EQ(frames.lastTwo().second.size(), QSize(960, 540));
    EXPECT_EQ(capture().size(), QSize(960, 540));

    // An empty map returns to the 1920×1080 preview, and stills come back at the picture's full
    // still size.
    controller->setCameraResolutions({});
    EXPECT_EQ(backend->frameSize(), QSize(1920, 1080));
    EXPECT_EQ(capture().size(), backend->picture().still.size());
}

TEST_F(TestCameraTest, SendsMovingPreviewFramesOfThePicture)
{
    start(twoColourPicture());
    // The 2400×1600 picture has a 3:2 ratio, so fitting it to a width of 1920 gives 1920 / 1.5 =
    // 1280 rows.
    EXPECT_EQ(backend->picture().preview.size(), QSize(1920, 1280));
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 3, 10000);
    const auto [previous, latest] = frames.lastTwo();
    const QImage before = previous.toImage();
    const QImage after = latest.toImage();
    ASSERT_EQ(after.size(), QSize(1920, 1280));
    // The frame shows the picture as the camera sees it (the preview widget mirrors it) ...
    EXPECT_EQ(QColor(after.pixel(20, 20)), QColor(Qt::red));
    EXPECT_EQ(QColor(after.pixel(1900, 20)), QColor(Qt::blue));
    // ... with something that moves from one frame to the next.
    EXPECT_NE(before.convertToFormat(QImage::Format_RGB32), after.convertToFormat(QImage::Format_RGB32));
    // Increasing start times show the frames are timestamped as a sequence.
    EXPECT_GT(latest.startTime(), previous.startTime());
}

TEST_F(TestCameraTest, CapturesAMirroredStillAtFullSize)
{
    start(twoColourPicture());
    const QImage still = capture();
    ASSERT_EQ(still.size(), QSize(2400, 1600));
    // The still is mirrored, so blue is now on the left and red on the right.
    EXPECT_EQ(QColor(still.pixel(20, 20)), QColor(Qt::blue));
    EXPECT_EQ(QColor(still.pixel(2380, 20)), QColor(Qt::red));
}

TEST_F(TestCameraTest, StopsSendingFramesWhenTheSessionStops)
{
    start();
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 1, 10000);
    controller->stopSession();
    const int stoppedAt = frames.count();

    // A still needs a running camera.
    QSignalSpy failed(backend, &CameraBackend::captureFailed);
    // With the session stopped, captureFailed is emitted before capture() returns, so the count is
    // already 1.
    backend->capture();
    EXPECT_EQ(failed.count(), 1);
    // `still` starts as a non-null 1×1 image, so the null check proves the callback ran with a
    // null image rather than never running.
    QImage still(1, 1, QImage::Format_RGB32);
    controller->capturePhoto([&](const QImage& image) { still = image; });
    EXPECT_TRUE(still.isNull());
    // After the main thread has been drained, the frame count has not moved since stopSession.
    ASSERT_TRUE(test::waitForMainThread());
    EXPECT_EQ(frames.count(), stoppedAt);
}

TEST_F(TestCameraTest, ReadsItsPictureFromAFile)
{
    const QString path = home.filePath(QStringLiteral("portrait.png"));
    // This portrait picture is 600×800, and its preview keeps that size.
    ASSERT_TRUE(twoColourPicture(QSize(600, 800)).save(path));
    QString error;
    const TestCameraPicturePtr fromFile = TestCameraBackend::pictureFromFile(path, &error);
    ASSERT_NE(fromFile, nullptr) << error.toStdString();
    EXPECT_EQ(fromFile->still.size(), QSize(600, 800));
    EXPECT_EQ(fromFile->preview.size(), QSize(600, 800));

    // An empty path yields the built-in pattern at kPatternSize. A missing file yields nullptr,
    // with an error that names the file.
    const TestCameraPicturePtr pattern = TestCameraBackend::pictureFromFile(QString(), &error);
    ASSERT_NE(pattern, nullptr);
    EXPECT_EQ(pattern->still.size(), TestCameraBackend::kPatternSize);

    EXPECT_EQ(TestCameraBackend::pictureFromFile(home.filePath(QStringLiteral("missing.jpg")), &error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("missing.jpg")));
}

struct FormatCase {
    CameraFrameFormat format;
    QVideoFrameFormat::PixelFormat pixelFormat;
};

// Gives gtest the format's name to print, instead of the struct's raw bytes.
void PrintTo(const FormatCase& row, std::ostream* os)
{
    *os << cameraFrameFormatName(row.format).toStdString();
}

class TestCameraFormatTest : public TestCameraTest, public testing::WithParamInterface<FormatCase> {};

TEST_P(TestCameraFormatTest, DeliversFramesAndStillsInItsPixelFormat)
{
    start(twoColourPicture(), GetParam().format);
    EXPECT_EQ(backend->format(), GetParam().format);
    QTRY_VERIFY_WITH_TIMEOUT(frames.count() >= 2, 10000);
    const QVideoFrame latest = frames.lastTwo().second;
    EXPECT_EQ(latest.pixelFormat(), GetParam().pixelFormat);
    EXPECT_EQ(latest.size(), QSize(1920, 1280));

    // The frame reads back as the picture the camera sees, not mirrored.
    const QImage image = imageFromCameraFrame(latest);
    ASSERT_EQ(image.size(), QSize(1920, 1280));
    EXPECT_TRUE(near(image.pixel(20, 20), Qt::red));
    EXPECT_TRUE(near(image.pixel(1900, 20), Qt::blue));

    // The still went through the same format, at full size, and is mirrored like any still.
    const QImage still = capture();
    ASSERT_EQ(still.size(), QSize(2400, 1600));
    EXPECT_TRUE(near(still.pixel(20, 20), Qt::blue));
    EXPECT_TRUE(near(still.pixel(2380, 20), Qt::red));
}

// Each row pairs a CameraFrameFormat with the Qt pixel format its frames must carry. The name
// generator uses the format's name as the test name suffix.
INSTANTIATE_TEST_SUITE_P(Formats, TestCameraFormatTest,
                         testing::Values(FormatCase{CameraFrameFormat::Rgb, QVideoFrameFormat::Format_BGRX8888},
                                         FormatCase{CameraFrameFormat::Yuyv, QVideoFrameFormat::Format_YUYV},
                                         FormatCase{CameraFrameFormat::Nv12, QVideoFrameFormat::Format_NV12},
                                         FormatCase{CameraFrameFormat::Mjpeg, QVideoFrameFormat::Format_Jpeg}),
                         [](const testing::TestParamInfo<FormatCase>& info) {
                             return cameraFrameFormatName(info.param.format).toStdString();
                         });

// Frames built from a picture of six colour bands read back as the same bands in every format,
// also at odd sizes (the subsampled formats drop the odd last column or row).
TEST(CameraFrames, RoundTripEveryFormat)
{
    // There are six bands, each one sixth of the width, covering primaries, white, black and one
    // mixed colour.
    const QList<QColor> bands{Qt::red, Qt::green, Qt::blue, Qt::white, Qt::black, QColor(0xFF, 0x8A, 0x3D)};
    for (const QSize size : {QSize(240, 60), QSize(241, 61)}) {
        QImage picture(size, QImage::Format_RGB32);
        // For width 240 the band width is 40. For width 241 it is also 40, so x = 240 gives 240 /
        // 40 = 6, which std::min clamps to band 5.
        const int bandWidth = size.width() / int(bands.size());
        for (int x = 0; x < size.width(); ++x) {
            const QColor colour = bands[std::min<qsizetype>(x / bandWidth, bands.size() - 1)];
            for (int y = 0; y < size.height(); ++y)
                picture.setPixel(x, y, colour.rgb());
        }
        for (const CameraFrameFormat format : {CameraFrameFormat::Rgb, CameraFrameFormat::Yuyv, CameraFrameFormat::Nv12,
                                               CameraFrameFormat::Mjpeg}) {
            SCOPED_TRACE(cameraFrameFormatName(format).toStdString() + " " + std::to_string(size.width()));
            const QVideoFrame frame = cameraFrameFromImage(picture, format);
            ASSERT_TRUE(frame.isValid());
            const QImage back = imageFromCameraFrame(frame);
            ASSERT_FALSE(back.isNull());
            // YUYV and NV12 drop an odd last column (241 & ~1 = 240). Only NV12 also drops an odd
            // last row (61 → 60). RGB and MJPEG keep both dimensions.
            const bool even = format == CameraFrameFormat::Yuyv || format == CameraFrameFormat::Nv12;
            EXPECT_EQ(back.width(), even ? size.width() & ~1 : size.width());
            EXPECT_EQ(back.height(), format == CameraFrameFormat::Nv12 ? size.height() & ~1 : size.height());
            // Each band is sampled at its middle. For example, band 2 is read at x = 2·40 + 20 =
            // 100, y = 30 for the 240×60 picture.
            for (qsizetype band = 0; band < bands.size(); ++band)
                EXPECT_TRUE(near(back.pixel(int(band) * bandWidth + bandWidth / 2, size.height() / 2), bands[band]))
                    << "band " << band;
        }
    }
    // The name "MJPEG" maps back to the format, while an unknown name such as "i420" yields
    // std::nullopt.
    EXPECT_EQ(cameraFrameFormatFromName(QStringLiteral("MJPEG")), CameraFrameFormat::Mjpeg);
    EXPECT_EQ(cameraFrameFormatFromName(QStringLiteral("i420")), std::nullopt);
}

}  // namespace
}  // namespace dayloom
