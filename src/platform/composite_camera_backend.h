#pragma once

// Several camera backends seen as one: their cameras are listed together, in the order of the
// backends, and the session runs whichever backend's camera is put into it. This is how the test
// camera joins the system's cameras instead of replacing them. Main thread only.

#include "platform/camera_backend.h"

#include <memory>
#include <vector>

namespace dayloom {

class CompositeCameraBackend final : public CameraBackend {
    Q_OBJECT

public:
    explicit CompositeCameraBackend(std::vector<std::unique_ptr<CameraBackend>> parts, QObject* parent = nullptr);

    CameraDeviceList cameras() const override;
    bool setCamera(const CameraDevice& device, const QSize& resolution, QString* error) override;
    void start() override;
    void stop() override;
    void setVideoSink(QVideoSink* sink) override;
    void capture() override;

private:
    const std::vector<std::unique_ptr<CameraBackend>> parts_;
    // The backend whose camera is in the session, if any.
    CameraBackend* current_ = nullptr;
};

}  // namespace dayloom
