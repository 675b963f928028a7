/*
 * Drives the camera screen without widgets. The CameraController is built on the first showing and
 * kept, and each showing resets the screen to live. A still moves from live, through an optional
 * countdown on the ticker, to capture, then review, then a save through the store that either
 * dismisses the screen or keeps the still with an error. The overlay and the eye guide's reference
 * are loaded asynchronously under UUID tokens, so results that come back after a newer request are
 * dropped. The eye guide's timer samples live frames onto a one-thread worker pool, and
 * updateEyeGuideSampling starts or stops that timer whenever its conditions change.
 */
#include "camera/camera_screen_model.h"

#include "camera/preview_geometry.h"
#include "face/alignment_reference.h"
#include "platform/log.h"
#include "store/photo_store.h"

#include <QLineF>

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace dayloom {

namespace {

// Falls back to 2.0 when there is no primary screen, which is the default the header describes for
// the backing scale factor.
double primaryScreenScale()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 2.0;
}

// The application's CountdownTicker: a QTimer firing every 1000 ms, so the first tick comes one
// second after start(), as the interface promises.
class TimerTicker final : public CountdownTicker {
public:
    TimerTicker()
    {
        timer_.setInterval(1000);
        // The timer is a member of the ticker, so it goes with the ticker and never fires into a
        // destroyed `this`.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            // A copy: the tick may stop the ticker, which lets go of the callback.
            if (const std::function<void()> tick = onTick_)
                tick();
        });
    }
    // QTimer::start restarts a running timer, so a second start() begins a full new second with
    // the new callback.
    void start(std::function<void()> onTick) override
    {
        onTick_ = std::move(onTick);
        timer_.start();
    }
    void stop() override
    {
        timer_.stop();
        // Dropping the callback here also releases whatever the closure captured; the timeout
        // handler's copy keeps it alive through a tick that calls stop().
        onTick_ = nullptr;
    }

private:
    QTimer timer_;
    std::function<void()> onTick_;
};

}  // namespace

std::unique_ptr<CountdownTicker> makeSecondTicker()
{
    return std::make_unique<TimerTicker>();
}

// The controller is not made here but on the first shown(), so until then capture() and
// switchCamera() do nothing. The default eye detector is detectEyeLocations.
CameraScreenModel::CameraScreenModel(PhotoStore& store, CameraBackendFactory backend,
                                     bool embeddedInAppChrome, bool compactMenuBarChrome, QObject* parent)
    : QObject(parent),
      store_(store),
      backend_(std::move(backend)),
      embeddedInAppChrome_(embeddedInAppChrome),
      compactMenuBarChrome_(compactMenuBarChrome),
      backingScaleFactor_(primaryScreenScale()),
      ticker_(makeSecondTicker()),
      eyeDetector_([](const QImage& image) { return detectEyeLocations(image); })
{
    // Integer division: 1000 / 3 gives a 333 ms interval.
    eyeGuideTimer_.setInterval(1000 / kEyeGuideSamplesPerSecond);
    connect(&eyeGuideTimer_, &QTimer::timeout, this, &CameraScreenModel::sampleLiveFrame);
    // Entering or leaving review and any eye guide change can each alter whether sampling is
    // wanted, so both re-run the check.
    for (auto signal : {&CameraScreenModel::showCapturedImageChanged, &CameraScreenModel::eyeGuideChanged})
        connect(this, signal, this, &CameraScreenModel::updateEyeGuideSampling);
    connect(&store_, &PhotoStore::photosChanged, this, &CameraScreenModel::photosChanged);
    connect(&store_, &PhotoStore::overlayOpacityChanged, this, &CameraScreenModel::overlayOpacityChanged);
}

CameraScreenModel::~CameraScreenModel() = default;

