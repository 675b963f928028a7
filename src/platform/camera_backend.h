#pragma once

// The camera platform as CameraController sees it: devices, a capture session with device inputs
// and one still-photo output, authorization and device-list notifications. The shapes follow a
// capture-session model (session, inputs, outputs, a configuration block, a per-device
// configuration lock) so the controller can ask for exactly what it needs, in its order.
//
// The application's implementation sits on Qt Multimedia (qt_camera_backend.h); tests script a
// fake. Objects are shared through std::shared_ptr; two devices are "the same platform object"
// when their pointers are equal, and "the same camera" when their uniqueID()s are equal.

#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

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

// An implementation may report a value outside these four; callers treat it as unknown.
enum class CameraAuthorizationStatus { NotDetermined, Restricted, Denied, Authorized };

// The device-type lists a discovery can ask for.
enum class CameraDiscoveryTypes {
    WideAngleAndExternal,  // built-in wide-angle and external cameras
    WideAngleOnly,         // built-in wide-angle cameras alone
};

enum class CameraSessionPreset { Photo, Preset1920x1080, High };

// Continuous automatic modes of a camera.
enum class CameraAutoMode { Focus, Exposure, WhiteBalance };

enum class PhotoQualityPrioritization { Speed, Balanced, Quality };

// One capture device. Every method may be called from any thread.
class CameraDevice {
public:
    virtual ~CameraDevice() = default;

    virtual QString uniqueID() const = 0;
    virtual QString localizedName() const = 0;
    virtual CameraPosition position() const = 0;
    virtual bool isConnected() const = 0;
    virtual bool hasMediaTypeVideo() const = 0;
    virtual bool isSuspended() const = 0;
    virtual bool isInUseByAnotherApplication() const = 0;
    // Pixel size of the active format; may be empty or degenerate.
    virtual QSize activeFormatDimensions() const = 0;

    // Takes the device's configuration lock; on failure returns false and sets *error.
    virtual bool lockForConfiguration(QString* error) = 0;
    virtual void unlockForConfiguration() = 0;
    virtual bool isContinuousAutoModeSupported(CameraAutoMode mode) const = 0;
    // Only while the configuration lock is held.
    virtual void setContinuousAutoMode(CameraAutoMode mode) = 0;
};
using CameraDevicePtr = std::shared_ptr<CameraDevice>;
using CameraDeviceList = QList<CameraDevicePtr>;

// A device input: the link between one device and a session. Any thread.
class CameraDeviceInput {
public:
    virtual ~CameraDeviceInput() = default;
    virtual CameraDevicePtr device() const = 0;
};
using CameraDeviceInputPtr = std::shared_ptr<CameraDeviceInput>;

struct CameraPhotoSettings {
    bool jpegCodec = false;  // the format maps the codec key to JPEG; otherwise default settings
    bool flashOff = true;
    PhotoQualityPrioritization qualityPrioritization = PhotoQualityPrioritization::Balanced;
};

// Receives one captured photo, decoded, and already flipped when the photo connection mirrors
// (a null image when there is none), and an error text (empty when there is none). Called once
// per capture, on an arbitrary thread. Handing over pixels rather than file bytes spares every
// still an encode and a decode: the store encodes the kept photo once.
using CameraPhotoDelegate = std::function<void(const QImage& image, const QString& error)>;

// The still-photo output. Any thread, except capturePhoto(): main thread.
class CameraPhotoOutput {
public:
    virtual ~CameraPhotoOutput() = default;

    // Codec names; "jpeg" stands for JPEG.
    virtual QStringList availablePhotoCodecTypes() const = 0;
    virtual PhotoQualityPrioritization maxPhotoQualityPrioritization() const = 0;
    virtual void setMaxPhotoQualityPrioritization(PhotoQualityPrioritization value) = 0;

    // The video connection exists while the output is in a session that has a camera input.
    virtual bool hasVideoConnection() const = 0;
    virtual bool isVideoMirroringSupported() const = 0;
    virtual void setAutomaticallyAdjustsVideoMirroring(bool on) = 0;
    virtual void setVideoMirrored(bool on) = 0;

    virtual void capturePhoto(const CameraPhotoSettings& settings, CameraPhotoDelegate delegate) = 0;
};
using CameraPhotoOutputPtr = std::shared_ptr<CameraPhotoOutput>;

