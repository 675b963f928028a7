#pragma once

// A synthetic camera behind the same backend interface as a real one, so the whole daily flow can
// be tried and tested on a machine without a webcam (`dayloom --test-camera[=IMAGE]`).
//
// It offers one connected front camera, "Dayloom Test Camera", with access always granted. While
// its session runs with the camera as input, a pump thread sends 30 preview frames a second to
// the session's QVideoSink: the picture (at most 1920 pixels on its long side) with a marker
// that circles and a running clock drawn on it, so the preview visibly moves. A still is the same
// picture at its full size with the marker of that moment, flipped when the photo connection
// mirrors, as a real camera's would be.

#include "platform/camera_backend.h"

#include <QImage>

#include <map>
#include <memory>
#include <mutex>

namespace dayloom {

class TestCameraDevice;

class TestCameraBackend final : public CameraBackend {
public:
    static constexpr const char* kCameraName = "Dayloom Test Camera";
    static constexpr const char* kCameraID = "dayloom-test-camera";
    static constexpr int kFramesPerSecond = 30;
    // The size of the built-in pattern.
    static constexpr QSize kPatternSize{1920, 1080};
    // Preview frames are at most this long on their long side.
    static constexpr int kMaxPreviewSide = 1920;

    // `picture` is what the camera sees; a null image gives the built-in pattern.
    explicit TestCameraBackend(const QImage& picture = QImage());
    ~TestCameraBackend() override;

    // The camera for the picture in `imagePath` (its orientation applied), or for the built-in
    // pattern when the path is empty. Null, with the reason in *error, when the file cannot be
    // read as an image.
    static std::shared_ptr<TestCameraBackend> fromImageFile(const QString& imagePath, QString* error);

    // Any thread.
    QSize stillSize() const;
    QSize previewSize() const;

    CameraAuthorizationStatus authorizationStatus() const override;
    void requestAccess(std::function<void(bool granted)> answer) override;
    CameraDeviceList discoverDevices(CameraDiscoveryTypes types) override;
    CameraDevicePtr defaultDevice() override;
    CameraSessionPtr createSession() override;
    CameraPhotoOutputPtr createPhotoOutput() override;
    // The test camera never comes or goes; observers are kept only to be removed.
    int addDeviceObserver(CameraDeviceObserver observer) override;
    void removeDeviceObserver(int id) override;

private:
    std::shared_ptr<TestCameraDevice> device_;
    std::mutex observersMutex_;
    std::map<int, CameraDeviceObserver> observers_;
    int nextObserverId_ = 1;
};

}  // namespace dayloom