// Idempotent. An empty backend factory hands the controller a null backend, which the header calls
// the system's cameras.
void CameraScreenModel::ensureController()
{
    if (controller_)
        return;
    controller_ = std::make_unique<CameraController>(backend_ ? backend_() : nullptr);
    connect(controller_.get(), &CameraController::availableCamerasChanged, this, &CameraScreenModel::camerasChanged);
    connect(controller_.get(), &CameraController::currentCameraChanged, this, &CameraScreenModel::camerasChanged);
    connect(controller_.get(), &CameraController::cameraDisconnected, this, &CameraScreenModel::cameraDisconnected);
    // A camera that arrives after the screen was shown starts then; it also ends the notice that
    // none is left.
    connect(controller_.get(), &CameraController::availableCamerasChanged, this, [this] {
        // Only a lasting notice (no camera left) is cleared here. A transient "switched to" notice
        // is left alone.
        if (!cameraNotice_.isEmpty() && !cameraNoticeIsTransient_ && !controller_->availableCameras().isEmpty())
            setCameraNotice(QString());
    });
    // Queued, so the sampling check runs on a later event-loop pass and not inside the
    // controller's own emission.
    connect(controller_.get(), &CameraController::availableCamerasChanged, this,
            &CameraScreenModel::updateEyeGuideSampling, Qt::QueuedConnection);
    connect(controller_.get(), &CameraController::previewAspectRatioChanged, this,
            &CameraScreenModel::previewAspectRatioChanged);
    // A resolution chosen in Settings reaches a camera already running.
    connect(&store_, &PhotoStore::cameraResolutionsChanged, controller_.get(),
            [this] { controller_->setCameraResolutions(store_.cameraResolutions()); });
}

// firstShowing is taken before ensureController() creates the controller. Everything is reset to
// live with the overlay off before the session starts.
void CameraScreenModel::shown()
{
    const bool firstShowing = !controller_;
    ensureController();
    cancelCountdown();
    setCameraNotice(QString());
    setCaptureTimerSeconds(store_.captureTimerSeconds());
    setCapturedImage(QImage());
    setShowCapturedImage(false);
    setShowOverlay(false);
    setIsSaving(false);
    capturing_ = false;
    // Only the setting "back" chooses the back camera; any other value, empty included, means the
    // front one.
    controller_->setPreferredPosition(store_.defaultCameraPosition() == QStringLiteral("back") ? CameraPosition::Back
                                                                                               : CameraPosition::Front);
    controller_->setCameraResolutions(store_.cameraResolutions());
    // Setting the count here, from its initial -1, is what lets photosChanged() start following
    // the store.
    photoCount_ = qsizetype(store_.photos().size());
    // A fresh token makes any overlay load still in flight ignored, then starts a new one.
    setOverlayLoadToken(QUuid::createUuid());
    if (showEyeGuide_)
        loadEyeGuideReference();
    // Position and resolutions are set before the session starts. Sampling is checked after it,
    // because the check needs the controller running.
    controller_->startSession();
    updateEyeGuideSampling();
    if (firstShowing)
        emit camerasChanged();
}

// The controller is kept and only its session stops, so the next shown() restarts the same one.
void CameraScreenModel::removed()
{
    cancelCountdown();
    eyeGuideTimer_.stop();
    if (controller_)
        controller_->stopSession();
}

void CameraScreenModel::setOverlayLoadToken(const QUuid& token)
{
    overlayLoadToken_ = token;
    emit overlayLoadTokenChanged();
    loadOverlay();
}

// With no photos the preview is cleared at once, which also turns showsOverlayLayer() off.
void CameraScreenModel::loadOverlay()
{
    const std::optional<Photo> newest = store_.mostRecentPhoto();
    if (!newest) {
        setLastPhotoPreview(QImage());
        return;
    }
    // A load finished after a newer one began is dropped: only the current token assigns.
    const QUuid token = overlayLoadToken_;
    // At the default scale of 2.0 this asks for a thumbnail of 480 × 2 = 960 pixels.
    store_.loadThumbnail(*newest, kOverlayTargetSize, backingScaleFactor_, this, [this, token](const QImage& image) {
        if (token == overlayLoadToken_)
            setLastPhotoPreview(image);
    });
}

// Only a change in the photo count reloads the overlay and the reference. An edit that keeps the
// count leaves both as they are.
void CameraScreenModel::photosChanged()
{
    // Until the first showing there is nothing to follow.
    if (photoCount_ < 0 || qsizetype(store_.photos().size()) == photoCount_)
        return;
    photoCount_ = qsizetype(store_.photos().size());
    setOverlayLoadToken(QUuid::createUuid());
    if (showEyeGuide_)
        loadEyeGuideReference();
}

