#include "fake_camera_backend.h"


namespace dayloom::test {

FakeCameraDevice::FakeCameraDevice(QString id, QString name, CameraPosition position, QSize format)
    : id_(std::move(id)), name_(std::move(name)), position_(position), format_(format)
{
}

FakeCameraDevicePtr FakeCameraDevice::make(const QString& id, const QString& name, CameraPosition position,
                                           QSize format)
{
    return std::make_shared<FakeCameraDevice>(id, name, position, format);
}

void FakeCameraDevice::setConnected(bool on)
{
    std::lock_guard lock(mutex_);
    connected_ = on;
}

void FakeCameraDevice::setHasVideo(bool on)
{
    std::lock_guard lock(mutex_);
    hasVideo_ = on;
}

void FakeCameraDevice::setSuspended(bool on)
{
    std::lock_guard lock(mutex_);
    suspended_ = on;
}

void FakeCameraDevice::setInUse(bool on)
{
    std::lock_guard lock(mutex_);
    inUse_ = on;
}

void FakeCameraDevice::setFormat(QSize format)
{
    std::lock_guard lock(mutex_);
    format_ = format;
}

void FakeCameraDevice::setLockError(const QString& error)
{
    std::lock_guard lock(mutex_);
    lockError_ = error;
}

void FakeCameraDevice::setInputError(const QString& error)
{
    std::lock_guard lock(mutex_);
    inputError_ = error;
}

QString FakeCameraDevice::inputError() const
{
    std::lock_guard lock(mutex_);
    return inputError_;
}

int FakeCameraDevice::lockCount() const
{
    std::lock_guard lock(mutex_);
    return locks_;
}

int FakeCameraDevice::unlockCount() const
{
    std::lock_guard lock(mutex_);
    return unlocks_;
}

QList<CameraAutoMode> FakeCameraDevice::autoModesSet() const
{
    std::lock_guard lock(mutex_);
    return autoModes_;
}

bool FakeCameraDevice::isConnected() const
{
    std::lock_guard lock(mutex_);
    return connected_;
}

bool FakeCameraDevice::hasMediaTypeVideo() const
{
    std::lock_guard lock(mutex_);
    return hasVideo_;
}

bool FakeCameraDevice::isSuspended() const
{
    std::lock_guard lock(mutex_);
    return suspended_;
}

bool FakeCameraDevice::isInUseByAnotherApplication() const
{
    std::lock_guard lock(mutex_);
    return inUse_;
}

QSize FakeCameraDevice::activeFormatDimensions() const
{
    std::lock_guard lock(mutex_);
    return format_;
}

bool FakeCameraDevice::lockForConfiguration(QString* error)
{
    std::lock_guard lock(mutex_);
    if (!lockError_.isEmpty()) {
        *error = lockError_;
        return false;
    }
    ++locks_;
    return true;
}

void FakeCameraDevice::unlockForConfiguration()
{
    std::lock_guard lock(mutex_);
    ++unlocks_;
}

bool FakeCameraDevice::isContinuousAutoModeSupported(CameraAutoMode) const
{
    return true;
}

void FakeCameraDevice::setContinuousAutoMode(CameraAutoMode mode)
{
    std::lock_guard lock(mutex_);
    autoModes_ << mode;
}

void FakeCameraSession::setAcceptedPresets(const QList<CameraSessionPreset>& presets)
{
    std::lock_guard lock(mutex_);
    acceptedPresets_ = presets;
}

void FakeCameraSession::setAcceptsInputs(bool on)
{
    std::lock_guard lock(mutex_);
    acceptsInputs_ = on;
}

void FakeCameraSession::setAcceptsOutputs(bool on)
{
    std::lock_guard lock(mutex_);
    acceptsOutputs_ = on;
}

QStringList FakeCameraSession::calls() const
{
    std::lock_guard lock(mutex_);
    return calls_;
}

int FakeCameraSession::configurationDepth() const
{
    std::lock_guard lock(mutex_);
    return depth_;
}

std::optional<CameraSessionPreset> FakeCameraSession::preset() const
{
    std::lock_guard lock(mutex_);
    return preset_;
}

bool FakeCameraSession::isRunning() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

void FakeCameraSession::startRunning()
{
    std::lock_guard lock(mutex_);
    running_ = true;
    calls_ << QStringLiteral("start");
}

void FakeCameraSession::stopRunning()
{
    std::lock_guard lock(mutex_);
    running_ = false;
    calls_ << QStringLiteral("stop");
}

void FakeCameraSession::beginConfiguration()
{
    std::lock_guard lock(mutex_);
    ++depth_;
    calls_ << QStringLiteral("begin");
}

void FakeCameraSession::commitConfiguration()
{
    std::lock_guard lock(mutex_);
    --depth_;
    calls_ << QStringLiteral("commit");
}

bool FakeCameraSession::canSetSessionPreset(CameraSessionPreset preset) const
{
    std::lock_guard lock(mutex_);
    return acceptedPresets_.contains(preset);
}

void FakeCameraSession::setSessionPreset(CameraSessionPreset preset)
{
    std::lock_guard lock(mutex_);
    preset_ = preset;
    calls_ << QStringLiteral("preset %1").arg(int(preset));
}

CameraDeviceInputPtr FakeCameraSession::makeDeviceInput(const CameraDevicePtr& device, QString* error)
{
    // Like a real platform, it builds inputs for its own devices only.
    const auto fake = std::dynamic_pointer_cast<FakeCameraDevice>(device);
    if (!fake) {
        *error = QStringLiteral("Not a camera of this platform");
        return nullptr;
    }
    if (!fake->inputError().isEmpty()) {
        *error = fake->inputError();
        return nullptr;
    }
    return std::make_shared<FakeCameraInput>(device);
}

QList<CameraDeviceInputPtr> FakeCameraSession::inputs() const
{
    std::lock_guard lock(mutex_);
    return inputs_;
}

bool FakeCameraSession::canAddInput(const CameraDeviceInputPtr& input) const
{
    std::lock_guard lock(mutex_);
    return acceptsInputs_ && input && !inputs_.contains(input);
}

void FakeCameraSession::addInput(const CameraDeviceInputPtr& input)
{
    std::lock_guard lock(mutex_);
    inputs_ << input;
    calls_ << QStringLiteral("add input ") + input->device()->uniqueID();
}

void FakeCameraSession::removeInput(const CameraDeviceInputPtr& input)
{
    std::lock_guard lock(mutex_);
    if (inputs_.removeOne(input))
        calls_ << QStringLiteral("remove input ") + input->device()->uniqueID();
}

QList<CameraPhotoOutputPtr> FakeCameraSession::outputs() const
{
    std::lock_guard lock(mutex_);
    return outputs_;
}

bool FakeCameraSession::canAddOutput(const CameraPhotoOutputPtr& output) const
{
    std::lock_guard lock(mutex_);
    return acceptsOutputs_ && output && !outputs_.contains(output);
}

void FakeCameraSession::addOutput(const CameraPhotoOutputPtr& output)
{
    {
        std::lock_guard lock(mutex_);
        outputs_ << output;
        calls_ << QStringLiteral("add output");
    }
    if (const auto fake = std::dynamic_pointer_cast<FakePhotoOutput>(output))
        fake->setSession(this);
}

void FakeCameraSession::removeOutput(const CameraPhotoOutputPtr& output)
{
    {
        std::lock_guard lock(mutex_);
        if (!outputs_.removeOne(output))
            return;
        calls_ << QStringLiteral("remove output");
    }
    if (const auto fake = std::dynamic_pointer_cast<FakePhotoOutput>(output))
        fake->setSession(nullptr);
}

void FakeCameraSession::setVideoOutput(QObject*) {}

FakePhotoOutput::~FakePhotoOutput() = default;

void FakePhotoOutput::setSession(FakeCameraSession* session)
{
    std::lock_guard lock(mutex_);
    session_ = session;
}

int FakePhotoOutput::pendingCaptures() const
{
    std::lock_guard lock(mutex_);
    return int(pending_.size());
}

QList<CameraPhotoSettings> FakePhotoOutput::captureSettings() const
{
    std::lock_guard lock(mutex_);
    return settings_;
}

bool FakePhotoOutput::isMirrored() const
{
    std::lock_guard lock(mutex_);
    return mirrored_;
}

bool FakePhotoOutput::adjustsMirroringAutomatically() const
{
    std::lock_guard lock(mutex_);
    return autoMirroring_;
}

void FakePhotoOutput::deliverPhoto(const QImage& image)
{
    bool mirror;
    {
        std::lock_guard lock(mutex_);
        mirror = mirrored_ && !autoMirroring_;
    }
    answerOldest(mirror ? image.mirrored(true, false) : image, {});
}

void FakePhotoOutput::failCapture(const QString& error)
{
    answerOldest({}, error);
}

void FakePhotoOutput::answerOldest(const QImage& image, const QString& error)
{
    CameraPhotoDelegate delegate;
    {
        std::lock_guard lock(mutex_);
        if (pending_.empty())
            return;
        delegate = std::move(pending_.front());
        pending_.erase(pending_.begin());
    }
    std::thread platform([&] { delegate(image, error); });
    platform.join();
}

QStringList FakePhotoOutput::availablePhotoCodecTypes() const
{
    return {QStringLiteral("hevc"), QStringLiteral("jpeg")};
}

PhotoQualityPrioritization FakePhotoOutput::maxPhotoQualityPrioritization() const
{
    std::lock_guard lock(mutex_);
    return maxQuality_;
}

void FakePhotoOutput::setMaxPhotoQualityPrioritization(PhotoQualityPrioritization value)
{
    std::lock_guard lock(mutex_);
    maxQuality_ = value;
}

bool FakePhotoOutput::hasVideoConnection() const
{
    FakeCameraSession* session;
    {
        std::lock_guard lock(mutex_);
        session = session_;
    }
    return session && !session->inputs().isEmpty();
}

void FakePhotoOutput::setAutomaticallyAdjustsVideoMirroring(bool on)
{
    std::lock_guard lock(mutex_);
    autoMirroring_ = on;
}

void FakePhotoOutput::setVideoMirrored(bool on)
{
    std::lock_guard lock(mutex_);
    mirrored_ = on;
}

void FakePhotoOutput::capturePhoto(const CameraPhotoSettings& settings, CameraPhotoDelegate delegate)
{
    std::lock_guard lock(mutex_);
    settings_ << settings;
    pending_.push_back(std::move(delegate));
}

void FakeCameraBackend::setAuthorizationStatus(CameraAuthorizationStatus status)
{
    std::lock_guard lock(mutex_);
    status_ = status;
}

void FakeCameraBackend::answerAccessRequests(bool granted)
{
    std::vector<std::function<void(bool)>> held;
    {
        std::lock_guard lock(mutex_);
        held.swap(heldAnswers_);
    }
    for (auto& answer : held) {
        std::thread platform([&] { answer(granted); });
        platform.join();
    }
}

int FakeCameraBackend::accessRequestCount() const
{
    std::lock_guard lock(mutex_);
    return accessRequests_;
}

void FakeCameraBackend::setDevices(const CameraDeviceList& devices)
{
    std::lock_guard lock(mutex_);
    devices_ = devices;
}

void FakeCameraBackend::scriptDiscoveries(const QList<CameraDeviceList>& answers)
{
    std::lock_guard lock(mutex_);
    scripted_ = answers;
}

void FakeCameraBackend::setDefaultDevice(const CameraDevicePtr& device)
{
    std::lock_guard lock(mutex_);
    defaultDevice_ = device;
}

QList<CameraDiscoveryTypes> FakeCameraBackend::discoveryCalls() const
{
    std::lock_guard lock(mutex_);
    return discoveryCalls_;
}

void FakeCameraBackend::emitConnected(const CameraDevicePtr& device)
{
    notify(CameraDeviceEvent::Connected, device);
}

void FakeCameraBackend::emitDisconnected(const CameraDevicePtr& device)
{
    notify(CameraDeviceEvent::Disconnected, device);
}

void FakeCameraBackend::notify(CameraDeviceEvent event, const CameraDevicePtr& device)
{
    std::thread platform([&] {
        std::lock_guard lock(observersMutex_);
        for (const auto& [id, observer] : observers_)
            observer(event, device);
    });
    platform.join();
}

int FakeCameraBackend::observerCount() const
{
    std::lock_guard lock(observersMutex_);
    return int(observers_.size());
}

std::shared_ptr<FakeCameraSession> FakeCameraBackend::session() const
{
    std::lock_guard lock(mutex_);
    return session_;
}

std::shared_ptr<FakePhotoOutput> FakeCameraBackend::photoOutput() const
{
    std::lock_guard lock(mutex_);
    return photoOutput_;
}

CameraAuthorizationStatus FakeCameraBackend::authorizationStatus() const
{
    std::lock_guard lock(mutex_);
    return status_;
}

void FakeCameraBackend::requestAccess(std::function<void(bool granted)> answer)
{
    std::lock_guard lock(mutex_);
    ++accessRequests_;
    heldAnswers_.push_back(std::move(answer));
}

CameraDeviceList FakeCameraBackend::discoverDevices(CameraDiscoveryTypes types)
{
    std::lock_guard lock(mutex_);
    discoveryCalls_ << types;
    if (!scripted_.isEmpty())
        return scripted_.takeFirst();
    return devices_;
}

CameraDevicePtr FakeCameraBackend::defaultDevice()
{
    std::lock_guard lock(mutex_);
    return defaultDevice_;
}

CameraSessionPtr FakeCameraBackend::createSession()
{
    std::lock_guard lock(mutex_);
    session_ = std::make_shared<FakeCameraSession>();
    return session_;
}

CameraPhotoOutputPtr FakeCameraBackend::createPhotoOutput()
{
    std::lock_guard lock(mutex_);
    photoOutput_ = std::make_shared<FakePhotoOutput>();
    return photoOutput_;
}

int FakeCameraBackend::addDeviceObserver(CameraDeviceObserver observer)
{
    std::lock_guard lock(observersMutex_);
    const int id = nextObserverId_++;
    observers_[id] = std::move(observer);
    return id;
}

void FakeCameraBackend::removeDeviceObserver(int id)
{
    std::lock_guard lock(observersMutex_);
    observers_.erase(id);
}

}  // namespace dayloom::test
