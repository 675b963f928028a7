#pragma once

// A scripted camera backend for the camera's tests: the cameras it lists and their changes,
// cameras that cannot be set up, and stills delivered or failed when the test says. It records
// what was asked of it in a journal that outlives it.

#include "platform/camera_backend.h"

#include <QMap>
#include <QStringList>

#include <memory>

namespace dayloom::test {

// A camera entry as a backend lists it: `format` and 640 × 480 at 30 fps, 2592 × 1944 at 5 fps.
CameraDevice fakeCamera(const QString& id, const QString& name, CameraPosition position = CameraPosition::Front,
                        QSize format = QSize(1280, 720));

class FakeCameraBackend final : public CameraBackend {
    Q_OBJECT

public:
    // Script: what cameras() answers; changeCameras() also announces the change, as hot-plug does.
    void setCameras(const CameraDeviceList& cameras) { cameras_ = cameras; }
    void changeCameras(const CameraDeviceList& cameras);
    // Non-empty: putting the camera `id` into the session fails with `error`.
    void setCameraError(const QString& id, const QString& error);

    // What was asked, in order: "camera <id>" (or "camera none"), "start", "stop", "capture".
    // Shared, so a test can read it after the backend is gone.
    const std::shared_ptr<QStringList>& journal() const { return journal_; }
    QStringList calls() const { return *journal_; }
    // The id of the camera in the session; empty for none.
    const QString& cameraID() const { return cameraID_; }
    // The resolution asked for with the last camera put into the session; invalid for automatic.
    const QSize& resolution() const { return resolution_; }
    bool isRunning() const { return running_; }
    QVideoSink* videoSink() const { return sink_; }
    int pendingCaptures() const { return pendingCaptures_; }

    // Answers the oldest pending capture: with `image` as the camera saw it, or with `error`.
    void deliverPhoto(const QImage& image);
    void failCapture(const QString& error);

    CameraDeviceList cameras() const override { return cameras_; }
    bool setCamera(const CameraDevice& device, const QSize& resolution, QString* error) override;
    void start() override;
    void stop() override;
    void setVideoSink(QVideoSink* sink) override { sink_ = sink; }
    void capture() override;

private:
    CameraDeviceList cameras_;
    QMap<QString, QString> cameraErrors_;
    std::shared_ptr<QStringList> journal_ = std::make_shared<QStringList>();
    QString cameraID_;
    QSize resolution_;
    bool running_ = false;
    QVideoSink* sink_ = nullptr;
    int pendingCaptures_ = 0;
};

// A screen's camera factory making a scripted backend that lists `devices` (read when the screen
// asks for its camera), and points `backend` at it.
CameraBackendFactory scriptedCameras(const CameraDeviceList& devices, FakeCameraBackend*& backend);

}  // namespace dayloom::test
