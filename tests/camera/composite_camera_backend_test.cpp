/*
 * Tests that a composite camera backend merges its parts' camera lists and runs each camera on the
 * part that lists it. The fixture gives the composite a scripted fake listing one webcam, then a
 * synthetic test backend, and keeps raw pointers to both so tests can script and inspect them
 * after ownership moves. A test either uses `composite` directly or hands it to a controller
 * through startController(), which leaves `composite` empty.
 */
#include "platform/composite_camera_backend.h"

#include "camera/camera_controller.h"
#include "fake_camera_backend.h"
#include "main_thread_beacon.h"
#include "platform/test_camera_backend.h"
#include "support/log_capture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace dayloom {
namespace {

class CompositeCameraBackendTest : public testing::Test {
protected:
    CompositeCameraBackendTest()
    {
        auto fake = std::make_unique<test::FakeCameraBackend>();
        fake->setCameras({webcam});
        system = fake.get();
        auto synthetic = std::make_unique<TestCameraBackend>();
        testCamera = synthetic.get();
        std::vector<std::unique_ptr<CameraBackend>> parts;
        parts.push_back(std::move(fake));
        parts.push_back(std::move(synthetic));
        composite = std::make_unique<CompositeCameraBackend>(std::move(parts));
    }

    // A controller over the composite, started.
    void startController()
    {
        // After this move a test must not touch `composite`. The wait lets the session's work
        // posted to the main thread finish before the running check.
        controller = std::make_unique<CameraController>(std::move(composite));
        controller->startSession();
        ASSERT_TRUE(test::waitForMainThread());
        ASSERT_TRUE(controller->isRunning());
    }
    QImage capture()
    {
        QSignalSpy testCameraStill(testCamera, &CameraBackend::stillCaptured);
        QImage still;
        bool delivered = false;
        controller->capturePhoto([&](const QImage& image) {
            still = image;
            delivered = true;
        });
        // A pending capture on the fake means the webcam is live and the test must answer it by
        // hand. Otherwise the synthetic camera answers by itself, so the spy waits for its still.
        if (system->pendingCaptures() > 0)
            system->deliverPhoto(QImage(64, 48, QImage::Format_RGB32));
        else
            EXPECT_TRUE(testCameraStill.wait(10000));
        EXPECT_TRUE(delivered);
        return still;
    }

    test::LogCapture log;
    CameraDevice webcam = test::fakeCamera(QStringLiteral("usb-1"), QStringLiteral("USB Webcam"),
                                           CameraPosition::Unspecified);
    test::FakeCameraBackend* system = nullptr;
    TestCameraBackend* testCamera = nullptr;
    std::unique_ptr<CompositeCameraBackend> composite;
    std::unique_ptr<CameraController> controller;
};

TEST_F(CompositeCameraBackendTest, ListsEveryBackendsCamerasInOrder)
{
    const CameraDeviceList cameras = composite->cameras();
    ASSERT_EQ(cameras.size(), 2);
    EXPECT_EQ(cameras[0], webcam);
    EXPECT_EQ(cameras[1].description, QStringLiteral("Dayloom Test Camera"));

    QSignalSpy changed(composite.get(), &CameraBackend::camerasChanged);
    // Emptying the fake's list leaves only the synthetic camera, and the fake's one change reaches
    // the composite's listeners as one signal.
    system->changeCameras({});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(composite->cameras().size(), 1);
}

TEST_F(CompositeCameraBackendTest, ACameraNoBackendListsCannotBeSetUp)
{
    QString error;
    EXPECT_FALSE(composite->setCamera(test::fakeCamera(QStringLiteral("usb-9"), QStringLiteral("Stray")), QSize(), &error));
    EXPECT_EQ(error, QStringLiteral("Camera \"Stray\" is not connected"));
    // A refused camera must not reach any part: the fake still holds no camera.
    EXPECT_TRUE(system->cameraID().isEmpty());
}

TEST_F(CompositeCameraBackendTest, EachCameraRunsOnItsOwnBackend)
{
    startController();
    // Front is preferred: the test camera, although listed second.
    EXPECT_EQ(controller->currentCamera()->description, QStringLiteral("Dayloom Test Camera"));
    EXPECT_TRUE(system->cameraID().isEmpty());
    EXPECT_EQ(capture().size(), TestCameraBackend::kPatternSize);

    controller->switchCamera(webcam);
    EXPECT_EQ(system->cameraID(), webcam.id);
    EXPECT_TRUE(system->isRunning());
    // The still now comes from the system's camera, and the test camera has let go of its own.
    EXPECT_EQ(capture().size(), QSize(64, 48));
    // filter() keeps the journal entries that contain "camera", so the last one is the most recent
    // set-up on the fake, and it must name the webcam.
    EXPECT_EQ(system->calls().filter(QStringLiteral("camera")).last(), QStringLiteral("camera usb-1"));
}

}  // namespace
}  // namespace dayloom
