#pragma once

// The application's camera backend, on Qt Multimedia.
//
// How the capture-session model maps onto Qt:
// - a device is a QCameraDevice, identified by its id(); the same id always gives the same
//   device object, so identity survives rediscovery;
// - both discovery type lists give all video inputs Qt reports; the default device is Qt's
//   default video input;
// - usable: connected (still in Qt's list), video, never suspended, and not in use — a device
//   whose node cannot be opened, or whose camera reported an error, counts as in use;
// - authorization: Linux has no permission prompt. Authorized, unless video device nodes exist
//   and none can be opened for lack of rights (denied);
// - a device input is a QCamera for the device, created when the input joins the session; the
//   session is a QMediaCaptureSession, the photo output a QImageCapture;
// - presets pick the camera format, always keeping the preview fluid (preferredCameraFormat()):
//   1920x1080 = a 1920 × 1080 format of at least 15 fps where there is one, Photo and High =
//   the largest fluid format; Photo also asks for the largest still resolution;
// - continuous auto focus, exposure and white balance are applied where the QCamera supports
//   them;
// - hot-plug = changes of QMediaDevices::videoInputs(), seen as connected and disconnected
//   devices;
// - a mirrored photo connection flips the captured still horizontally before it is encoded.
//
// Qt's multimedia objects live on the main thread. Session calls made on other threads change
// the session's state at once and reach the Qt objects in order on the main thread, so no
// thread ever waits for the main thread. Sessions, photo outputs and the backend are destroyed
// on the main thread whichever thread releases them last.

#include "platform/camera_backend.h"

#include <QByteArray>
#include <QList>
#include <QSize>
#include <QObject>

#include <map>
#include <memory>
#include <mutex>

class QMediaDevices;

namespace dayloom {

class QtCameraDevice;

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

class QtCameraBackend final : public QObject, public CameraBackend {
    Q_OBJECT

public:
    // Main thread, with a QCoreApplication. Returns null, with the reason in *error, when the
    // camera platform cannot start.
    static std::shared_ptr<QtCameraBackend> create(QString* error = nullptr);
    ~QtCameraBackend() override;

    CameraAuthorizationStatus authorizationStatus() const override;
    void requestAccess(std::function<void(bool granted)> answer) override;
    CameraDeviceList discoverDevices(CameraDiscoveryTypes types) override;
    CameraDevicePtr defaultDevice() override;
    CameraSessionPtr createSession() override;
    CameraPhotoOutputPtr createPhotoOutput() override;
    int addDeviceObserver(CameraDeviceObserver observer) override;
    void removeDeviceObserver(int id) override;

    // How many Qt multimedia objects (capture sessions, cameras, image captures) made by any
    // backend are alive; they must all be gone once their sessions and outputs are.
    static int liveMediaObjectCount();

private:
    QtCameraBackend();
    // Main thread: takes Qt's current list and reports what came and went.
    void refreshDevices();

    QMediaDevices* mediaDevices_ = nullptr;

    mutable std::mutex devicesMutex_;
    std::map<QByteArray, std::shared_ptr<QtCameraDevice>> knownDevices_;
    CameraDeviceList devices_;
    CameraDevicePtr defaultDevice_;

    std::recursive_mutex observersMutex_;
    std::map<int, CameraDeviceObserver> observers_;
    int nextObserverId_ = 1;
};

}  // namespace dayloom