// The guards are checked in order. Review, a pending capture or a save ignore the press. A running
// countdown is cancelled instead of starting another. Timer 0 captures at once.
void CameraScreenModel::pressShutter()
{
    if (showCapturedImage_ || capturing_ || isSaving_)
        return;
    if (isCountingDown()) {
        cancelCountdown();
        return;
    }
    if (captureTimerSeconds_ <= 0) {
        capture();
        return;
    }
    setCountdownRemaining(captureTimerSeconds_);
    // With 3 seconds the display shows 3, and the ticks bring 2, then 1, then the capture.
    ticker_->start([this] { countdownTick(); });
}

// Each tick counts down by one, and the tick that finds 1 left stops the ticker and captures. The
// first guard drops a tick that arrives after a cancel.
void CameraScreenModel::countdownTick()
{
    if (!isCountingDown())
        return;
    if (countdownRemaining_ > 1) {
        setCountdownRemaining(countdownRemaining_ - 1);
        return;
    }
    ticker_->stop();
    setCountdownRemaining(0);
    capture();
}

// The ticker is always stopped, but the remaining count and its signal change only when a
// countdown was running.
void CameraScreenModel::cancelCountdown()
{
    ticker_->stop();
    if (isCountingDown())
        setCountdownRemaining(0);
}

// The clamped value is the one written to the settings, so a negative choice is saved as 0.
void CameraScreenModel::chooseCaptureTimer(int seconds)
{
    setCaptureTimerSeconds(seconds);
    store_.setCaptureTimerSeconds(captureTimerSeconds_);
    store_.saveSettings();
}

bool CameraScreenModel::shutterSoundEnabled() const
{
    return store_.shutterSoundEnabled();
}

// The old ticker is stopped first, so its callback cannot fire into the new state. A null ticker
// brings back the QTimer one.
void CameraScreenModel::setCountdownTicker(std::unique_ptr<CountdownTicker> ticker)
{
    cancelCountdown();
    ticker_ = ticker ? std::move(ticker) : makeSecondTicker();
}

// Negative values become 0 (off). Other values are not limited to captureTimerChoices().
void CameraScreenModel::setCaptureTimerSeconds(int seconds)
{
    captureTimerSeconds_ = std::max(0, seconds);
    emit captureTimerSecondsChanged();
}

void CameraScreenModel::setCountdownRemaining(int seconds)
{
    countdownRemaining_ = std::max(0, seconds);
    emit countdownRemainingChanged();
}

QString CameraScreenModel::captureTimerText(int seconds)
{
    return seconds <= 0 ? tr("Off") : tr("%1 Seconds").arg(seconds);
}

// shutterFired is emitted only while the controller runs, so there is no flash or sound without a
// live camera. capturing_ is set before the request and blocks every other capture path until the
// still's callback clears it.
void CameraScreenModel::capture()
{
    // A still in review, on its way or being saved is never replaced by another.
    if (!controller_ || showCapturedImage_ || capturing_ || isSaving_)
        return;
    cancelCountdown();
    if (controller_->isRunning())
        emit shutterFired();
    capturing_ = true;
    controller_->capturePhoto([this](const QImage& image) {
        capturing_ = false;
        setCapturedImage(image);
        setShowCapturedImage(true);
    });
}

// Clears any save error and returns to live. While a save is in progress it does nothing.
void CameraScreenModel::retake()
{
    // The still being saved stays on screen until its save has ended: one that fails is to be
    // saved again from here.
    if (isSaving_)
        return;
    setSaveError(std::nullopt);
    setCapturedImage(QImage());
    setShowCapturedImage(false);
}

// A null still is only logged. isSaving_ blocks a second save until the store answers. On success
// the screen is dismissed through dismiss().
void CameraScreenModel::save()
{
    if (capturedImage_.isNull()) {
        logLine(QStringLiteral("Error: No captured image to save"));
        return;
    }
    if (isSaving_)
        return;
    setSaveError(std::nullopt);
    setIsSaving(true);
    store_.savePhoto(capturedImage_, this, [this](const SaveResult& result) {
        setIsSaving(false);
        // A failed save keeps the still in review so that "Use Photo" can be pressed again.
        if (result.saved())
            dismiss();
        else
            setSaveError(tr("Could not save the photo: %1").arg(result.error));
    });
}

void CameraScreenModel::toggleOverlay()
{
    setShowOverlay(!showOverlay_);
}

void CameraScreenModel::toggleMirrorPreview()
{
    setMirrorPreview(!mirrorPreview_);
}

void CameraScreenModel::setMirrorPreview(bool on)
{
    mirrorPreview_ = on;
    emit mirrorPreviewChanged();
}

