#include "platform/qt_camera_backend.h"

#include <QCamera>
#include <QCameraDevice>
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>

#include <fcntl.h>
#include <unistd.h>

namespace dayloom {

namespace {

bool onMainThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

std::atomic<int> liveMediaObjects{0};

// Counts a Qt multimedia object the backend made until it is destroyed.
template <typename T>
std::unique_ptr<T> makeCounted()
{
    auto object = std::make_unique<T>();
    ++liveMediaObjects;
    QObject::connect(object.get(), &QObject::destroyed, [] { --liveMediaObjects; });
    return object;
}

// Sessions and outputs own Qt objects that live on the main thread and signal there. Whoever
// lets go of the last reference, on whatever thread, the object is destroyed on the main thread,
// between two signal deliveries, so a connection's context (a Qt object the target owns) dies
// together with the target and no signal reaches a destroyed target.
template <typename T>
void deleteOnMainThread(T* object)
{
    if (onMainThread() || !QCoreApplication::instance()) {
        delete object;
        return;
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), [object] { delete object; }, Qt::QueuedConnection);
}

// 0 when the video node behind `id` opens (or `id` names no node), else the errno of the attempt.
// Opening a V4L2 node does not start streaming, so probing disturbs no one.
int probeDeviceNode(const QByteArray& id)
{
    if (!id.startsWith("/dev/"))
        return 0;
    const int fd = ::open(id.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

qint64 area(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

CameraFormatCandidate candidate(const QCameraFormat& format)
{
    return {format.resolution(), format.maxFrameRate()};
}

// The format a preview runs best in among `formats` (all of them, or those of `onlySize`).
QCameraFormat fluidFormat(const QList<QCameraFormat>& formats, const QSize& onlySize = {})
{
    QList<QCameraFormat> pool;
    QList<CameraFormatCandidate> candidates;
    for (const QCameraFormat& format : formats) {
        if (onlySize.isValid() && format.resolution() != onlySize)
            continue;
        pool.append(format);
        candidates.append(candidate(format));
    }
    const int chosen = preferredCameraFormat(candidates);
    return chosen < 0 ? QCameraFormat() : pool[chosen];
}

}  // namespace

int preferredCameraFormat(const QList<CameraFormatCandidate>& formats)
{
    int best = -1;
    const auto fluid = [](const CameraFormatCandidate& format) {
        return format.maxFrameRate >= kMinimumFluidFrameRate;
    };
    for (int index = 0; index < formats.size(); ++index) {
        if (best < 0) {
            best = index;
            continue;
        }
        const CameraFormatCandidate& format = formats[index];
        const CameraFormatCandidate& leader = formats[best];
        if (fluid(format) != fluid(leader)) {
            if (fluid(format))
                best = index;
            continue;
        }
        // Among fluid formats the largest wins, then the faster; when none is fluid, the fastest
        // wins, then the larger, so the preview stays as smooth as the camera allows.
        const qint64 a = area(format.resolution);
        const qint64 b = area(leader.resolution);
        const bool better = fluid(format) ? (a > b || (a == b && format.maxFrameRate > leader.maxFrameRate))
                                          : (format.maxFrameRate > leader.maxFrameRate
                                             || (format.maxFrameRate == leader.maxFrameRate && a > b));
        if (better)
            best = index;
    }
    return best;
}

class QtCameraDevice final : public CameraDevice {
public:
    explicit QtCameraDevice(const QCameraDevice& device) : device_(device) {}

    // Main thread: the device is (still) in Qt's list, or has left it.
    void update(const QCameraDevice& device, bool connected)
    {
        std::lock_guard lock(mutex_);
        if (!device.isNull())
            device_ = device;
        connected_ = connected;
        // A failure to open is only trusted until the device list changes again.
        openFailed_ = false;
    }
    QCameraDevice qtDevice() const
    {
        std::lock_guard lock(mutex_);
        return device_;
    }
    void setOpenFailed()
    {
        std::lock_guard lock(mutex_);
        openFailed_ = true;
    }
    void setActiveFormat(const QSize& size)
    {
        std::lock_guard lock(mutex_);
        activeFormat_ = size;
    }
    bool isAutoModeRequested(CameraAutoMode mode) const
    {
        std::lock_guard lock(mutex_);
        return requestedModes_[int(mode)];
    }
    bool offersPreset(CameraSessionPreset preset) const
    {
        const QCameraDevice device = qtDevice();
        switch (preset) {
        case CameraSessionPreset::Photo:
            return !device.photoResolutions().isEmpty();
        case CameraSessionPreset::Preset1920x1080:
            return !fluidFormat(device.videoFormats(), QSize(1920, 1080)).isNull();
        case CameraSessionPreset::High:
            return !device.videoFormats().isEmpty();
        }
        return false;
    }
    // The format for `preset`: a fluid 1920 × 1080 format for that preset, otherwise the format
    // the preview runs best in (see preferredCameraFormat()).
    QCameraFormat formatForPreset(CameraSessionPreset preset) const
    {
        const QList<QCameraFormat> formats = qtDevice().videoFormats();
        if (preset == CameraSessionPreset::Preset1920x1080) {
            const QCameraFormat hd = fluidFormat(formats, QSize(1920, 1080));
            if (!hd.isNull() && hd.maxFrameRate() >= kMinimumFluidFrameRate)
                return hd;
        }
        return fluidFormat(formats);
    }
    QSize largestPhotoResolution() const
    {
        QSize best;
        for (const QSize& size : qtDevice().photoResolutions()) {
            if (area(size) > area(best))
                best = size;
        }
        return best;
    }

    QString uniqueID() const override { return QString::fromUtf8(qtDevice().id()); }
    QString localizedName() const override { return qtDevice().description(); }
    CameraPosition position() const override
    {
        switch (qtDevice().position()) {
        case QCameraDevice::FrontFace:
            return CameraPosition::Front;
        case QCameraDevice::BackFace:
            return CameraPosition::Back;
        case QCameraDevice::UnspecifiedPosition:
            break;
        }
        return CameraPosition::Unspecified;
    }
    bool isConnected() const override
    {
        std::lock_guard lock(mutex_);
        return connected_;
    }
    bool hasMediaTypeVideo() const override { return true; }
    bool isSuspended() const override { return false; }
    bool isInUseByAnotherApplication() const override
    {
        {
            std::lock_guard lock(mutex_);
            if (openFailed_)
                return true;
        }
        return probeDeviceNode(qtDevice().id()) != 0;
    }
    QSize activeFormatDimensions() const override
    {
        {
            std::lock_guard lock(mutex_);
            if (activeFormat_.isValid())
                return activeFormat_;
        }
        return formatForPreset(CameraSessionPreset::Photo).resolution();
    }

    bool lockForConfiguration(QString* error) override
    {
        if (!isConnected()) {
            *error = QStringLiteral("Camera \"%1\" is not connected").arg(localizedName());
            return false;
        }
        if (const int failure = probeDeviceNode(qtDevice().id())) {
            *error = QStringLiteral("Cannot open %1: %2")
                         .arg(QString::fromUtf8(qtDevice().id()), QString::fromLocal8Bit(std::strerror(failure)));
            return false;
        }
        return true;
    }
    void unlockForConfiguration() override {}
    // Whether Qt supports a mode is known only once a QCamera exists for the device; the request
    // is recorded here and applied by the session where the camera supports it.
    bool isContinuousAutoModeSupported(CameraAutoMode) const override { return true; }
    void setContinuousAutoMode(CameraAutoMode mode) override
    {
        std::lock_guard lock(mutex_);
        requestedModes_[int(mode)] = true;
    }

private:
    mutable std::mutex mutex_;
    QCameraDevice device_;
    bool connected_ = true;
    bool openFailed_ = false;
    QSize activeFormat_;
    bool requestedModes_[3] = {false, false, false};
};

class QtDeviceInput final : public CameraDeviceInput {
public:
    explicit QtDeviceInput(std::shared_ptr<QtCameraDevice> device) : device_(std::move(device)) {}
    CameraDevicePtr device() const override { return device_; }
    const std::shared_ptr<QtCameraDevice>& qtDevice() const { return device_; }

private:
    std::shared_ptr<QtCameraDevice> device_;
};

class QtCameraSession;

class QtPhotoOutput final : public SettingsKeepingPhotoOutput {
public:
    // Main thread (see deleteOnMainThread()).
    ~QtPhotoOutput() override = default;

    // Main thread. The capture object is the context of its connections: it is owned here and
    // dies with this output, so its signals never reach a destroyed output.
    QImageCapture* imageCapture()
    {
        if (!capture_) {
            capture_ = makeCounted<QImageCapture>();
            QObject::connect(capture_.get(), &QImageCapture::imageCaptured, capture_.get(),
                             [this](int id, const QImage& image) { deliverImage(id, image); });
            QObject::connect(capture_.get(), &QImageCapture::errorOccurred, capture_.get(),
                             [this](int id, QImageCapture::Error, const QString& text) { deliverError(id, text); });
        }
        return capture_.get();
    }
    void setSession(std::weak_ptr<QtCameraSession> session)
    {
        std::lock_guard lock(mutex_);
        session_ = std::move(session);
    }

    QStringList availablePhotoCodecTypes() const override
    {
        QStringList codecs;
        for (const QImageCapture::FileFormat format : QImageCapture::supportedFormats())
            codecs << QImageCapture::fileFormatName(format).toLower();
        return codecs;
    }
    bool hasVideoConnection() const override;
    void capturePhoto(const CameraPhotoSettings& settings, CameraPhotoDelegate delegate) override;

private:
    static void deliverLater(CameraPhotoDelegate delegate, const QString& error)
    {
        QThreadPool::globalInstance()->start([delegate = std::move(delegate), error] { delegate({}, error); });
    }
    CameraPhotoDelegate takeDelegate(int id)
    {
        std::lock_guard lock(mutex_);
        const auto found = pending_.find(id);
        if (found == pending_.end())
            return {};
        CameraPhotoDelegate delegate = std::move(found->second);
        pending_.erase(found);
        return delegate;
    }
    // Qt hands over the still decoded; it is flipped here when the connection mirrors and passed
    // on as pixels, never re-encoded (the store encodes the kept photo once).
    void deliverImage(int id, const QImage& image)
    {
        CameraPhotoDelegate delegate = takeDelegate(id);
        if (!delegate)
            return;
        const bool mirror = mirrorsStills();
        // Flipping a full-size still takes a while; keep it off the main thread.
        QThreadPool::globalInstance()->start([delegate = std::move(delegate), image, mirror] {
            if (image.isNull()) {
                delegate({}, QStringLiteral("The camera delivered no image"));
                return;
            }
            delegate(mirror ? image.mirrored(true, false) : image, {});
        });
    }
    void deliverError(int id, const QString& text)
    {
        if (CameraPhotoDelegate delegate = takeDelegate(id))
            delegate({}, text);
    }

    mutable std::mutex mutex_;
    std::weak_ptr<QtCameraSession> session_;
    std::map<int, CameraPhotoDelegate> pending_;
    std::unique_ptr<QImageCapture> capture_;
};

class QtCameraSession final : public CameraSession, public std::enable_shared_from_this<QtCameraSession> {
public:
    QtCameraSession() = default;
    // Main thread (see deleteOnMainThread()).
    ~QtCameraSession() override
    {
        if (session_) {
            session_->setCamera(nullptr);
            session_->setImageCapture(nullptr);
        }
        camera_.reset();
        session_.reset();
    }

    // Main thread.
    QCamera* camera() const { return camera_.get(); }

    bool isRunning() const override
    {
        std::lock_guard lock(mutex_);
        return running_;
    }
    void startRunning() override
    {
        {
            std::lock_guard lock(mutex_);
            running_ = true;
        }
        enqueue([this] {
            if (camera_)
                camera_->start();
        });
    }
    void stopRunning() override
    {
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        enqueue([this] {
            if (camera_)
                camera_->stop();
        });
    }
    void beginConfiguration() override
    {
        std::lock_guard lock(mutex_);
        ++configurationDepth_;
    }
    void commitConfiguration() override
    {
        {
            std::lock_guard lock(mutex_);
            if (configurationDepth_ > 0)
                --configurationDepth_;
            if (configurationDepth_ > 0)
                return;
        }
        flush();
    }
    bool canSetSessionPreset(CameraSessionPreset preset) const override
    {
        std::lock_guard lock(mutex_);
        // Without an input any preset is taken; the format is chosen, with its fallbacks, when
        // a camera joins.
        return inputs_.isEmpty() || inputs_.first()->qtDevice()->offersPreset(preset);
    }
    void setSessionPreset(CameraSessionPreset preset) override
    {
        {
            std::lock_guard lock(mutex_);
            preset_ = preset;
        }
        enqueue([this] { applyPreset(); });
    }

    CameraDeviceInputPtr makeDeviceInput(const CameraDevicePtr& device, QString* error) override
    {
        auto qtDevice = std::dynamic_pointer_cast<QtCameraDevice>(device);
        if (!qtDevice) {
            *error = QStringLiteral("The device is not a camera of this system");
            return nullptr;
        }
        if (!qtDevice->isConnected()) {
            *error = QStringLiteral("Camera \"%1\" is not connected").arg(qtDevice->localizedName());
            return nullptr;
        }
        return std::make_shared<QtDeviceInput>(std::move(qtDevice));
    }
    QList<CameraDeviceInputPtr> inputs() const override
    {
        std::lock_guard lock(mutex_);
        return {inputs_.cbegin(), inputs_.cend()};
    }
    bool canAddInput(const CameraDeviceInputPtr& input) const override
    {
        // A Qt capture session holds one camera.
        std::lock_guard lock(mutex_);
        return std::dynamic_pointer_cast<QtDeviceInput>(input) && inputs_.isEmpty();
    }
    void addInput(const CameraDeviceInputPtr& input) override
    {
        auto qtInput = std::dynamic_pointer_cast<QtDeviceInput>(input);
        if (!qtInput)
            return;
        {
            std::lock_guard lock(mutex_);
            inputs_.append(qtInput);
        }
        enqueue([this, qtInput] { installCamera(qtInput); });
    }
    void removeInput(const CameraDeviceInputPtr& input) override
    {
        auto qtInput = std::dynamic_pointer_cast<QtDeviceInput>(input);
        {
            std::lock_guard lock(mutex_);
            if (!inputs_.removeOne(qtInput))
                return;
        }
        enqueue([this, qtInput] {
            if (installed_ == qtInput)
                uninstallCamera();
        });
    }
    QList<CameraPhotoOutputPtr> outputs() const override
    {
        std::lock_guard lock(mutex_);
        return {outputs_.cbegin(), outputs_.cend()};
    }
    bool canAddOutput(const CameraPhotoOutputPtr& output) const override
    {
        auto qtOutput = std::dynamic_pointer_cast<QtPhotoOutput>(output);
        std::lock_guard lock(mutex_);
        return qtOutput && outputs_.isEmpty();
    }
    void addOutput(const CameraPhotoOutputPtr& output) override
    {
        auto qtOutput = std::dynamic_pointer_cast<QtPhotoOutput>(output);
        if (!qtOutput)
            return;
        {
            std::lock_guard lock(mutex_);
            outputs_.append(qtOutput);
        }
        qtOutput->setSession(weak_from_this());
        enqueue([this, qtOutput] {
            mediaSession()->setImageCapture(qtOutput->imageCapture());
            applyPreset();
        });
    }
    void removeOutput(const CameraPhotoOutputPtr& output) override
    {
        auto qtOutput = std::dynamic_pointer_cast<QtPhotoOutput>(output);
        {
            std::lock_guard lock(mutex_);
            if (!outputs_.removeOne(qtOutput))
                return;
        }
        qtOutput->setSession({});
        enqueue([this, qtOutput] {
            if (session_ && session_->imageCapture() == qtOutput->imageCapture())
                session_->setImageCapture(nullptr);
        });
    }
    void setVideoOutput(QObject* output) override { mediaSession()->setVideoOutput(output); }

private:
    // Main thread. Made on first use: a session that never gets a camera (no camera on the
    // system) then never builds a media pipeline.
    QMediaCaptureSession* mediaSession()
    {
        if (!session_)
            session_ = makeCounted<QMediaCaptureSession>();
        return session_.get();
    }

    // Records a change for the Qt objects. Changes reach them in the order they were made: at
    // once on the main thread, otherwise at the main thread's next turn; inside a configuration
    // block, at its commit.
    void enqueue(std::function<void()> change)
    {
        {
            std::lock_guard lock(mutex_);
            pending_.push_back(std::move(change));
            if (configurationDepth_ > 0)
                return;
        }
        flush();
    }
    void flush()
    {
        if (onMainThread()) {
            drain();
            return;
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = weak_from_this()] {
                if (const auto self = weak.lock())
                    self->drain();
            },
            Qt::QueuedConnection);
    }
    // Main thread.
    void drain()
    {
        for (;;) {
            std::function<void()> change;
            {
                std::lock_guard lock(mutex_);
                if (pending_.empty() || configurationDepth_ > 0)
                    return;
                change = std::move(pending_.front());
                pending_.pop_front();
            }
            change();
        }
    }
    // Main thread.
    void installCamera(const std::shared_ptr<QtDeviceInput>& input)
    {
        uninstallCamera();
        const std::shared_ptr<QtCameraDevice>& device = input->qtDevice();
        camera_ = std::make_unique<QCamera>(device->qtDevice());
        ++liveMediaObjects;
        QObject::connect(camera_.get(), &QObject::destroyed, [] { --liveMediaObjects; });
        installed_ = input;
        applyPreset();
        if (device->isAutoModeRequested(CameraAutoMode::Focus) && camera_->isFocusModeSupported(QCamera::FocusModeAuto))
            camera_->setFocusMode(QCamera::FocusModeAuto);
        if (device->isAutoModeRequested(CameraAutoMode::Exposure)
            && camera_->isExposureModeSupported(QCamera::ExposureAuto))
            camera_->setExposureMode(QCamera::ExposureAuto);
        if (device->isAutoModeRequested(CameraAutoMode::WhiteBalance)
            && camera_->isWhiteBalanceModeSupported(QCamera::WhiteBalanceAuto))
            camera_->setWhiteBalanceMode(QCamera::WhiteBalanceAuto);
        // The camera, owned by this session and destroyed with it, is the connection's context.
        QObject::connect(camera_.get(), &QCamera::errorOccurred, camera_.get(),
                         [this, weakDevice = std::weak_ptr<QtCameraDevice>(device)](QCamera::Error error, const QString&) {
                             if (error == QCamera::NoError)
                                 return;
                             // A camera that cannot be opened is taken to be busy elsewhere.
                             if (const auto failed = weakDevice.lock())
                                 failed->setOpenFailed();
                             std::lock_guard lock(mutex_);
                             running_ = false;
                         });
        mediaSession()->setCamera(camera_.get());
        bool running;
        {
            std::lock_guard lock(mutex_);
            running = running_;
        }
        if (running)
            camera_->start();
    }
    // Main thread.
    void uninstallCamera()
    {
        if (!camera_)
            return;
        mediaSession()->setCamera(nullptr);
        camera_.reset();
        installed_.reset();
    }
    // Main thread.
    void applyPreset()
    {
        if (!camera_ || !installed_)
            return;
        CameraSessionPreset preset;
        {
            std::lock_guard lock(mutex_);
            preset = preset_;
        }
        const std::shared_ptr<QtCameraDevice>& device = installed_->qtDevice();
        const QCameraFormat format = device->formatForPreset(preset);
        if (!format.isNull()) {
            camera_->setCameraFormat(format);
            device->setActiveFormat(format.resolution());
        }
        if (QImageCapture* capture = mediaSession()->imageCapture()) {
            const QSize still = device->largestPhotoResolution();
            if (preset == CameraSessionPreset::Photo && still.isValid())
                capture->setResolution(still);
        }
    }

    mutable std::mutex mutex_;
    bool running_ = false;
    int configurationDepth_ = 0;
    CameraSessionPreset preset_ = CameraSessionPreset::High;
    QList<std::shared_ptr<QtDeviceInput>> inputs_;
    QList<std::shared_ptr<QtPhotoOutput>> outputs_;
    std::deque<std::function<void()>> pending_;

    // Main thread.
    std::unique_ptr<QMediaCaptureSession> session_;
    std::unique_ptr<QCamera> camera_;
    std::shared_ptr<QtDeviceInput> installed_;
};

bool QtPhotoOutput::hasVideoConnection() const
{
    std::weak_ptr<QtCameraSession> weak;
    {
        std::lock_guard lock(mutex_);
        weak = session_;
    }
    const auto session = weak.lock();
    return session && !session->inputs().isEmpty();
}

void QtPhotoOutput::capturePhoto(const CameraPhotoSettings& settings, CameraPhotoDelegate delegate)
{
    QImageCapture* capture = imageCapture();
    capture->setFileFormat(settings.jpegCodec ? QImageCapture::JPEG : QImageCapture::UnspecifiedFormat);
    capture->setQuality(settings.qualityPrioritization == PhotoQualityPrioritization::Quality
                            ? QImageCapture::VeryHighQuality
                            : QImageCapture::HighQuality);
    std::shared_ptr<QtCameraSession> session;
    {
        std::lock_guard lock(mutex_);
        session = session_.lock();
    }
    if (settings.flashOff && session) {
        if (QCamera* camera = session->camera(); camera && camera->isFlashModeSupported(QCamera::FlashOff))
            camera->setFlashMode(QCamera::FlashOff);
    }
    if (!capture->isReadyForCapture()) {
        deliverLater(std::move(delegate), QStringLiteral("The camera is not ready to capture"));
        return;
    }
    const int id = capture->capture();
    if (id < 0) {
        deliverLater(std::move(delegate), capture->errorString());
        return;
    }
    std::lock_guard lock(mutex_);
    pending_[id] = std::move(delegate);
}

std::shared_ptr<QtCameraBackend> QtCameraBackend::create(QString* error)
{
    QString reason;
    if (!QCoreApplication::instance())
        reason = QStringLiteral("no application object");
    else if (!onMainThread())
        reason = QStringLiteral("not called on the main thread");
    if (!reason.isEmpty()) {
        if (error)
            *error = reason;
        return nullptr;
    }
    return std::shared_ptr<QtCameraBackend>(new QtCameraBackend, deleteOnMainThread<QtCameraBackend>);
}

int QtCameraBackend::liveMediaObjectCount()
{
    return liveMediaObjects;
}

QtCameraBackend::QtCameraBackend()
{
    mediaDevices_ = new QMediaDevices(this);
    connect(mediaDevices_, &QMediaDevices::videoInputsChanged, this, &QtCameraBackend::refreshDevices);
    refreshDevices();
}

QtCameraBackend::~QtCameraBackend() = default;

CameraAuthorizationStatus QtCameraBackend::authorizationStatus() const
{
    const QStringList nodes =
        QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System | QDir::Files);
    if (nodes.isEmpty())
        return CameraAuthorizationStatus::Authorized;
    for (const QString& node : nodes) {
        const QByteArray path = QByteArray("/dev/") + node.toLocal8Bit();
        if (::access(path.constData(), R_OK | W_OK) == 0 || errno != EACCES)
            return CameraAuthorizationStatus::Authorized;
    }
    return CameraAuthorizationStatus::Denied;
}

void QtCameraBackend::requestAccess(std::function<void(bool granted)> answer)
{
    // There is no prompt to show; the answer is the current state, delivered off the caller's
    // thread as a platform's answer would be.
    const bool granted = authorizationStatus() == CameraAuthorizationStatus::Authorized;
    QThreadPool::globalInstance()->start([answer = std::move(answer), granted] { answer(granted); });
}

CameraDeviceList QtCameraBackend::discoverDevices(CameraDiscoveryTypes)
{
    // Qt does not tell built-in from external cameras: every list is all video inputs.
    std::lock_guard lock(devicesMutex_);
    return devices_;
}

CameraDevicePtr QtCameraBackend::defaultDevice()
{
    std::lock_guard lock(devicesMutex_);
    return defaultDevice_;
}

CameraSessionPtr QtCameraBackend::createSession()
{
    return std::shared_ptr<QtCameraSession>(new QtCameraSession, deleteOnMainThread<QtCameraSession>);
}

CameraPhotoOutputPtr QtCameraBackend::createPhotoOutput()
{
    return std::shared_ptr<QtPhotoOutput>(new QtPhotoOutput, deleteOnMainThread<QtPhotoOutput>);
}

int QtCameraBackend::addDeviceObserver(CameraDeviceObserver observer)
{
    std::lock_guard lock(observersMutex_);
    const int id = nextObserverId_++;
    observers_[id] = std::move(observer);
    return id;
}

void QtCameraBackend::removeDeviceObserver(int id)
{
    std::lock_guard lock(observersMutex_);
    observers_.erase(id);
}

void QtCameraBackend::refreshDevices()
{
    const QList<QCameraDevice> inputs = QMediaDevices::videoInputs();
    const QCameraDevice qtDefault = QMediaDevices::defaultVideoInput();
    CameraDeviceList connected;
    CameraDeviceList disconnected;
    {
        std::lock_guard lock(devicesMutex_);
        CameraDeviceList fresh;
        for (const QCameraDevice& input : inputs) {
            std::shared_ptr<QtCameraDevice>& known = knownDevices_[input.id()];
            if (!known)
                known = std::make_shared<QtCameraDevice>(input);
            known->update(input, true);
            fresh.append(known);
            if (!devices_.contains(CameraDevicePtr(known)))
                connected.append(known);
        }
        for (const CameraDevicePtr& old : devices_) {
            if (!fresh.contains(old)) {
                static_cast<QtCameraDevice&>(*old).update(QCameraDevice(), false);
                disconnected.append(old);
            }
        }
        devices_ = fresh;
        defaultDevice_ = nullptr;
        if (!qtDefault.isNull()) {
            const auto known = knownDevices_.find(qtDefault.id());
            if (known != knownDevices_.end() && known->second->isConnected())
                defaultDevice_ = known->second;
        }
    }

    // Held while observers run, so that removeDeviceObserver() on another thread waits for them;
    // iterating a copy lets an observer remove itself.
    std::lock_guard lock(observersMutex_);
    const std::map<int, CameraDeviceObserver> observers = observers_;
    for (const CameraDevicePtr& device : disconnected) {
        for (const auto& [id, observer] : observers)
            observer(CameraDeviceEvent::Disconnected, device);
    }
    for (const CameraDevicePtr& device : connected) {
        for (const auto& [id, observer] : observers)
            observer(CameraDeviceEvent::Connected, device);
    }
}

}  // namespace dayloom
