/*
 * Gives the fake camera backend its scripted behaviour. A test sets the listed cameras and the
 * failing ones, each accepted request is appended to the shared journal, and captures only count
 * up until the test answers them with deliverPhoto() or failCapture().
 */
#include "fake_camera_backend.h"

namespace dayloom::test {

CameraDevice fakeCamera(const QString& id, const QString& name, CameraPosition position, QSize format)
{
    // A webcam's usual offer: its running format, a small one, and a large one too slow to
    // preview in.
    return {id, name, position, format, true, {{format, 30}, {QSize(640, 480), 30}, {QSize(2592, 1944), 5}}};
}

void FakeCameraBackend::changeCameras(const CameraDeviceList& cameras)
{
    cameras_ = cameras;
    emit camerasChanged();
}

void FakeCameraBackend::setCameraError(const QString& id, const QString& error)
{
    cameraErrors_[id] = error;
}

bool FakeCameraBackend::setCamera(const CameraDevice& device, const QSize& resolution, QString* error)
{
    // The id is cleared before the scripted error is checked, so a failed set-up leaves no camera
    // in the session. The resolution is stored even on failure, and only a success is journaled.
    cameraID_.clear();
    resolution_ = resolution;
    if (!cameraErrors_.value(device.id).isEmpty()) {
        *error = cameraErrors_.value(device.id);
        return false;
    }
    cameraID_ = device.id;
    *journal_ << QStringLiteral("camera ") + (device.isNull() ? QStringLiteral("none") : device.id);
    return true;
}

void FakeCameraBackend::start()
{
    running_ = true;
    *journal_ << QStringLiteral("start");
}

void FakeCameraBackend::stop()
{
    running_ = false;
    *journal_ << QStringLiteral("stop");
}

void FakeCameraBackend::capture()
{
    ++pendingCaptures_;
    *journal_ << QStringLiteral("capture");
}

void FakeCameraBackend::deliverPhoto(const QImage& image)
{
    // With no pending capture the answer is dropped, so the count never goes below zero.
    if (pendingCaptures_ == 0)
        return;
    --pendingCaptures_;
    emit stillCaptured(image);
}

void FakeCameraBackend::failCapture(const QString& error)
{
    if (pendingCaptures_ == 0)
        return;
    --pendingCaptures_;
    emit captureFailed(error);
}

CameraBackendFactory scriptedCameras(const CameraDeviceList& devices, FakeCameraBackend*& backend)
{
    // `devices` and `backend` are captured by reference, so both must outlive the returned
    // factory, and the list is read only when the factory runs.
    return [&devices, &backend] {
        auto fake = std::make_unique<FakeCameraBackend>();
        fake->setCameras(devices);
        backend = fake.get();
        return fake;
    };
}

}  // namespace dayloom::test
