#include "camera/camera_controller.h"

#include "platform/log.h"
#include "platform/qt_camera_backend.h"

#include <algorithm>

namespace dayloom {

namespace {

QString nameOrUnknown(const std::optional<CameraDevice>& device)
{
    return device ? device->description : QStringLiteral("unknown");
}

bool hasCameraWithID(const CameraDeviceList& cameras, const QString& id)
{
    return std::any_of(cameras.cbegin(), cameras.cend(), [&](const CameraDevice& camera) { return camera.id == id; });
}

}  // namespace

CameraController::CameraController(std::unique_ptr<CameraBackend> backend, QObject* parent)
    : QObject(parent), backend_(backend ? std::move(backend) : std::make_unique<QtCameraBackend>())
{
    connect(backend_.get(), &CameraBackend::camerasChanged, this, &CameraController::camerasChanged);
    connect(backend_.get(), &CameraBackend::stillCaptured, this, &CameraController::finishCapture);
    // A failed capture is simply no photo.
    connect(backend_.get(), &CameraBackend::captureFailed, this, [this] { finishCapture(QImage()); });
    connect(backend_.get(), &CameraBackend::errorOccurred, this, [this](const QString& error) {
        logLine(QStringLiteral("Camera error: ") + error);
        // The session ends with its camera; the next start (or a camera plugged in to take the
        // place of a failed one) runs it again.
        if (running_)
            backend_->stop();
        running_ = false;
        // A still asked of the failed camera will not come.
        finishCapture(QImage());
    });
    // At the next turn, so that the creator can set the preferred position first.
    QMetaObject::invokeMethod(this, &CameraController::discoverCameras, Qt::QueuedConnection);
}

CameraController::~CameraController()
{
    // Nothing the backend says from here on reaches this controller, which is going.
    backend_->disconnect(this);
    if (running_)
        backend_->stop();
}

void CameraController::setAvailableCameras(const CameraDeviceList& cameras)
{
    availableCameras_ = cameras;
    emit availableCamerasChanged();
}

void CameraController::setCurrentCamera(const std::optional<CameraDevice>& camera)
{
    currentCamera_ = camera;
    emit currentCameraChanged();
}

void CameraController::setPreviewAspectRatio(double ratio)
{
    previewAspectRatio_ = ratio;
    emit previewAspectRatioChanged();
}

void CameraController::setVideoSink(QVideoSink* sink)
{
    backend_->setVideoSink(sink);
}

void CameraController::discoverCameras()
{
    const CameraDeviceList all = backend_->cameras();
    CameraDeviceList usable;
    std::copy_if(all.cbegin(), all.cend(), std::back_inserter(usable),
                 [](const CameraDevice& camera) { return camera.accessible; });

    const qsizetype camerasBefore = availableCameras_.size();
    setAvailableCameras(usable);

    if (!currentCamera_ || !hasCameraWithID(usable, currentCamera_->id)) {
        const auto preferred = std::find_if(usable.cbegin(), usable.cend(), [this](const CameraDevice& camera) {
            return camera.position == preferredPosition_;
        });
        std::optional<CameraDevice> pick;
        if (preferred != usable.cend())
            pick = *preferred;
        else if (!usable.isEmpty())
            pick = usable.first();
        setCurrentCamera(pick);
        logLine(QStringLiteral("Selected camera: ") + (pick ? pick->description : QStringLiteral("none")));
    }

    if (usable.isEmpty()) {
        logLine(QStringLiteral("Warning: No cameras discovered."));
        logLine(QStringLiteral("Total devices found: %1").arg(all.size()));
        if (!all.isEmpty()) {
            logLine(QStringLiteral("Devices found but filtered out:"));
            for (const CameraDevice& device : all) {
                logLine(QStringLiteral("  - ") + device.description);
                logLine(QStringLiteral("    ID: ") + device.id);
                // Qt lists video inputs only.
                logLine(QStringLiteral("    Has Video: true"));
            }
        } else {
            logLine(QStringLiteral("No devices found at all. This may indicate:"));
            logLine(QStringLiteral("  - Camera permission not granted"));
            logLine(QStringLiteral("  - No access to the video devices (check membership of the video group)"));
            logLine(QStringLiteral("  - No cameras connected to the system"));
        }
        return;
    }

    logLine(QStringLiteral("Discovered %1 camera(s):").arg(usable.size()));
    for (const CameraDevice& camera : usable)
        logLine(QStringLiteral("  - ") + camera.description + QStringLiteral(" (ID: ") + camera.id + QStringLiteral(")"));

    // The first camera plugged in while the screen waits for one.
    if (camerasBefore == 0 && wanted_)
        startSession();
}

void CameraController::camerasChanged()
{
    discoverCameras();
    if (!installedCamera_ || hasCameraWithID(availableCameras_, installedCamera_->id))
        return;
    // The camera in the session was unplugged: the newly selected one takes its place, or the
    // session ends until a camera comes back.
    const CameraDevice lost = *installedCamera_;
    if (currentCamera_) {
        setupCamera();
        if (wanted_)
            startSession();
        emit cameraDisconnected(lost, *currentCamera_);
        return;
    }
    QString ignored;
    backend_->setCamera(CameraDevice(), QSize(), &ignored);
    installedCamera_.reset();
    if (running_)
        backend_->stop();
    running_ = false;
    emit cameraDisconnected(lost, CameraDevice());
}

void CameraController::switchCamera(const CameraDevice& target, std::function<void()> completion)
{
    if (currentCamera_ && currentCamera_->id == target.id)
        return;
    if (!hasCameraWithID(availableCameras_, target.id))
        return;

    // A running session keeps running with the new camera.
    QString error;
    if (backend_->setCamera(target, resolutionFor(target), &error)) {
        installedCamera_ = target;
    } else {
        logLine(QStringLiteral("Error switching camera: ") + error);
        installedCamera_.reset();
    }
    // Whatever happened, the target becomes the current camera.
    setCurrentCamera(target);
    updatePreviewAspectRatio(target);
    if (completion)
        completion();
}

double CameraController::aspectRatioForDimensions(const QSize& dimensions)
{
    const double longSide = std::max(dimensions.width(), dimensions.height());
    const int shortSide = std::min(dimensions.width(), dimensions.height());
    const double divisor = shortSide < 2 ? 1.0 : double(shortSide);
    // A format without any size (0 × 0) would give 0; the ratio describes a landscape frame.
    return std::max(1.0, longSide / divisor);
}

void CameraController::updatePreviewAspectRatio(const CameraDevice& device)
{
    const QSize chosen = resolutionFor(device);
    setPreviewAspectRatio(aspectRatioForDimensions(chosen.isValid() ? chosen : device.formatSize));
}

void CameraController::setCameraResolutions(const QMap<QString, QSize>& resolutions)
{
    const QSize before = installedCamera_ ? resolutionFor(*installedCamera_) : QSize();
    cameraResolutions_ = resolutions;
    if (!installedCamera_ || resolutionFor(*installedCamera_) == before)
        return;
    const CameraDevice camera = *installedCamera_;
    QString error;
    if (!backend_->setCamera(camera, resolutionFor(camera), &error)) {
        logLine(QStringLiteral("Error setting up camera: ") + error);
        installedCamera_.reset();
        return;
    }
    updatePreviewAspectRatio(camera);
}

QSize CameraController::resolutionFor(const CameraDevice& camera) const
{
    const QSize wanted = cameraResolutions_.value(camera.id);
    if (!wanted.isValid())
        return QSize();
    // A camera that no longer offers the size (another model under the same id, a changed
    // driver) runs as if nothing had been chosen.
    return offeredResolution(camera.formats, wanted);
}

void CameraController::startSession()
{
    wanted_ = true;
    if (running_ || availableCameras_.isEmpty())
        return;
    if (!isSetup())
        setupCamera();
    if (!isSetup())
        return;
    backend_->start();
    running_ = true;
}

void CameraController::setupCamera()
{
    if (availableCameras_.isEmpty()) {
        logLine(QStringLiteral("No cameras available yet, discovering..."));
        discoverCameras();
        return;
    }

    if (installedCamera_) {
        if (currentCamera_ && installedCamera_->id == currentCamera_->id) {
            logLine(QStringLiteral("Camera already set up with: ") + installedCamera_->description);
            return;
        }
        logLine(QStringLiteral("Switching from ") + installedCamera_->description + QStringLiteral(" to ")
                + nameOrUnknown(currentCamera_));
        installedCamera_.reset();
        // A still asked of the camera given up will not come.
        finishCapture(QImage());
    }

    const CameraDevice camera = currentCamera_ ? *currentCamera_ : availableCameras_.first();
    if (camera.isNull()) {
        logLine(QStringLiteral("Error: No camera available."));
        discoverCameras();
        return;
    }

    logLine(QStringLiteral("Setting up camera: ") + camera.description);
    if (const QSize wanted = cameraResolutions_.value(camera.id); wanted.isValid() && !resolutionFor(camera).isValid())
        logLine(QStringLiteral("Resolution %1x%2 is not offered by %3; using the automatic format")
                    .arg(wanted.width())
                    .arg(wanted.height())
                    .arg(camera.description));
    QString error;
    if (!backend_->setCamera(camera, resolutionFor(camera), &error)) {
        logLine(QStringLiteral("Error setting up camera: ") + error);
        return;
    }
    installedCamera_ = camera;
    updatePreviewAspectRatio(camera);
}

void CameraController::stopSession()
{
    wanted_ = false;
    if (!running_)
        return;
    backend_->stop();
    running_ = false;
    // A still asked of the stopped camera will not come.
    finishCapture(QImage());
}

void CameraController::capturePhoto(CaptureCompletion completion)
{
    if (!currentCamera_ || !installedCamera_ || installedCamera_->id != currentCamera_->id) {
        logLine(QStringLiteral("Capture photo called, but no current camera or not setup"));
        completion(QImage());
        return;
    }
    if (!running_) {
        logLine(QStringLiteral("Capture photo called, but session has no input/output"));
        completion(QImage());
        return;
    }
    // A capture already on its way answers this one: cameras take one still at a time, and Qt's
    // refuses a second with an error that would answer it with no photo and drop the first.
    const bool inFlight = static_cast<bool>(captureCompletion_);
    captureCompletion_ = std::move(completion);
    if (!inFlight)
        backend_->capture();
}

void CameraController::finishCapture(const QImage& image)
{
    // The preview is mirrored, so the kept photo is too. A full-size flip takes a few
    // milliseconds, once per photo.
    if (CaptureCompletion completion = std::exchange(captureCompletion_, nullptr))
        completion(image.isNull() ? image : image.mirrored(true, false));
}

}  // namespace dayloom
