#include "platform/composite_camera_backend.h"

#include "camera/camera_controller.h"
#include "fake_camera_backend.h"
#include "main_thread_beacon.h"
#include "platform/test_camera_backend.h"
#include "support/log_capture.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <future>

namespace dayloom {
namespace {

using test::FakeCameraDevice;
using test::MainThreadBeacon;

class CompositeCameraBackendTest : public testing::Test {
protected:
    CompositeCameraBackendTest()
    {
        system->setDevices({webcam});
        system->setDefaultDevice(webcam);
    }

    // A controller over the test camera and the scripted "system" platform, set up and running.
    void startController()
    {
        controller = std::make_unique<CameraController>(composite);
        for (int round = 0; round < 3; ++round) {
            ASSERT_TRUE(test::waitForMainThread());
            ASSERT_TRUE(test::waitForQueue(controller->configQueue()));
        }
        ASSERT_TRUE(controller->captureSession()->isRunning());
    }
    QImage capture()
    {
        MainThreadBeacon beacon;
        QSignalSpy delivered(&beacon, &MainThreadBeacon::fired);
        QImage still;
        controller->capturePhoto([&](const QImage& image) {
            still = image;
            emit beacon.fired();
        });
        if (system->photoOutput()->pendingCaptures() > 0)
            system->photoOutput()->deliverPhoto(QImage(64, 48, QImage::Format_RGB32));
        EXPECT_TRUE(delivered.wait(10000));
        return still;
    }

    test::LogCapture log;
    std::shared_ptr<TestCameraBackend> testCamera = std::make_shared<TestCameraBackend>();
    std::shared_ptr<test::FakeCameraBackend> system = std::make_shared<test::FakeCameraBackend>();
    std::shared_ptr<CameraDevice> webcam =
        FakeCameraDevice::make(QStringLiteral("usb-1"), QStringLiteral("USB Webcam"), CameraPosition::Unspecified);
    std::shared_ptr<CompositeCameraBackend> composite =
        std::make_shared<CompositeCameraBackend>(std::vector<std::shared_ptr<CameraBackend>>{system, testCamera});
    std::unique_ptr<CameraController> controller;
};

TEST_F(CompositeCameraBackendTest, ListsEveryPlatformsCamerasInOrder)
{
    const CameraDeviceList cameras = composite->discoverDevices(CameraDiscoveryTypes::WideAngleAndExternal);
    ASSERT_EQ(cameras.size(), 2);
    EXPECT_EQ(cameras[0], webcam);
    EXPECT_EQ(cameras[1]->localizedName(), QStringLiteral("Dayloom Test Camera"));
    EXPECT_EQ(composite->defaultDevice(), webcam);
    system->setDefaultDevice(nullptr);
    EXPECT_EQ(composite->defaultDevice(), cameras[1]);
}

TEST_F(CompositeCameraBackendTest, AccessIsGrantedWhenAnyPlatformGrantsIt)
{
    system->setAuthorizationStatus(CameraAuthorizationStatus::Denied);
    EXPECT_EQ(composite->authorizationStatus(), CameraAuthorizationStatus::Authorized);

    std::promise<bool> answered;
    composite->requestAccess([&](bool granted) { answered.set_value(granted); });
    system->answerAccessRequests(false);
    auto future = answered.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(future.get());
}

TEST_F(CompositeCameraBackendTest, EachCameraRunsOnItsOwnPlatform)
{
    startController();
    // Front is preferred: the test camera, although listed second.
    EXPECT_EQ(controller->currentCamera()->localizedName(), QStringLiteral("Dayloom Test Camera"));
    EXPECT_TRUE(system->session()->inputs().isEmpty());
    EXPECT_EQ(capture().size(), TestCameraBackend::kPatternSize);

    QSignalSpy switched(controller.get(), &CameraController::currentCameraChanged);
    controller->switchCamera(webcam);
    ASSERT_TRUE(switched.wait(10000));
    ASSERT_TRUE(test::waitForQueue(controller->configQueue()));
    ASSERT_EQ(system->session()->inputs().size(), 1);
    EXPECT_EQ(system->session()->inputs().first()->device(), webcam);
    EXPECT_EQ(controller->captureSession()->inputs().size(), 1);
    // The still now comes from the system's camera.
    EXPECT_EQ(capture().size(), QSize(64, 48));
}

}  // namespace
}  // namespace dayloom
