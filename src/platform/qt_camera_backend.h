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

// Index of the format a preview should run in: the largest resolution among the formats of at
// least kMinimumFluidFrameRate (the faster on a tie); only when there is none, the fastest of the
// slower ones (the larger on a tie). -1 for no formats. A webcam whose largest mode runs at
// 5 fps thus still previews smoothly in a smaller mode.
int preferredCameraFormat(const QList<CameraFormatCandidate>& formats);

// The sizes a camera can be chosen to run at: one entry per size reached at
// kMinimumFluidFrameRate or more, with the best rate of that size, largest area first (the wider
// on a tie). A slower size is no choice: its preview would stutter.
QList<CameraFormatCandidate> fluidResolutions(const QList<CameraFormatCandidate>& formats);

// `wanted` when it is one of the fluid sizes of `formats`; otherwise an invalid size, which
// leaves the choice to preferredCameraFormat() (a remembered size the camera no longer offers).
QSize offeredResolution(const QList<CameraFormatCandidate>& formats, const QSize& wanted);

class QtCameraBackend final : public CameraBackend {
    Q_OBJECT

public:
    explicit QtCameraBackend(QObject* parent = nullptr);
    ~QtCameraBackend() override;

    CameraDeviceList cameras() const override;
    bool setCamera(const CameraDevice& device, const QSize& resolution, QString* error) override;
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
