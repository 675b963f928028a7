#pragma once

#include "camera/serial_queue.h"
#include "platform/camera_backend.h"

#include <QImage>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace dayloom {

namespace detail {
struct CameraControllerAnchor;
}

// Owns one capture session on a camera: asks for permission, finds the usable cameras, picks one
// by the preferred position, configures the session for still photos (mirrored), switches
// cameras, follows hot-plug, reports the preview's aspect ratio and captures one still at a time.
//
// Created, used and destroyed on the main thread unless a method says otherwise. All session
// configuration, starting and stopping runs on the serial queue "CameraControllerConfigQueue".
// The published properties change only on the main thread; their setters emit on every
// assignment, after storing the value.
//
// Work that outlives a call (queue blocks, permission answers, photo deliveries, device
// notifications) holds the controller weakly: once the destructor has begun it does nothing.
// The destructor waits for a queue block that is already running, drops the queued ones, stops
// the session and stops listening for device changes.
class CameraController : public QObject {
    Q_OBJECT
    Q_PROPERTY(dayloom::CameraDeviceList availableCameras READ availableCameras WRITE setAvailableCameras
                   NOTIFY availableCamerasChanged)
    Q_PROPERTY(dayloom::CameraDevicePtr currentCamera READ currentCamera WRITE setCurrentCamera
                   NOTIFY currentCameraChanged)
    Q_PROPERTY(double previewAspectRatio READ previewAspectRatio WRITE setPreviewAspectRatio
                   NOTIFY previewAspectRatioChanged)

public:
    static constexpr const char* kConfigQueueLabel = "CameraControllerConfigQueue";

    // A null image stands for "no photo".
    using CaptureCompletion = std::function<void(const QImage& image)>;

    // Uses the application's camera backend (Qt Multimedia); needs a QCoreApplication.
    explicit CameraController(QObject* parent = nullptr);
    explicit CameraController(std::shared_ptr<CameraBackend> backend, QObject* parent = nullptr);
    ~CameraController() override;

    // Published.
    CameraDeviceList availableCameras() const;
    void setAvailableCameras(const CameraDeviceList& cameras);
    CameraDevicePtr currentCamera() const;
    void setCurrentCamera(const CameraDevicePtr& camera);
    double previewAspectRatio() const { return previewAspectRatio_; }
    void setPreviewAspectRatio(double ratio);

    // The position chosen when a camera has to be picked; front unless set.
    CameraPosition preferredPosition() const { return preferredPosition_; }
    void setPreferredPosition(CameraPosition position) { preferredPosition_ = position; }

    // The one session (for the preview) and the one still-photo output; never replaced.
    const CameraSessionPtr& captureSession() const { return captureSession_; }
    const CameraPhotoOutputPtr& photoOutput() const { return photoOutput_; }

    // Any thread.
    bool isSetup() const { return isSetup_; }
    bool isConfiguring() const { return isConfiguring_; }
    CameraDeviceInputPtr deviceInput() const;

    // The configuration queue; callers may queue a block behind the controller's own work.
    SerialQueue& configQueue() { return configQueue_; }

    // Operations, in the order of the class's method table.
    void checkCameraPermission();
    // Searches on the calling thread (any); applies the result on the main thread.
    void discoverCameras();
    void registerDeviceNotifications();
    // Any thread; the work happens on the main thread.
    void deviceConnected(const CameraDevicePtr& device);
    void deviceDisconnected(const CameraDevicePtr& device);
    // The completion runs on the main thread, and not at all when nothing is switched.
    void switchCamera(const CameraDevicePtr& target, std::function<void()> completion = {});
    // Any thread; publishes on the main thread.
    void updatePreviewAspectRatio(const CameraDevicePtr& device);
    void startSession();
    // Configuration queue only.
    void setupCamera();
    void stopSession();
    // The completion runs on the main thread, once, with the image or with a null image; a
    // capture started before the previous photo arrived replaces the stored completion.
    void capturePhoto(CaptureCompletion completion);

    // Called by the backend when the still it was asked for arrives (or fails), on the thread
    // that delivers it, decoded and mirrored by the backend.
    void onStillCaptured(const QImage& image, const QString& error);

    // Long side over short side of a format, a short side below 2 counting as 1; never below 1.
    static double aspectRatioForDimensions(const QSize& dimensions);

signals:
    void availableCamerasChanged();
    void currentCameraChanged();
    void previewAspectRatioChanged();

private:
    void applyDiscoveryResult(const CameraDeviceList& usable, const CameraDeviceList& all);
    void setDeviceInput(const CameraDeviceInputPtr& input);
    void setContinuousAutoModes(const CameraDevicePtr& device);
    std::weak_ptr<detail::CameraControllerAnchor> weakSelf() const;

    std::shared_ptr<CameraBackend> backend_;
    CameraSessionPtr captureSession_;
    CameraPhotoOutputPtr photoOutput_;

    mutable std::mutex captureMutex_;
    CaptureCompletion captureCompletion_;

    std::atomic<bool> isSetup_ = false;
    std::atomic<bool> isConfiguring_ = false;
    SerialQueue configQueue_;

    mutable std::mutex inputMutex_;
    CameraDeviceInputPtr deviceInput_;

    std::atomic<CameraPosition> preferredPosition_ = CameraPosition::Front;

    // Written on the main thread only; the lock lets the queue read a consistent copy.
    mutable std::mutex publishedMutex_;
    CameraDeviceList availableCameras_;
    CameraDevicePtr currentCamera_;
    double previewAspectRatio_ = 4.0 / 3.0;

    std::optional<int> deviceObserverId_;
    std::shared_ptr<detail::CameraControllerAnchor> anchor_;
};

}  // namespace dayloom
