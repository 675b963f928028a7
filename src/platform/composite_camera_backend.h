#pragma once

// Several camera platforms seen as one: their cameras are listed together, in the order of the
// platforms, and a session runs whichever platform's camera is put into it. This is how the test
// camera joins the system's cameras instead of replacing them.
//
// A session or photo output of the composite holds one of each platform; an input belongs to the
// platform that built it and goes to that platform's session. Access counts as granted when any
// platform grants it.

#include "platform/camera_backend.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace dayloom {

class CompositeCameraBackend final : public CameraBackend {
public:
    explicit CompositeCameraBackend(std::vector<std::shared_ptr<CameraBackend>> parts);

    CameraAuthorizationStatus authorizationStatus() const override;
    void requestAccess(std::function<void(bool granted)> answer) override;
    CameraDeviceList discoverDevices(CameraDiscoveryTypes types) override;
    CameraDevicePtr defaultDevice() override;
    CameraSessionPtr createSession() override;
    CameraPhotoOutputPtr createPhotoOutput() override;
    int addDeviceObserver(CameraDeviceObserver observer) override;
    void removeDeviceObserver(int id) override;

private:
    const std::vector<std::shared_ptr<CameraBackend>> parts_;
    std::mutex observersMutex_;
    // Per composite observer id, the ids it has with each platform.
    std::map<int, std::vector<int>> observerIds_;
    int nextObserverId_ = 1;
};

}  // namespace dayloom
