#pragma once

// A scripted camera platform for CameraController's tests: authorization and its answers,
// device lists per discovery call, devices that fail to lock or to open, connect and disconnect
// events, format sizes, and delivered stills or failures. Every object records what was asked of
// it. Thread-safe: the controller calls in from its configuration queue.

#include "platform/camera_backend.h"

#include <QImage>
#include <QList>

#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace dayloom::test {

class FakeCameraDevice final : public CameraDevice {
public:
    FakeCameraDevice(QString id, QString name, CameraPosition position, QSize format = QSize(1280, 720));
    static std::shared_ptr<FakeCameraDevice> make(const QString& id, const QString& name,
                                                  CameraPosition position = CameraPosition::Front,
                                                  QSize format = QSize(1280, 720));

    // Script.
    void setConnected(bool on);
    void setHasVideo(bool on);
    void setSuspended(bool on);
    void setInUse(bool on);
    void setFormat(QSize format);
    void setLockError(const QString& error);   // non-empty: lockForConfiguration() fails with it
    void setInputError(const QString& error);  // non-empty: building an input for it fails with it

    QString inputError() const;
    int lockCount() const;
    int unlockCount() const;
    QList<CameraAutoMode> autoModesSet() const;

    QString uniqueID() const override { return id_; }
    QString localizedName() const override { return name_; }
    CameraPosition position() const override { return position_; }
    bool isConnected() const override;
    bool hasMediaTypeVideo() const override;
    bool isSuspended() const override;
    bool isInUseByAnotherApplication() const override;
    QSize activeFormatDimensions() const override;
    bool lockForConfiguration(QString* error) override;
    void unlockForConfiguration() override;
    bool isContinuousAutoModeSupported(CameraAutoMode mode) const override;
    void setContinuousAutoMode(CameraAutoMode mode) override;

private:
    const QString id_;
    const QString name_;
    const CameraPosition position_;
    mutable std::mutex mutex_;
    bool connected_ = true;
    bool hasVideo_ = true;
    bool suspended_ = false;
    bool inUse_ = false;
    QSize format_;
    QString lockError_;
    QString inputError_;
    int locks_ = 0;
    int unlocks_ = 0;
    QList<CameraAutoMode> autoModes_;
};
using FakeCameraDevicePtr = std::shared_ptr<FakeCameraDevice>;

class FakeCameraInput final : public CameraDeviceInput {
public:
    explicit FakeCameraInput(CameraDevicePtr device) : device_(std::move(device)) {}
    CameraDevicePtr device() const override { return device_; }

private:
    CameraDevicePtr device_;
};

class FakePhotoOutput;

class FakeCameraSession final : public CameraSession {
public:
    // Script: the presets the session takes (all by default) and whether it takes inputs and
    // outputs.
    void setAcceptedPresets(const QList<CameraSessionPreset>& presets);
    void setAcceptsInputs(bool on);
    void setAcceptsOutputs(bool on);

    // What was asked, in order: "begin", "commit", "preset <n>", "add input <id>",
    // "remove input <id>", "add output", "remove output", "start", "stop".
    QStringList calls() const;
    int configurationDepth() const;
    std::optional<CameraSessionPreset> preset() const;

    bool isRunning() const override;
    void startRunning() override;
    void stopRunning() override;
    void beginConfiguration() override;
    void commitConfiguration() override;
    bool canSetSessionPreset(CameraSessionPreset preset) const override;
    void setSessionPreset(CameraSessionPreset preset) override;
    CameraDeviceInputPtr makeDeviceInput(const CameraDevicePtr& device, QString* error) override;
    QList<CameraDeviceInputPtr> inputs() const override;
    bool canAddInput(const CameraDeviceInputPtr& input) const override;
    void addInput(const CameraDeviceInputPtr& input) override;
    void removeInput(const CameraDeviceInputPtr& input) override;
    QList<CameraPhotoOutputPtr> outputs() const override;
    bool canAddOutput(const CameraPhotoOutputPtr& output) const override;
    void addOutput(const CameraPhotoOutputPtr& output) override;
    void removeOutput(const CameraPhotoOutputPtr& output) override;
    void setVideoOutput(QObject* output) override;

private:
    mutable std::mutex mutex_;
    QList<CameraSessionPreset> acceptedPresets_ = {CameraSessionPreset::Photo, CameraSessionPreset::Preset1920x1080,
                                                   CameraSessionPreset::High};
    bool acceptsInputs_ = true;
    bool acceptsOutputs_ = true;
    bool running_ = false;
    int depth_ = 0;
    std::optional<CameraSessionPreset> preset_;
    QList<CameraDeviceInputPtr> inputs_;
    QList<CameraPhotoOutputPtr> outputs_;
    QStringList calls_;
};