// The live eyes came from the lost camera, so they are dropped. The notice is transient exactly
// when a replacement camera exists.
void CameraScreenModel::cameraDisconnected(const CameraDevice& lost, const CameraDevice& replacement)
{
    // A countdown meant for the lost camera does not go on with another.
    cancelCountdown();
    liveEyes_.reset();
    emit livePictureLost();
    cameraNoticeIsTransient_ = !replacement.isNull();
    setCameraNotice(replacement.isNull()
                        ? tr("“%1” was disconnected. Connect a camera to take your photo.").arg(lost.description)
                        : tr("“%1” was disconnected. Switched to “%2”.").arg(lost.description, replacement.description));
}

// An empty notice always resets the transient flag, so the next notice starts out as lasting
// unless it is set otherwise.
void CameraScreenModel::setCameraNotice(const QString& notice)
{
    cameraNotice_ = notice;
    if (notice.isEmpty())
        cameraNoticeIsTransient_ = false;
    emit cameraNoticeChanged();
}

void CameraScreenModel::toggleEyeGuide()
{
    setShowEyeGuide(!showEyeGuide_);
}

// turnedOn is true only on a change from off to on. That change re-arms the once-only out-of-view
// notice and loads the reference, after eyeGuideChanged has run the sampling check, which stays
// off until reference eyes arrive.
void CameraScreenModel::setShowEyeGuide(bool on)
{
    const bool turnedOn = on && !showEyeGuide_;
    showEyeGuide_ = on;
    if (turnedOn)
        eyeGuideOutOfViewSaid_ = false;
    if (!on)
        liveEyes_.reset();
    emit eyeGuideChanged();
    if (turnedOn)
        loadEyeGuideReference();
}

void CameraScreenModel::setReferenceEyes(const std::optional<EyeLocations>& eyes)
{
    referenceEyes_ = eyes;
    emit eyeGuideChanged();
}

void CameraScreenModel::setLiveEyes(const std::optional<EyeGuidePoints>& eyes)
{
    liveEyes_ = eyes;
    emit eyeGuideChanged();
}

void CameraScreenModel::setEyeDetector(EyeDetector detector)
{
    eyeDetector_ = std::move(detector);
}

// Each new reference gets a fresh token and has its eyes cleared. Its thumbnail is loaded at 480 ×
// 2.0 = 960 pixels and its eyes are found off the main thread. A failed detection leaves
// referenceEyes_ empty, so the same photo is examined again on the next call.
void CameraScreenModel::loadEyeGuideReference()
{
    const std::optional<Photo> reference = alignmentReferencePhoto(store_.photos());
    // The same photo keeps its eyes; a new one (the first photo deleted, say) is looked at anew.
    if (reference && referencePhoto_ && reference->id == referencePhoto_->id && referenceEyes_)
        return;
    referencePhoto_ = reference;
    const QUuid token = QUuid::createUuid();
    referenceLoadToken_ = token;
    setReferenceEyes(std::nullopt);
    if (!reference)
        return;
    // A picture of about a thousand pixels is plenty to place two marks on a preview.
    store_.loadThumbnail(*reference, kOverlayTargetSize, 2.0, this, [this, token](const QImage& image) {
        if (token != referenceLoadToken_ || image.isNull())
            return;
        // The detector is copied into the task, so a later setEyeDetector() does not change the
        // function the worker is running.
        runInBackground(
            eyeGuideWork_, TaskPriority::UserInitiated, this, [image, detect = eyeDetector_] { return detect(image); },
            [this, token](const EyeDetectionResult& result) {
                if (token != referenceLoadToken_)
                    return;
                if (const auto* eyes = std::get_if<EyeLocations>(&result)) {
                    setReferenceEyes(*eyes);
                } else {
                    logLine(QStringLiteral("Eye guide: no eyes in the reference photo: ")
                            + std::get<EyeDetectionFailure>(result).message());
                }
            });
    });
}

// Sampling is wanted only while the guide is on, reference eyes are known, no still is in review
// and the session runs. The timer is started only when it is idle, so its phase is not reset by
// repeated checks.
void CameraScreenModel::updateEyeGuideSampling()
{
    const bool wanted = showEyeGuide_ && referenceEyes_ && !showCapturedImage_ && controller_ && controller_->isRunning();
    if (wanted && !eyeGuideTimer_.isActive())
        eyeGuideTimer_.start();
    else if (!wanted)
        eyeGuideTimer_.stop();
}

