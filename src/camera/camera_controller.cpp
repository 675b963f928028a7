#include "camera/camera_controller.h"

#include "platform/async.h"
#include "platform/log.h"
#include "platform/qt_camera_backend.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace dayloom {

namespace detail {

// The controller's weak handle for work that runs on other threads. Holders lock the mutex
// while they use the controller; the destructor clears the pointer under the same mutex, so it
// waits for a user that is already running and every later one finds nothing.
struct CameraControllerAnchor {
    std::recursive_mutex mutex;
    CameraController* controller = nullptr;
};

}  // namespace detail

namespace {

using Anchor = detail::CameraControllerAnchor;

// Runs fn(controller) if the controller still exists, keeping it alive until fn returns.
template <typename Fn>
void withController(const std::weak_ptr<Anchor>& weak, Fn&& fn)
{
    const std::shared_ptr<Anchor> anchor = weak.lock();
    if (!anchor)
        return;
    std::lock_guard lock(anchor->mutex);
    if (anchor->controller)
        fn(*anchor->controller);
}

QString nameOrUnknown(const CameraDevicePtr& device)
{
    return device ? device->localizedName() : QStringLiteral("unknown");
}

bool hasCameraWithID(const CameraDeviceList& cameras, const QString& uniqueID)
{
    return std::any_of(cameras.cbegin(), cameras.cend(),
                       [&](const CameraDevicePtr& camera) { return camera->uniqueID() == uniqueID; });
}

std::shared_ptr<CameraBackend> requireBackend(std::shared_ptr<CameraBackend> backend)
{
    if (!backend)
        qFatal("CameraController needs a camera backend; the default one needs a QCoreApplication and the main thread");
    return backend;
}

bool isUsable(const CameraDevicePtr& device)
{
    return device->isConnected() && device->hasMediaTypeVideo() && !device->isSuspended()
        && !device->isInUseByAnotherApplication();
}

}  // namespace

CameraController::CameraController(QObject* parent) : CameraController(QtCameraBackend::create(), parent) {}

CameraController::CameraController(std::shared_ptr<CameraBackend> backend, QObject* parent)
    : QObject(parent),
      backend_(requireBackend(std::move(backend))),
      captureSession_(backend_->createSession()),
      photoOutput_(backend_->createPhotoOutput()),
      configQueue_(QString::fromLatin1(kConfigQueueLabel)),
      anchor_(std::make_shared<Anchor>())
{
    anchor_->controller = this;
    checkCameraPermission();
    registerDeviceNotifications();
}

CameraController::~CameraController()
{
    // Order matters: first make every outstanding block a no-op (waiting for one that is
    // running), then end the queue, so nothing can start the session again after it is stopped.
    {
        std::lock_guard lock(anchor_->mutex);
        anchor_->controller = nullptr;
    }
    configQueue_.shutdown();
    if (captureSession_->isRunning())
        captureSession_->stopRunning();
    if (deviceObserverId_)
        backend_->removeDeviceObserver(*deviceObserverId_);
}

std::weak_ptr<detail::CameraControllerAnchor> CameraController::weakSelf() const
{
    return anchor_;
}

CameraDeviceList CameraController::availableCameras() const
{
    std::lock_guard lock(publishedMutex_);
    return availableCameras_;
}

void CameraController::setAvailableCameras(const CameraDeviceList& cameras)
{
    {
        std::lock_guard lock(publishedMutex_);
        availableCameras_ = cameras;
    }
    emit availableCamerasChanged();
}

CameraDevicePtr CameraController::currentCamera() const
{
    std::lock_guard lock(publishedMutex_);
    return currentCamera_;
}

void CameraController::setCurrentCamera(const CameraDevicePtr& camera)
{
    {
        std::lock_guard lock(publishedMutex_);
        currentCamera_ = camera;
    }
    emit currentCameraChanged();
}

void CameraController::setPreviewAspectRatio(double ratio)
{
    previewAspectRatio_ = ratio;
    emit previewAspectRatioChanged();
}

CameraDeviceInputPtr CameraController::deviceInput() const
{
    std::lock_guard lock(inputMutex_);
    return deviceInput_;
}

void CameraController::setDeviceInput(const CameraDeviceInputPtr& input)
{
    std::lock_guard lock(inputMutex_);
    deviceInput_ = input;
}