class FakePhotoOutput final : public CameraPhotoOutput {
public:
    ~FakePhotoOutput() override;

    void setSession(FakeCameraSession* session);  // by the session when the output joins/leaves

    // Captures started and not yet answered, oldest first, with their settings.
    int pendingCaptures() const;
    QList<CameraPhotoSettings> captureSettings() const;
    bool isMirrored() const;
    bool adjustsMirroringAutomatically() const;

    // Answers the oldest pending capture from another thread, as a platform does, and returns
    // once the delegate has run: with `image` (flipped when the connection mirrors), or without
    // an image and with `error`.
    void deliverPhoto(const QImage& image);
    void failCapture(const QString& error);

    QStringList availablePhotoCodecTypes() const override;
    PhotoQualityPrioritization maxPhotoQualityPrioritization() const override;
    void setMaxPhotoQualityPrioritization(PhotoQualityPrioritization value) override;
    bool hasVideoConnection() const override;
    bool isVideoMirroringSupported() const override { return true; }
    void setAutomaticallyAdjustsVideoMirroring(bool on) override;
    void setVideoMirrored(bool on) override;
    void capturePhoto(const CameraPhotoSettings& settings, CameraPhotoDelegate delegate) override;

private:
    void answerOldest(const QImage& image, const QString& error);

    mutable std::mutex mutex_;
    FakeCameraSession* session_ = nullptr;
    PhotoQualityPrioritization maxQuality_ = PhotoQualityPrioritization::Balanced;
    bool autoMirroring_ = true;
    bool mirrored_ = false;
    QList<CameraPhotoSettings> settings_;
    std::vector<CameraPhotoDelegate> pending_;
};

class FakeCameraBackend final : public CameraBackend {
public:

    // Script.
    void setAuthorizationStatus(CameraAuthorizationStatus status);
    // Access requests wait for the test: answerAccessRequests() answers those made so far, each
    // on another thread, and returns once the answers have run.
    void answerAccessRequests(bool granted);
    int accessRequestCount() const;

    // What every discovery returns, unless a scripted per-call answer is left.
    void setDevices(const CameraDeviceList& devices);
    // The answers of the next discovery calls, one per call.
    void scriptDiscoveries(const QList<CameraDeviceList>& answers);
    void setDefaultDevice(const CameraDevicePtr& device);
    QList<CameraDiscoveryTypes> discoveryCalls() const;

    // Device notifications, delivered to the observers on another thread; returns once they ran.
    void emitConnected(const CameraDevicePtr& device);
    void emitDisconnected(const CameraDevicePtr& device);
    int observerCount() const;

    std::shared_ptr<FakeCameraSession> session() const;
    std::shared_ptr<FakePhotoOutput> photoOutput() const;

    CameraAuthorizationStatus authorizationStatus() const override;
    void requestAccess(std::function<void(bool granted)> answer) override;
    CameraDeviceList discoverDevices(CameraDiscoveryTypes types) override;
    CameraDevicePtr defaultDevice() override;
    CameraSessionPtr createSession() override;
    CameraPhotoOutputPtr createPhotoOutput() override;
    int addDeviceObserver(CameraDeviceObserver observer) override;
    void removeDeviceObserver(int id) override;

private:
    void notify(CameraDeviceEvent event, const CameraDevicePtr& device);

    mutable std::mutex mutex_;
    CameraAuthorizationStatus status_ = CameraAuthorizationStatus::Authorized;
    int accessRequests_ = 0;
    std::vector<std::function<void(bool)>> heldAnswers_;
    CameraDeviceList devices_;
    QList<CameraDeviceList> scripted_;
    CameraDevicePtr defaultDevice_;
    QList<CameraDiscoveryTypes> discoveryCalls_;
    mutable std::recursive_mutex observersMutex_;
    std::map<int, CameraDeviceObserver> observers_;
    int nextObserverId_ = 1;
    std::shared_ptr<FakeCameraSession> session_;
    std::shared_ptr<FakePhotoOutput> photoOutput_;
};

}  // namespace dayloom::test
