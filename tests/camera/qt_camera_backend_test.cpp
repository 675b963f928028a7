#include "platform/qt_camera_backend.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace dayloom {
namespace {

struct FormatCase {
    const char* name;
    QList<CameraFormatCandidate> formats;
    int expected;
};

void PrintTo(const FormatCase& row, std::ostream* os)
{
    *os << row.name;
}

class PreferredCameraFormat : public testing::TestWithParam<FormatCase> {};

TEST_P(PreferredCameraFormat, KeepsThePreviewFluid)
{
    EXPECT_EQ(preferredCameraFormat(GetParam().formats), GetParam().expected);
}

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

TEST(QtCameraBackend, IsMadeOnlyOnTheMainThread)
{
    QString error;
    EXPECT_NE(QtCameraBackend::create(&error), nullptr);
    EXPECT_TRUE(error.isEmpty());

    std::shared_ptr<QtCameraBackend> elsewhere;
    std::thread other([&] { elsewhere = QtCameraBackend::create(&error); });
    other.join();
    EXPECT_EQ(elsewhere, nullptr);
    EXPECT_EQ(error, QStringLiteral("not called on the main thread"));
}

TEST(QtCameraBackend, DiscoveryAgreesWithItselfAndKeepsDeviceIdentity)
{
    const auto backend = QtCameraBackend::create();
    ASSERT_NE(backend, nullptr);
    const CameraDeviceList first = backend->discoverDevices(CameraDiscoveryTypes::WideAngleAndExternal);
    EXPECT_EQ(backend->discoverDevices(CameraDiscoveryTypes::WideAngleOnly), first);
    EXPECT_EQ(backend->discoverDevices(CameraDiscoveryTypes::WideAngleAndExternal), first);
    if (const CameraDevicePtr fallback = backend->defaultDevice())
        EXPECT_TRUE(first.contains(fallback));
    else
        EXPECT_TRUE(first.isEmpty());
    // Observers can come and go whether or not a device ever changes.
    const int id = backend->addDeviceObserver([](CameraDeviceEvent, const CameraDevicePtr&) {});
    backend->removeDeviceObserver(id);
}

TEST(QtCameraBackend, AnswersAccessRequestsOffTheCallersThread)
{
    const auto backend = QtCameraBackend::create();
    std::promise<std::pair<bool, bool>> answered;  // granted, on the main thread
    backend->requestAccess([&](bool granted) { answered.set_value({granted, QThread::currentThread() == qApp->thread()}); });
    auto future = answered.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto [granted, onMain] = future.get();
    EXPECT_EQ(granted, backend->authorizationStatus() == CameraAuthorizationStatus::Authorized);
    EXPECT_FALSE(onMain);
}

TEST(QtCameraBackend, SessionWithoutCameraNeitherRunsACameraNorCaptures)
{
    const auto backend = QtCameraBackend::create();
    const CameraSessionPtr session = backend->createSession();
    const CameraPhotoOutputPtr output = backend->createPhotoOutput();
    ASSERT_TRUE(session->canAddOutput(output));
    session->addOutput(output);
    EXPECT_EQ(session->outputs(), QList<CameraPhotoOutputPtr>{output});
    EXPECT_FALSE(output->hasVideoConnection());
    session->startRunning();
    EXPECT_TRUE(session->isRunning());

    std::promise<std::pair<bool, QString>> delivered;  // image present, error
    output->capturePhoto({}, [&](const QImage& image, const QString& error) { delivered.set_value({!image.isNull(), error}); });
    auto future = delivered.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    const auto [hasImage, error] = future.get();
    EXPECT_FALSE(hasImage);
    EXPECT_FALSE(error.isEmpty());
    session->stopRunning();
    EXPECT_FALSE(session->isRunning());
}

// Releasing a session and its output on another thread while changes for their Qt objects are
// still queued for the main thread: the queued work and the destruction both happen on the main
// thread, in order, and every Qt object goes with its owner.
TEST(QtCameraBackend, TeardownOnAnotherThreadWhileWorkIsQueued)
{
    const auto backend = QtCameraBackend::create();
    const int before = QtCameraBackend::liveMediaObjectCount();
    CameraSessionPtr session = backend->createSession();
    CameraPhotoOutputPtr output = backend->createPhotoOutput();
    session->addOutput(output);  // on the main thread: the capture session and still capture exist now
    const int built = QtCameraBackend::liveMediaObjectCount();
    EXPECT_GT(built, before);

    std::thread queue([session = std::move(session), output = std::move(output)]() mutable {
        session->beginConfiguration();
        session->setSessionPreset(CameraSessionPreset::Photo);
        session->removeOutput(output);
        session->addOutput(output);
        session->commitConfiguration();
        session->startRunning();
        session->stopRunning();
        output.reset();
        session.reset();
    });
    queue.join();
    // The last owner let go on the other thread; nothing was destroyed there.
    EXPECT_EQ(QtCameraBackend::liveMediaObjectCount(), built);
    QTRY_COMPARE_WITH_TIMEOUT(QtCameraBackend::liveMediaObjectCount(), before, 10000);
}

TEST(QtCameraBackend, BackendReleasedOnAnotherThreadIsDestroyedOnTheMainThread)
{
    auto backend = QtCameraBackend::create();
    QSignalSpy destroyed(backend.get(), &QObject::destroyed);
    std::thread other([backend = std::move(backend)]() mutable { backend.reset(); });
    other.join();
    EXPECT_TRUE(destroyed.isEmpty());
    ASSERT_TRUE(destroyed.wait(10000));
}

}  // namespace
}  // namespace dayloom
