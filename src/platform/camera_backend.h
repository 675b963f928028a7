#pragma once

// The camera as CameraController sees it, in Qt Multimedia's terms: the video inputs and their
// changes (QMediaDevices), one camera in a capture session that starts and stops (QCamera in a
// QMediaCaptureSession), a still capture (QImageCapture) and preview frames for a QVideoSink.
//
// The application's implementation sits on Qt Multimedia (qt_camera_backend.h); the test camera
// (test_camera_backend.h) and the tests' fake stand in for it behind the same interface. Each
// controller owns its own backend. Main thread only.

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QVideoSink;

namespace dayloom {

enum class CameraPosition { Unspecified, Back, Front };

// "unspecified", "back" or "front".
inline QString cameraPositionName(CameraPosition position)
{
    switch (position) {
    case CameraPosition::Back:
        return QStringLiteral("back");
    case CameraPosition::Front:
        return QStringLiteral("front");
    case CameraPosition::Unspecified:
        break;
    }
    return QStringLiteral("unspecified");
}

// One way a camera can run: a frame size and the fastest frame rate it reaches at that size.
struct CameraFormatCandidate {
    QSize resolution;
    float maxFrameRate = 0;

    friend bool operator==(const CameraFormatCandidate&, const CameraFormatCandidate&) = default;
};

// Frame rate from which a preview counts as fluid.
inline constexpr float kMinimumFluidFrameRate = 15;

// One video input, as a value: two entries name the same camera when their ids are equal.
struct CameraDevice {
    QString id;
    QString description;
    CameraPosition position = CameraPosition::Unspecified;
    // The resolution of the format the camera runs in once started; may be empty or degenerate.
    QSize formatSize;
    // Whether this user may open the device now (a video node without read and write rights
    // is listed but cannot be used).
    bool accessible = true;
    // The formats the camera offers, in the system's order (sizes may repeat at other rates or
    // pixel formats).
    QList<CameraFormatCandidate> formats;

    bool isNull() const { return id.isEmpty(); }
    friend bool operator==(const CameraDevice&, const CameraDevice&) = default;
};
using CameraDeviceList = QList<CameraDevice>;

class CameraBackend : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The video inputs, in the system's order.
    virtual CameraDeviceList cameras() const = 0;
    // Puts `device` into the session, replacing the camera there; it runs at once when the
    // session is started. It runs, and takes its stills, at `resolution` when it offers that size
    // at a fluid rate, else in the format the backend picks itself (an invalid size asks for
    // that). False, with the reason in *error, when the device cannot be used (gone, no rights);
    // the session then has no camera.
    virtual bool setCamera(const CameraDevice& device, const QSize& resolution, QString* error) = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
    // Where preview frames go; null detaches. Frames may be delivered on another thread.
    virtual void setVideoSink(QVideoSink* sink) = 0;
    // Takes a still of the running camera: answered once, by stillCaptured() or captureFailed().
    virtual void capture() = 0;

signals:
    // The list of cameras() changed: a camera was plugged in or out.
    void camerasChanged();
    // The still as the camera saw it (not mirrored).
    void stillCaptured(const QImage& image);
    void captureFailed(const QString& error);
    // The running camera failed (it stops).
    void errorOccurred(const QString& error);
};

// Makes the backend of one camera screen; each screen's controller owns the one it gets.
using CameraBackendFactory = std::function<std::unique_ptr<CameraBackend>()>;

}  // namespace dayloom