// analysingLiveFrame_ keeps at most one analysis in flight. The grab is made cheaply on the main
// thread and run on the worker.
void CameraScreenModel::sampleLiveFrame()
{
    if (analysingLiveFrame_ || !showEyeGuide_ || !liveFrameSource_)
        return;
    LiveFrameGrab grab = liveFrameSource_();
    if (!grab)
        return;
    analysingLiveFrame_ = true;
    runInBackground(
        eyeGuideWork_, TaskPriority::Utility, this,
        [grab = std::move(grab), detect = eyeDetector_]() -> std::optional<EyeGuidePoints> {
            const QImage frame = grab();
            if (frame.isNull())
                return std::nullopt;
            // For example, a 1920×1080 frame is reduced to 640×360. Frames with a long side of 640
            // or less are used as they are.
            const QImage small = std::max(frame.width(), frame.height()) > kLiveAnalysisLongSide
                                   ? frame.scaled(kLiveAnalysisLongSide, kLiveAnalysisLongSide, Qt::KeepAspectRatio,
                                                  Qt::FastTransformation)
                                   : frame;
            const EyeDetectionResult result = detect(small);
            const auto* eyes = std::get_if<EyeLocations>(&result);
            if (!eyes || eyes->imageSize.isEmpty())
                return std::nullopt;
            // The result is in fractions of the analysed picture: an eye at (320, 180) in 640×360
            // gives (0.5, 0.5), which maps onto any area size later.
            const auto normalised = [&](QPointF point) {
                return QPointF(point.x() / eyes->imageSize.width(), point.y() / eyes->imageSize.height());
            };
            return EyeGuidePoints{normalised(eyes->leftEye), normalised(eyes->rightEye)};
        },
        [this](const std::optional<EyeGuidePoints>& eyes) {
            analysingLiveFrame_ = false;
            // Found eyes keep the 333 ms pace; no eyes slows sampling to once a second.
            eyeGuideTimer_.setInterval(eyes ? 1000 / kEyeGuideSamplesPerSecond : 1000);
            if (showEyeGuide_)
                setLiveEyes(eyes);
        });
}

QImage CameraScreenModel::shownPicture(const QImage& frame, const QSizeF& area, bool mirrored, int longSide)
{
    if (frame.isNull() || area.isEmpty())
        return {};
    // toAlignedRect rounds outward, so the crop is intersected with the frame to stay inside it.
    const QRect crop = fillSourceRect(QSizeF(frame.size()), area).toAlignedRect() & frame.rect();
    QImage shown = frame.copy(crop);
    if (std::max(shown.width(), shown.height()) > longSide)
        shown = shown.scaled(longSide, longSide, Qt::KeepAspectRatio, Qt::FastTransformation);
    return mirrored ? shown.mirrored(true, false) : shown;
}

// Uses overlayTransform, so the marks sit where the overlay would draw the reference photo's eyes.
EyeGuidePoints CameraScreenModel::marksFor(const EyeLocations& eyes, const QSizeF& area, bool previewMirrored)
{
    const QTransform transform = overlayTransform(eyes.imageSize, area, previewMirrored);
    return {transform.map(eyes.leftEye), transform.map(eyes.rightEye)};
}

bool CameraScreenModel::eyesOnMarks(const EyeGuidePoints& live, const EyeGuidePoints& marks)
{
    // Left and right on screen: the analysis names eyes by the face's sides, which swap with
    // mirroring.
    const auto ordered = [](const EyeGuidePoints& eyes) {
        return eyes.first.x() <= eyes.second.x() ? eyes : EyeGuidePoints{eyes.second, eyes.first};
    };
    const EyeGuidePoints a = ordered(live);
    const EyeGuidePoints b = ordered(marks);
    // The tolerance scales with the marks' spacing: marks 200 px apart allow each eye to be up to
    // 10 px off.
    const double tolerance = kEyeGuideTolerance * QLineF(b.first, b.second).length();
    return QLineF(a.first, b.first).length() <= tolerance && QLineF(a.second, b.second).length() <= tolerance;
}

std::optional<EyeGuidePoints> CameraScreenModel::eyeGuideMarks(const QSizeF& area) const
{
    if (!showEyeGuide_ || !referenceEyes_ || showCapturedImage_ || area.isEmpty())
        return std::nullopt;
    return marksFor(*referenceEyes_, area, mirrorPreview_);
}

