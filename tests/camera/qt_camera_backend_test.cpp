/*
 * Checks the camera format choices and the Qt-backed camera backend. Table rows pin down how
 * preferredCameraFormat picks one format index. They also cover how fluidResolutions lists each
 * usable size once with its best rate, and how offeredResolution maps a wished size to an offered
 * one or to automatic. The last tests run a real QtCameraBackend against whatever video inputs the
 * machine has.
 */
#include "platform/qt_camera_backend.h"

#include <QMediaDevices>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <algorithm>

namespace dayloom {
namespace {

struct FormatCase {
    const char* name;
    QList<CameraFormatCandidate> formats;
    int expected;
};

// Lets gtest print a failing row by its name.
void PrintTo(const FormatCase& row, std::ostream* os)
{
    *os << row.name;
}

class PreferredCameraFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(PreferredCameraFormat, KeepsThePreviewFluid)
{
    // The expected value is an index into `formats`, or -1 when none is chosen. In
    // SlowLargestModeIsPassedOver, for example, 2592 × 1944 runs at 5 fps, below the 15 fps floor,
    // so index 1 (1920 × 1080 at 30) wins.
    EXPECT_EQ(preferredCameraFormat(GetParam().formats), GetParam().expected);
}

// The rows fix the rules: 15 fps or more counts as fluid and the largest fluid size wins. A tie in
// size takes the faster mode. With only slow modes the fastest wins, and at equal rate the
// largest.
INSTANTIATE_TEST_SUITE_P(
    Formats, PreferredCameraFormat,
    testing::Values(
        FormatCase{"NoFormats", {}, -1},
        FormatCase{"LargestFluidWins", {{QSize(640, 480), 30}, {QSize(1920, 1080), 30}, {QSize(1280, 720), 30}}, 1},
        FormatCase{"SlowLargestModeIsPassedOver",
                   {{QSize(2592, 1944), 5}, {QSize(1920, 1080), 30}, {QSize(640, 480), 30}}, 1},
        FormatCase{"FifteenFramesCountAsFluid", {{QSize(1280, 720), 30}, {QSize(1920, 1080), 15}}, 1},
        FormatCase{"JustBelowFifteenIsSlow", {{QSize(1920, 1080), 14.9f}, {QSize(1280, 720), 30}}, 1},
        FormatCase{"SameSizeTakesTheFasterMode", {{QSize(1280, 720), 15}, {QSize(1280, 720), 30}}, 1},
        FormatCase{"OnlySlowModesTakeTheFastest", {{QSize(2592, 1944), 5}, {QSize(1600, 1200), 10}}, 1},
        FormatCase{"OnlySlowModesOfOneRateTakeTheLargest", {{QSize(800, 600), 10}, {QSize(1600, 1200), 10}}, 1}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

struct ResolutionCase {
    const char* name;
    QList<CameraFormatCandidate> formats;
    // The sizes offered and the best rate of each, in order.
    QList<CameraFormatCandidate> expected;
};

void PrintTo(const ResolutionCase& row, std::ostream* os)
{
    *os << row.name;
}

class FluidResolutions : public testing::TestWithParam<ResolutionCase> {};

TEST_P(FluidResolutions, OffersEachFluidSizeOnceLargestFirst)
{
    EXPECT_EQ(fluidResolutions(GetParam().formats), GetParam().expected);
    // Every offered size is taken as asked; a size that is not offered asks for automatic.
    for (const CameraFormatCandidate& offered : GetParam().expected)
        EXPECT_EQ(offeredResolution(GetParam().formats, offered.resolution), offered.resolution);
    // Sizes missing from the expected list, such as slow or empty ones, must map to automatic. A
    // slow mode of a listed size is skipped here because its size still matches.
    for (const CameraFormatCandidate& format : GetParam().formats) {
        if (std::none_of(GetParam().expected.cbegin(), GetParam().expected.cend(),
                            [&](const CameraFormatCandidate& e) { return e.resolution == format.resolution; }))
            EXPECT_FALSE(offeredResolution(GetParam().formats, format.resolution).isValid())
                << format.resolution.width() << "x" << format.resolution.height();
    }
}

// In SameSizeOnceWithItsBestRate, 1280 × 720 appears at 15, 60 and 30 fps and is listed once at
// 60, ahead of 640 × 480 by area. Equal areas put the wider size first, and zero or invalid sizes
// are dropped.
INSTANTIATE_TEST_SUITE_P(
    Formats, FluidResolutions,
    testing::Values(
        ResolutionCase{"NoFormats", {}, {}},
        ResolutionCase{"LargestFirst",
                       {{QSize(640, 480), 30}, {QSize(1920, 1080), 30}, {QSize(1280, 720), 30}},
                       {{QSize(1920, 1080), 30}, {QSize(1280, 720), 30}, {QSize(640, 480), 30}}},
        ResolutionCase{"SlowerThanFifteenLeftOut",
                       {{QSize(2592, 1944), 5}, {QSize(1920, 1080), 14.9f}, {QSize(1280, 720), 15}},
                       {{QSize(1280, 720), 15}}},
        ResolutionCase{"SameSizeOnceWithItsBestRate",
                       {{QSize(1280, 720), 15}, {QSize(640, 480), 30}, {QSize(1280, 720), 60}, {QSize(1280, 720), 30}},
                       {{QSize(1280, 720), 60}, {QSize(640, 480), 30}}},
        ResolutionCase{"SlowModeOfAFluidSizeDoesNotLowerItsRate",
                       {{QSize(1920, 1080), 30}, {QSize(1920, 1080), 5}},
                       {{QSize(1920, 1080), 30}}},
        ResolutionCase{"EqualAreasTheWiderFirst",
                       {{QSize(1080, 1920), 30}, {QSize(1920, 1080), 30}},
                       {{QSize(1920, 1080), 30}, {QSize(1080, 1920), 30}}},
        ResolutionCase{"EmptySizesLeftOut", {{QSize(0, 0), 30}, {QSize(), 30}, {QSize(320, 240), 30}},
                       {{QSize(320, 240), 30}}}),
    [](const testing::TestParamInfo<ResolutionCase>& info) { return std::string(info.param.name); });

TEST(OfferedResolution, AnInvalidOrEmptyWishIsAutomatic)
{
    const QList<CameraFormatCandidate> formats{{QSize(1280, 720), 30}};
    EXPECT_FALSE(offeredResolution(formats, QSize()).isValid());
    EXPECT_FALSE(offeredResolution(formats, QSize(0, 0)).isValid());
    EXPECT_EQ(offeredResolution(formats, QSize(1280, 720)), QSize(1280, 720));
    // A wish is matched by exact width and height, so the rotated 720 × 1280 is not taken for 1280
    // × 720 and falls back to automatic.
    EXPECT_FALSE(offeredResolution(formats, QSize(720, 1280)).isValid());
}

TEST(QtCameraBackend, ListsEveryVideoInputOfQt)
{
    const QtCameraBackend backend;
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    const CameraDeviceList cameras = backend.cameras();
    // The result depends on the machine: with no video inputs both lists are empty and the loop
    // checks nothing. Otherwise the backend must keep Qt's order and take each id from UTF-8.
    ASSERT_EQ(cameras.size(), inputs.size());
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(cameras[i].id, QString::fromUtf8(inputs[i].id()));
        EXPECT_EQ(cameras[i].description, inputs[i].description());
    }
}

TEST(QtCameraBackend, ACameraThatIsNotThereCannotBeSetUp)
{
    QtCameraBackend backend;
    QString error;
    CameraDevice gone;
    gone.id = QStringLiteral("/dev/video-that-is-gone");
    gone.description = QStringLiteral("Gone Cam");
    EXPECT_FALSE(backend.setCamera(gone, QSize(), &error));
    EXPECT_EQ(error, QStringLiteral("Camera \"Gone Cam\" is not connected"));
    // Taking the camera out always works.
    EXPECT_TRUE(backend.setCamera(CameraDevice(), QSize(), &error));
}

TEST(QtCameraBackend, ACaptureWithoutACameraFails)
{
    QtCameraBackend backend;
    QSignalSpy failed(&backend, &CameraBackend::captureFailed);
    QSignalSpy captured(&backend, &CameraBackend::stillCaptured);
    backend.start();
    backend.capture();
    // The failure may be emitted inside capture() itself or later from the event loop, so the spy
    // is checked before waiting.
    ASSERT_TRUE(!failed.isEmpty() || failed.wait(10000));
    EXPECT_FALSE(failed.first().value(0).toString().isEmpty());
    EXPECT_TRUE(captured.isEmpty());
    backend.stop();
}

}  // namespace
}  // namespace dayloom