void CameraController::checkCameraPermission()
{
    const CameraAuthorizationStatus status = backend_->authorizationStatus();
    switch (status) {
    case CameraAuthorizationStatus::Restricted:
    case CameraAuthorizationStatus::Denied:
        logLine(QStringLiteral("Camera permission denied or restricted"));
        return;
    case CameraAuthorizationStatus::NotDetermined:
        backend_->requestAccess([weak = weakSelf()](bool granted) {
            withController(weak, [granted](CameraController& controller) {
                postToMain(&controller, [self = &controller, granted] {
                    if (!granted) {
                        logLine(QStringLiteral("Camera permission denied"));
                        return;
                    }
                    self->discoverCameras();
                });
            });
        });
        return;
    case CameraAuthorizationStatus::Authorized:
        discoverCameras();
        return;
    }
    logLine(QStringLiteral("Unknown camera permission status"));
}

void CameraController::discoverCameras()
{
    CameraDeviceList devices = backend_->discoverDevices(CameraDiscoveryTypes::WideAngleAndExternal);

    if (devices.isEmpty()) {
        logLine(QStringLiteral("Discovery session found no devices, trying alternative methods..."));
        if (const CameraDevicePtr fallback = backend_->defaultDevice()) {
            devices = {fallback};
            logLine(QStringLiteral("Found default camera: ") + fallback->localizedName());
        }
    }
    if (devices.isEmpty()) {
        devices = backend_->discoverDevices(CameraDiscoveryTypes::WideAngleAndExternal);
        logLine(QStringLiteral("Fallback discovery found: %1 devices").arg(devices.size()));
    }
    if (devices.isEmpty()) {
        logLine(QStringLiteral("Attempting to enumerate all devices without type filter..."));
        devices = backend_->discoverDevices(CameraDiscoveryTypes::WideAngleOnly);
        logLine(QStringLiteral("Basic discovery found: %1 devices").arg(devices.size()));
    }

    CameraDeviceList usable;
    std::copy_if(devices.cbegin(), devices.cend(), std::back_inserter(usable), isUsable);

    postToMain(this, [this, usable, devices] { applyDiscoveryResult(usable, devices); });
}

void CameraController::applyDiscoveryResult(const CameraDeviceList& usable, const CameraDeviceList& all)
{
    const qsizetype camerasBefore = availableCameras().size();
    setAvailableCameras(usable);

    const CameraDevicePtr current = currentCamera();
    if (!current || !hasCameraWithID(usable, current->uniqueID())) {
        CameraDevicePtr pick;
        const CameraPosition preferred = preferredPosition_;
        const auto preferredCamera = std::find_if(usable.cbegin(), usable.cend(), [&](const CameraDevicePtr& camera) {
            return camera->position() == preferred;
        });
        if (preferredCamera != usable.cend())
            pick = *preferredCamera;
        else if (!usable.isEmpty())
            pick = usable.first();
        setCurrentCamera(pick);
        logLine(QStringLiteral("Selected camera: ") + (pick ? pick->localizedName() : QStringLiteral("none")));
    }

    if (usable.isEmpty()) {
        logLine(QStringLiteral("Warning: No cameras discovered."));
        logLine(QStringLiteral("Total devices found: %1").arg(all.size()));
        if (!all.isEmpty()) {
            logLine(QStringLiteral("Devices found but filtered out:"));
            for (const CameraDevicePtr& device : all) {
                logLine(QStringLiteral("  - ") + device->localizedName());
                logLine(QStringLiteral("    ID: ") + device->uniqueID());
                logLine(QStringLiteral("    Has Video: ")
                        + (device->hasMediaTypeVideo() ? QStringLiteral("true") : QStringLiteral("false")));
            }
        } else {
            logLine(QStringLiteral("No devices found at all. This may indicate:"));
            logLine(QStringLiteral("  - Camera permission not granted"));
            logLine(QStringLiteral("  - No access to the video devices (check membership of the video group)"));
            logLine(QStringLiteral("  - No cameras connected to the system"));
        }
        return;
    }

    // The session's first start after permission arrives or the first camera is plugged in.
    if (camerasBefore == 0 && currentCamera() && !isSetup_) {
        configQueue_.async([weak = weakSelf()] {
            withController(weak, [](CameraController& controller) {
                controller.setupCamera();
                if (controller.isSetup_ && !controller.captureSession_->isRunning())
                    controller.captureSession_->startRunning();
            });
        });
    }

    logLine(QStringLiteral("Discovered %1 camera(s):").arg(usable.size()));
    for (const CameraDevicePtr& camera : usable)
        logLine(QStringLiteral("  - ") + camera->localizedName() + QStringLiteral(" (ID: ") + camera->uniqueID()
                + QStringLiteral(")"));
}

