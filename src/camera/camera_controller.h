#pragma once

#include "platform/camera_backend.h"

#include <QImage>
#include <QMap>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class QVideoSink;

namespace dayloom {

// Drives one camera: finds the usable cameras, picks one by the preferred position, sets it up
// in its backend's session, starts and stops it, switches cameras, follows hot-plug, reports the
// preview's aspect ratio and captures one still at a time, mirrored like the preview.
//
// Main thread only: the backend answers through signals, and the controller owns the backend,
// so no answer outlives it. The published properties' setters emit on every assignment, after
// storing the value.
class CameraController : public QObject {
    Q_OBJECT

public:
    // A null image stands for "no photo".
    using CaptureCompletion = std::function<void(const QImage& image)>;

    // Null `backend`: the system's cameras (Qt Multimedia). The cameras are listed at the main
    // thread's next turn.
    explicit CameraController(std::unique_ptr<CameraBackend> backend = nullptr, QObject* parent = nullptr);
    ~CameraController() override;

    // Published.
    const CameraDeviceList& availableCameras() const { return availableCameras_; }
    void setAvailableCameras(const CameraDeviceList& cameras);
    const std::optional<CameraDevice>& currentCamera() const { return currentCamera_; }
    void setCurrentCamera(const std::optional<CameraDevice>& camera);
    double previewAspectRatio() const { return previewAspectRatio_; }
    void setPreviewAspectRatio(double ratio);

    // The position chosen when a camera has to be picked; front unless set.
    CameraPosition preferredPosition() const { return preferredPosition_; }
    void setPreferredPosition(CameraPosition position) { preferredPosition_ = position; }

    // The resolution chosen for each camera, by id; a camera without one runs in the format its
    // backend picks. A camera in the session whose resolution changes is put into it again at
    // the new one (a running session keeps running).
    const QMap<QString, QSize>& cameraResolutions() const { return cameraResolutions_; }
    void setCameraResolutions(const QMap<QString, QSize>& resolutions);
    // What `camera` is asked to run at: its chosen resolution while it offers that size at a
    // fluid rate, else an invalid size (automatic).
    QSize resolutionFor(const CameraDevice& camera) const;

    // The camera in the backend's session, if any, and whether the session runs.
    const std::optional<CameraDevice>& installedCamera() const { return installedCamera_; }
    bool isSetup() const { return installedCamera_.has_value(); }
    bool isRunning() const { return running_; }

    // Where the preview frames go (null detaches it; detach a sink before destroying it).
    void setVideoSink(QVideoSink* sink);

    void discoverCameras();
    // The completion runs before this returns, and not at all when nothing is switched.
    void switchCamera(const CameraDevice& target, std::function<void()> completion = {});
    void updatePreviewAspectRatio(const CameraDevice& device);
    // Sets up the camera if needed and starts it; with no camera yet, the first camera to arrive
    // is started.
    void startSession();
    void setupCamera();
    // The camera stays set up, so the next start resumes it without a new set-up.
    void stopSession();
    // The completion runs once, with the mirrored still or with a null image; a capture started
    // before the previous still arrived replaces the stored completion.
    void capturePhoto(CaptureCompletion completion);

    // Long side over short side of a format, a short side below 2 counting as 1; never below 1.
    static double aspectRatioForDimensions(const QSize& dimensions);

signals:
    void availableCamerasChanged();
    void currentCameraChanged();
    void previewAspectRatioChanged();
    // The camera in the session was unplugged; `replacement` is the camera that took its place
    // (null when none is left).
    void cameraDisconnected(const CameraDevice& lost, const CameraDevice& replacement);

private:
    void camerasChanged();
    void finishCapture(const QImage& image);

    std::unique_ptr<CameraBackend> backend_;
    CameraDeviceList availableCameras_;
    std::optional<CameraDevice> currentCamera_;
    double previewAspectRatio_ = 4.0 / 3.0;
    CameraPosition preferredPosition_ = CameraPosition::Front;
    QMap<QString, QSize> cameraResolutions_;
    std::optional<CameraDevice> installedCamera_;
    bool running_ = false;
    // The screen asked for the camera to run (between startSession() and stopSession()).
    bool wanted_ = false;
    CaptureCompletion captureCompletion_;
};

}  // namespace dayloom
