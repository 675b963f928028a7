/*
 * Presents several CameraBackends as one. The constructor relays each part's signals as its own,
 * and cameras() joins the parts' lists in part order. setCamera gives the device to the part that
 * lists its id, clears every other part's camera and keeps the owner in current_, which capture()
 * then uses. start, stop and the sink go to every part.
 */
#include "platform/composite_camera_backend.h"

#include <algorithm>

namespace dayloom {

CompositeCameraBackend::CompositeCameraBackend(std::vector<std::unique_ptr<CameraBackend>> parts, QObject* parent)
    : CameraBackend(parent), parts_(std::move(parts))
{
    for (const auto& part : parts_) {
        connect(part.get(), &CameraBackend::camerasChanged, this, &CameraBackend::camerasChanged);
        connect(part.get(), &CameraBackend::stillCaptured, this, &CameraBackend::stillCaptured);
        connect(part.get(), &CameraBackend::captureFailed, this, &CameraBackend::captureFailed);
        connect(part.get(), &CameraBackend::errorOccurred, this, &CameraBackend::errorOccurred);
    }
}

CameraDeviceList CompositeCameraBackend::cameras() const
{
    CameraDeviceList all;
    for (const auto& part : parts_)
        all += part->cameras();
    return all;
}

bool CompositeCameraBackend::setCamera(const CameraDevice& device, const QSize& resolution, QString* error)
{
    // One camera at a time: every other backend lets go of its own.
    CameraBackend* owner = nullptr;
    for (const auto& part : parts_) {
        const CameraDeviceList cameras = part->cameras();
        // A camera belongs to a part when the part lists a camera with the same id.
        const bool owns = std::any_of(cameras.cbegin(), cameras.cend(),
                                      [&](const CameraDevice& camera) { return camera.id == device.id; });
        // When two parts list the same id, the first one owns it and the later ones are cleared
        // like the rest.
        if (owns && !owner)
            owner = part.get();
        else
            part->setCamera(CameraDevice(), QSize(), error);
    }
    // Reset first so that a failed or null selection leaves no backend in the session.
    current_ = nullptr;
    if (!owner) {
        if (!device.isNull())
            *error = QStringLiteral("Camera \"%1\" is not connected").arg(device.description);
        // A null device with no owner only clears every part and succeeds; a device no part lists
        // fails with the message.
        return device.isNull();
    }
    if (!owner->setCamera(device, resolution, error))
        return false;
    current_ = owner;
    return true;
}

void CompositeCameraBackend::start()
{
    for (const auto& part : parts_)
        part->start();
}

void CompositeCameraBackend::stop()
{
    for (const auto& part : parts_)
        part->stop();
}

// Every backend draws into the same sink; only the one with a running camera has frames.
void CompositeCameraBackend::setVideoSink(QVideoSink* sink)
{
    for (const auto& part : parts_)
        part->setVideoSink(sink);
}

void CompositeCameraBackend::capture()
{
    if (current_)
        current_->capture();
    else
        emit captureFailed(QStringLiteral("No camera in the session"));
}

}  // namespace dayloom