void CameraController::registerDeviceNotifications()
{
    deviceObserverId_ = backend_->addDeviceObserver(
        [weak = weakSelf()](CameraDeviceEvent event, const CameraDevicePtr& device) {
            withController(weak, [&](CameraController& controller) {
                if (event == CameraDeviceEvent::Connected)
                    controller.deviceConnected(device);
                else
                    controller.deviceDisconnected(device);
            });
        });
}

void CameraController::deviceConnected(const CameraDevicePtr&)
{
    postToMain(this, [this] {
        if (backend_->authorizationStatus() == CameraAuthorizationStatus::Authorized)
            discoverCameras();
        else
            checkCameraPermission();
    });
}

void CameraController::deviceDisconnected(const CameraDevicePtr&)
{
    postToMain(this, [this] {
        discoverCameras();
        // The new discovery result is applied later; this looks at the list as it is now.
        const CameraDeviceList cameras = availableCameras();
        if (!cameras.isEmpty())
            switchCamera(cameras.first());
        else
            setCurrentCamera(nullptr);
    });
}

void CameraController::switchCamera(const CameraDevicePtr& target, std::function<void()> completion)
{
    if (!target)
        return;
    const CameraDevicePtr current = currentCamera();
    if (current && current->uniqueID() == target->uniqueID())
        return;
    if (!hasCameraWithID(availableCameras(), target->uniqueID()))
        return;

    configQueue_.async([weak = weakSelf(), target, completion = std::move(completion)]() mutable {
        withController(weak, [&](CameraController& controller) {
            const CameraSessionPtr& session = controller.captureSession_;
            controller.isConfiguring_ = true;
            session->beginConfiguration();
            if (const CameraDeviceInputPtr installed = controller.deviceInput())
                session->removeInput(installed);

            QString error;
            if (!target->lockForConfiguration(&error)) {
                logLine(QStringLiteral("Error switching camera: ") + error);
            } else {
                controller.setContinuousAutoModes(target);
                const CameraDeviceInputPtr input = session->makeDeviceInput(target, &error);
                if (!input) {
                    logLine(QStringLiteral("Error switching camera: ") + error);
                } else if (session->canAddInput(input)) {
                    session->addInput(input);
                    controller.setDeviceInput(input);
                }
                target->unlockForConfiguration();
            }
            session->commitConfiguration();
            controller.isConfiguring_ = false;

            // Whatever happened above, the target becomes the current camera. The caller's
            // completion runs even if the controller is released before this turn comes.
            QPointer<CameraController> guard(&controller);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, target, completion = std::move(completion)] {
                    if (guard) {
                        guard->setCurrentCamera(target);
                        guard->updatePreviewAspectRatio(target);
                    }
                    if (completion)
                        completion();
                },
                Qt::QueuedConnection);
        });
    });
}

double CameraController::aspectRatioForDimensions(const QSize& dimensions)
{
    const double longSide = std::max(dimensions.width(), dimensions.height());
    const int shortSide = std::min(dimensions.width(), dimensions.height());
    const double divisor = shortSide < 2 ? 1.0 : double(shortSide);
    // A format without any size (0 × 0) would give 0; the ratio describes a landscape frame.
    return std::max(1.0, longSide / divisor);
}

void CameraController::updatePreviewAspectRatio(const CameraDevicePtr& device)
{
    const double ratio = aspectRatioForDimensions(device ? device->activeFormatDimensions() : QSize());
    postToMain(this, [this, ratio] { setPreviewAspectRatio(ratio); });
}

void CameraController::startSession()
{
    if (captureSession_->isRunning())
        return;
    if (backend_->authorizationStatus() != CameraAuthorizationStatus::Authorized) {
        checkCameraPermission();
        return;
    }
    configQueue_.async([weak = weakSelf()] {
        withController(weak, [](CameraController& controller) {
            if (!controller.availableCameras().isEmpty() && !controller.isSetup_)
                controller.setupCamera();
            if (controller.isSetup_ && !controller.captureSession_->isRunning() && !controller.isConfiguring_)
                controller.captureSession_->startRunning();
        });
    });
}

void CameraController::setContinuousAutoModes(const CameraDevicePtr& device)
{
    for (const CameraAutoMode mode : {CameraAutoMode::Focus, CameraAutoMode::Exposure, CameraAutoMode::WhiteBalance}) {
        if (device->isContinuousAutoModeSupported(mode))
            device->setContinuousAutoMode(mode);
    }
}