// Says the out-of-view notice at most once per turning the guide on, as a transient notice. It
// stays silent when both marks are inside the area or when there are no marks.
void CameraScreenModel::eyeGuideShownIn(const QSizeF& area)
{
    const std::optional<EyeGuidePoints> marks = eyeGuideMarks(area);
    if (!marks || eyeGuideOutOfViewSaid_)
        return;
    const QRectF view(QPointF(0, 0), area);
    if (view.contains(marks->first) && view.contains(marks->second))
        return;
    eyeGuideOutOfViewSaid_ = true;
    cameraNoticeIsTransient_ = true;
    setCameraNotice(tr("The first photo's eyes fall outside this camera's picture, so the Eye Guide cannot show them."));
}

// Live eye fractions are scaled onto the area: (0.5, 0.4) on 800×600 becomes (400, 240), and is
// then compared with the marks.
bool CameraScreenModel::eyeGuideAligned(const QSizeF& area) const
{
    const std::optional<EyeGuidePoints> marks = eyeGuideMarks(area);
    if (!marks || !liveEyes_)
        return false;
    const auto onArea = [&](QPointF fraction) { return QPointF(fraction.x() * area.width(), fraction.y() * area.height()); };
    return eyesOnMarks({onArea(liveEyes_->first), onArea(liveEyes_->second)}, *marks);
}

// Cycles to the next camera in the list, wrapping around. With three cameras the third goes back
// to the first. A current camera missing from the list counts as index 0, so the second one is
// chosen.
void CameraScreenModel::switchCamera()
{
    if (!controller_)
        return;
    const CameraDeviceList& cameras = controller_->availableCameras();
    const std::optional<CameraDevice>& current = controller_->currentCamera();
    if (cameras.size() < 2 || !current)
        return;
    const auto found = std::find_if(cameras.cbegin(), cameras.cend(),
                                    [&](const CameraDevice& camera) { return camera.id == current->id; });
    const qsizetype index = found == cameras.cend() ? 0 : found - cameras.cbegin();
    controller_->switchCamera(cameras[(index + 1) % cameras.size()]);
}

void CameraScreenModel::dismiss()
{
    if (onDismiss_)
        onDismiss_();
    else
        emit dismissRequested();
}

// When the error is cleared, the notice is blanked only if it still shows the old error, so a
// camera notice set in the meantime survives.
void CameraScreenModel::setSaveError(std::optional<QString> message)
{
    // The tray panel is a popup, which an alert window of its own would close, and the still in
    // review with it: there the reason stays on the picture until the next try or a retake.
    if (isCompact() && (message || (saveError_ && cameraNotice_ == *saveError_)))
        setCameraNotice(message.value_or(QString()));
    saveError_ = std::move(message);
    emit saveErrorChanged();
}

void CameraScreenModel::setCapturedImage(const QImage& image)
{
    capturedImage_ = image;
    emit capturedImageChanged();
}

void CameraScreenModel::setShowCapturedImage(bool on)
{
    showCapturedImage_ = on;
    emit showCapturedImageChanged();
}

void CameraScreenModel::setShowOverlay(bool on)
{
    showOverlay_ = on;
    emit showOverlayChanged();
}

void CameraScreenModel::setLastPhotoPreview(const QImage& image)
{
    lastPhotoPreview_ = image;
    emit lastPhotoPreviewChanged();
}

void CameraScreenModel::setIsSaving(bool saving)
{
    isSaving_ = saving;
    emit isSavingChanged();
}

double CameraScreenModel::overlayOpacity() const
{
    return store_.overlayOpacity();
}

bool CameraScreenModel::canSwitchCamera() const
{
    return controller_ && controller_->availableCameras().size() > 1;
}

// Before the controller exists, a 4:3 ratio is reported.
double CameraScreenModel::previewAspectRatio() const
{
    return controller_ ? controller_->previewAspectRatio() : 4.0 / 3.0;
}

QString CameraScreenModel::overlayActionText() const
{
    return showOverlay_ ? tr("Hide Overlay") : tr("Show Overlay");
}

QString CameraScreenModel::overlayActionSymbol() const
{
    return showOverlay_ ? QStringLiteral("person.crop.rectangle.stack.fill")
                        : QStringLiteral("person.crop.rectangle.stack");
}

}  // namespace dayloom