// The quality and mirroring settings every photo output keeps the same way; a platform output
// adds its codecs, connection and capture. Any thread.
class SettingsKeepingPhotoOutput : public CameraPhotoOutput {
public:
    PhotoQualityPrioritization maxPhotoQualityPrioritization() const override
    {
        std::lock_guard lock(settingsMutex_);
        return maxPrioritization_;
    }
    void setMaxPhotoQualityPrioritization(PhotoQualityPrioritization value) override
    {
        std::lock_guard lock(settingsMutex_);
        maxPrioritization_ = value;
    }
    bool isVideoMirroringSupported() const override { return true; }
    void setAutomaticallyAdjustsVideoMirroring(bool on) override
    {
        std::lock_guard lock(settingsMutex_);
        autoMirroring_ = on;
    }
    void setVideoMirrored(bool on) override
    {
        std::lock_guard lock(settingsMutex_);
        mirrored_ = on;
    }

protected:
    // Whether a still must be flipped by hand: mirroring asked for and not left to the platform.
    bool mirrorsStills() const
    {
        std::lock_guard lock(settingsMutex_);
        return mirrored_ && !autoMirroring_;
    }

private:
    mutable std::mutex settingsMutex_;
    PhotoQualityPrioritization maxPrioritization_ = PhotoQualityPrioritization::Balanced;
    bool autoMirroring_ = true;
    bool mirrored_ = false;
};

// The capture session. Any thread, except setVideoOutput(): main thread.
class CameraSession {
public:
    virtual ~CameraSession() = default;

    virtual bool isRunning() const = 0;
    virtual void startRunning() = 0;
    virtual void stopRunning() = 0;

    // Changes between begin and commit take effect together at the commit.
    virtual void beginConfiguration() = 0;
    virtual void commitConfiguration() = 0;

    virtual bool canSetSessionPreset(CameraSessionPreset preset) const = 0;
    virtual void setSessionPreset(CameraSessionPreset preset) = 0;

    // Builds an input for `device`; on failure returns null and sets *error.
    virtual CameraDeviceInputPtr makeDeviceInput(const CameraDevicePtr& device, QString* error) = 0;
    virtual QList<CameraDeviceInputPtr> inputs() const = 0;
    virtual bool canAddInput(const CameraDeviceInputPtr& input) const = 0;
    virtual void addInput(const CameraDeviceInputPtr& input) = 0;
    virtual void removeInput(const CameraDeviceInputPtr& input) = 0;

    virtual QList<CameraPhotoOutputPtr> outputs() const = 0;
    virtual bool canAddOutput(const CameraPhotoOutputPtr& output) const = 0;
    virtual void addOutput(const CameraPhotoOutputPtr& output) = 0;
    virtual void removeOutput(const CameraPhotoOutputPtr& output) = 0;

    // Where the live preview goes (a QVideoWidget, QVideoSink or QGraphicsVideoItem for the
    // application's backend; anything for a fake); null detaches it.
    virtual void setVideoOutput(QObject* output) = 0;
};
using CameraSessionPtr = std::shared_ptr<CameraSession>;

enum class CameraDeviceEvent { Connected, Disconnected };
using CameraDeviceObserver = std::function<void(CameraDeviceEvent event, const CameraDevicePtr& device)>;

// The camera platform. Methods may be called from any thread unless noted.
class CameraBackend {
public:
    virtual ~CameraBackend() = default;

    virtual CameraAuthorizationStatus authorizationStatus() const = 0;
    // Asks for video access; `answer(granted)` runs once, on an arbitrary thread.
    virtual void requestAccess(std::function<void(bool granted)> answer) = 0;

    virtual CameraDeviceList discoverDevices(CameraDiscoveryTypes types) = 0;
    virtual CameraDevicePtr defaultDevice() = 0;

    // Main thread.
    virtual CameraSessionPtr createSession() = 0;
    // Main thread.
    virtual CameraPhotoOutputPtr createPhotoOutput() = 0;

    // Observers run on an arbitrary thread; none runs any more once removeDeviceObserver()
    // has returned. Returns an id for removeDeviceObserver().
    virtual int addDeviceObserver(CameraDeviceObserver observer) = 0;
    virtual void removeDeviceObserver(int id) = 0;
};

}  // namespace dayloom