void CameraController::setupCamera()
{
    const CameraDeviceList cameras = availableCameras();
    if (cameras.isEmpty()) {
        logLine(QStringLiteral("No cameras available yet, discovering..."));
        discoverCameras();
        return;
    }

    const CameraDevicePtr current = currentCamera();
    if (isSetup_) {
        const CameraDeviceInputPtr installedInput = deviceInput();
        const CameraDevicePtr installed = installedInput ? installedInput->device() : nullptr;
        const bool same = (!installed && !current)
            || (installed && current && installed->uniqueID() == current->uniqueID());
        if (same) {
            logLine(QStringLiteral("Camera already set up with: ") + nameOrUnknown(installed));
            return;
        }
        logLine(QStringLiteral("Switching from ") + nameOrUnknown(installed) + QStringLiteral(" to ")
                + nameOrUnknown(current));
        isSetup_ = false;
    }

    const CameraDevicePtr camera = current ? current : cameras.value(0);
    if (!camera) {
        logLine(QStringLiteral("Error: No camera available."));
        discoverCameras();
        return;
    }

    logLine(QStringLiteral("Setting up camera: ") + camera->localizedName());
    const CameraSessionPtr& session = captureSession_;
    isConfiguring_ = true;
    session->beginConfiguration();

    for (const CameraSessionPreset preset :
         {CameraSessionPreset::Photo, CameraSessionPreset::Preset1920x1080, CameraSessionPreset::High}) {
        if (session->canSetSessionPreset(preset)) {
            session->setSessionPreset(preset);
            break;
        }
    }

    QString error;
    bool locked = camera->lockForConfiguration(&error);
    CameraDeviceInputPtr input;
    if (locked) {
        setContinuousAutoModes(camera);
        input = session->makeDeviceInput(camera, &error);
    }
    if (!input) {
        logLine(QStringLiteral("Error setting up camera: ") + error);
        session->commitConfiguration();
        isConfiguring_ = false;
        if (locked)
            camera->unlockForConfiguration();
        return;
    }

    setDeviceInput(input);
    for (const CameraDeviceInputPtr& existing : session->inputs())
        session->removeInput(existing);
    if (session->canAddInput(input))
        session->addInput(input);
    for (const CameraPhotoOutputPtr& existing : session->outputs())
        session->removeOutput(existing);
    if (session->canAddOutput(photoOutput_)) {
        session->addOutput(photoOutput_);
        photoOutput_->setMaxPhotoQualityPrioritization(PhotoQualityPrioritization::Quality);
    }

    session->commitConfiguration();
    isConfiguring_ = false;

    // The preview is mirrored; so is every captured photo.
    if (photoOutput_->hasVideoConnection() && photoOutput_->isVideoMirroringSupported()) {
        photoOutput_->setAutomaticallyAdjustsVideoMirroring(false);
        photoOutput_->setVideoMirrored(true);
    }

    camera->unlockForConfiguration();
    isSetup_ = true;
    updatePreviewAspectRatio(camera);
}

void CameraController::stopSession()
{
    // Input, output and isSetup stay, so the next start resumes without a new set-up.
    configQueue_.async([weak = weakSelf()] {
        withController(weak, [](CameraController& controller) {
            if (controller.captureSession_->isRunning())
                controller.captureSession_->stopRunning();
        });
    });
}

void CameraController::capturePhoto(CaptureCompletion completion)
{
    const CameraDevicePtr current = currentCamera();
    const CameraDeviceInputPtr input = deviceInput();
    if (!current || !input || input->device() != current) {
        logLine(QStringLiteral("Capture photo called, but no current camera or not setup"));
        completion(QImage());
        return;
    }
    if (captureSession_->inputs().isEmpty() || !captureSession_->outputs().contains(photoOutput_)) {
        logLine(QStringLiteral("Capture photo called, but session has no input/output"));
        completion(QImage());
        return;
    }

    {
        std::lock_guard lock(captureMutex_);
        captureCompletion_ = std::move(completion);
    }
    CameraPhotoSettings settings;
    settings.jpegCodec = photoOutput_->availablePhotoCodecTypes().contains(QStringLiteral("jpeg"));
    settings.flashOff = true;
    if (photoOutput_->maxPhotoQualityPrioritization() == PhotoQualityPrioritization::Quality)
        settings.qualityPrioritization = PhotoQualityPrioritization::Quality;
    photoOutput_->capturePhoto(settings, [weak = weakSelf()](const QImage& image, const QString& error) {
        withController(weak, [&](CameraController& controller) { controller.onStillCaptured(image, error); });
    });
}

void CameraController::onStillCaptured(const QImage& image, const QString&)
{
    // The error is not looked at: a photo without an image is simply no photo.
    CaptureCompletion completion;
    {
        std::lock_guard lock(captureMutex_);
        completion = std::exchange(captureCompletion_, nullptr);
    }
    postToMain(this, [completion = std::move(completion), image] {
        if (completion)
            completion(image);
    });
}

}  // namespace dayloom
