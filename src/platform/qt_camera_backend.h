#pragma once

// The application's camera backend, on Qt Multimedia, as Qt's camera example has it: the video
// inputs of QMediaDevices (their changes are hot-plug), a QCamera in a QMediaCaptureSession
// started and stopped, a QImageCapture for stills and a QVideoSink for the preview.
//
// A camera runs in the format that keeps its preview fluid (preferredCameraFormat()); stills
// are taken at the camera's largest photo resolution. A device whose video node this user cannot
// open is listed as not accessible. Main thread only.

#include "platform/camera_backend.h"

#include <QCameraDevice>
#include <QList>
#include <QMediaDevices>
#include <QPointer>
#include <QSize>

#include <memory>

class QCamera;
class QImageCapture;
class QMediaCaptureSession;

namespace dayloom {

// A camera format as the format choice sees it.
struct CameraFormatCandidate {
    QSize resolution;
    float maxFrameRate = 0;
};

// Frame rate from which a preview counts as fluid.
inline constexpr float kMinimumFluidFrameRate = 15;

// Index of the format a preview should run in: the largest resolution among the formats of at
// least kMinimumFluidFrameRate (the faster on a tie); only when there is none, the fastest of the
// slower ones (the larger on a tie). -1 for no formats. A webcam whose largest mode runs at
// 5 fps thus still previews smoothly in a smaller mode.
int preferredCameraFormat(const QList<CameraFormatCandidate>& formats);

class QtCameraBackend final : public CameraBackend {
    Q_OBJECT

public:
    explicit QtCameraBackend(QObject* parent = nullptr);
    ~QtCameraBackend() override;

    CameraDeviceList cameras() const override;
    bool setCamera(const CameraDevice& device, QString* error) override;
    void start() override;
    void stop() override;
    void setVideoSink(QVideoSink* sink) override;
    void capture() override;

private:
    // Made with the first camera: without a camera (none on the system) no media pipeline is
    // built.
    void ensureSession();

    QMediaDevices devices_;
    QPointer<QVideoSink> sink_;
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QImageCapture> imageCapture_;
    std::unique_ptr<QCamera> camera_;
    bool active_ = false;
};

}  // namespace dayloom
