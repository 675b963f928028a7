#pragma once

#include "camera/camera_controller.h"
#include "face/eye_detection.h"
#include "store/photo.h"
#include "platform/async.h"

#include <QImage>
#include <QObject>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace dayloom {

class PhotoStore;

// Calls back once a second while started: the shutter's countdown runs on it, and tests step it
// by hand. Main thread only.
class CountdownTicker {
public:
    virtual ~CountdownTicker() = default;
    // Replaces any earlier callback; the first call comes a second after starting.
    virtual void start(std::function<void()> onTick) = 0;
    virtual void stop() = 0;
};

// The ticker of the application, on a QTimer.
std::unique_ptr<CountdownTicker> makeSecondTicker();

// Two eye points on the preview area (or, normalised, as fractions of its width and height).
struct EyeGuidePoints {
    QPointF first;
    QPointF second;
    friend bool operator==(const EyeGuidePoints&, const EyeGuidePoints&) = default;
};

// Finds the eyes of a picture; called on the screen's worker thread.
using EyeDetector = std::function<EyeDetectionResult(const QImage&)>;

// The camera screen without widgets: the live/review/saving states, the last-photo overlay and
// its loading, the save hand-over to the store, camera switching, and what each control shows
// and whether it is enabled, for both hosts (the main window's regular layout and the tray
// panel's compact one). The screen owns one CameraController from its first showing until it is
// destroyed; hosts build a new screen, and so a new controller, each time they show the camera.
//
// Main thread only. Every published property has a change signal emitted after each assignment.
class CameraScreenModel : public QObject {
    Q_OBJECT

public:
    // `backend` makes the controller's camera (empty: the system's cameras).
    CameraScreenModel(PhotoStore& store, CameraBackendFactory backend, bool embeddedInAppChrome,
                      bool compactMenuBarChrome, QObject* parent = nullptr);
    ~CameraScreenModel() override;

    // What the host does once the photo is saved or the close button is pressed. Without one the
    // screen asks its host to close it through dismissRequested().
    void setOnDismiss(std::function<void()> onDismiss) { onDismiss_ = std::move(onDismiss); }
    // The pixel ratio of the screen the overlay is shown on (the primary screen's by default, 2
    // without a screen); the overlay is loaded at 480 points times it.
    void setBackingScaleFactor(double scale) { backingScaleFactor_ = scale; }
    double backingScaleFactor() const { return backingScaleFactor_; }

    // --- lifecycle ---
    // Each time the screen comes on display: back to live with the overlay off, the preferred
    // camera position from the settings, a new overlay load, the session started.
    void shown();
    // When the screen leaves the display: the session stops.
    void removed();

    // --- actions ---
    // The shutter (button, Return, Space): with the timer off it captures; with the timer on it
    // starts the countdown, and pressed again while counting it cancels it. Nothing in review.
    void pressShutter();
    void cancelCountdown();
    // The timer control's choice: used from now on and remembered in the settings.
    void chooseCaptureTimer(int seconds);
    // Takes the still now.
    void capture();
    void retake();
    void save();
    void toggleOverlay();
    void toggleMirrorPreview();
    void toggleEyeGuide();
    void switchCamera();
    void dismiss();

    // --- published state ---
    CameraController* controller() const { return controller_.get(); }
    const QImage& capturedImage() const { return capturedImage_; }
    void setCapturedImage(const QImage& image);
    bool showCapturedImage() const { return showCapturedImage_; }
    void setShowCapturedImage(bool on);
    bool showOverlay() const { return showOverlay_; }
    void setShowOverlay(bool on);
    const QImage& lastPhotoPreview() const { return lastPhotoPreview_; }
    void setLastPhotoPreview(const QImage& image);
    bool isSaving() const { return isSaving_; }
    void setIsSaving(bool saving);
    // Why the last "Use Photo" failed, until the person has read it.
    const std::optional<QString>& saveError() const { return saveError_; }
    void setSaveError(std::optional<QString> message);
    // Whether the live preview is shown mirrored, as a mirror shows the face (on unless turned
    // off). The still is kept mirrored either way, so every photo of the diary faces the same
    // way; the overlay of the last photo and the eye guide follow the live picture.
    bool mirrorPreview() const { return mirrorPreview_; }
    void setMirrorPreview(bool on);
    // --- eye guide ---
    // Two marks on the live picture where the reference photo's eyes are (the photo the diary is
    // aligned on, see alignment_reference.h), placed as its overlay would draw it, so the person
    // can put their eyes on them. A few times a second the eyes of the live picture are looked
    // for off the main thread; the marks turn to the accent colour while both eyes lie within
    // kEyeGuideTolerance of the eye distance from them.
    bool showEyeGuide() const { return showEyeGuide_; }
    void setShowEyeGuide(bool on);
    // The reference eyes, in the pixels of the reference picture they were found in.
    const std::optional<EyeLocations>& referenceEyes() const { return referenceEyes_; }
    void setReferenceEyes(const std::optional<EyeLocations>& eyes);
    // The eyes in the live picture as last seen, as fractions of the preview area.
    const std::optional<EyeGuidePoints>& liveEyes() const { return liveEyes_; }
    void setLiveEyes(const std::optional<EyeGuidePoints>& eyes);
    // The marks on a preview area of `area` size; none while the guide is off, in review or
    // without reference eyes.
    std::optional<EyeGuidePoints> eyeGuideMarks(const QSizeF& area) const;
    // Whether the live eyes are on the marks.
    bool eyeGuideAligned(const QSizeF& area) const;
    // Told by the view where the marks fall on its `area`-sized preview: when a mark falls outside
    // it (the first photo is of another shape than this camera's picture), the screen says so once
    // each time the guide is turned on, rather than showing nothing.
    void eyeGuideShownIn(const QSizeF& area);
    // Where the guide's pictures come from: the source hands out, on the main thread and cheaply,
    // a grab that makes the live picture as shown on the preview (filling it, mirrored as shown)
    // on the worker thread, where the conversion costs the preview nothing; an empty grab when
    // there is no picture. And the eye finder (dlib's by default).
    using LiveFrameGrab = std::function<QImage()>;
    void setLiveFrameSource(std::function<LiveFrameGrab()> source) { liveFrameSource_ = std::move(source); }
    void setEyeDetector(EyeDetector detector);
    // Looks at the live picture now, unless a look is still under way (the guide's timer calls
    // this kEyeGuideSamplesPerSecond times a second while the guide shows marks and the eyes were
    // found last time, once a second while they were not: with nobody in view each look is the
    // slowest, and the guide has nothing to show anyway).
    void sampleLiveFrame();

    // Pure: the marks of `eyes` (found in a picture of eyes.imageSize) on an `area`-sized preview,
    // through the overlay's geometry.
    static EyeGuidePoints marksFor(const EyeLocations& eyes, const QSizeF& area, bool previewMirrored);
    // Pure: both live eyes within the tolerance of the marks, matched left to right on screen.
    static bool eyesOnMarks(const EyeGuidePoints& live, const EyeGuidePoints& marks);

    // What the screen says about its camera over the preview: that the camera in use was
    // unplugged, and which one took its place or that none is left; empty for nothing.
    const QString& cameraNotice() const { return cameraNotice_; }
    void setCameraNotice(const QString& notice);
    // Whether the notice is about a camera that took the place of the lost one (and can go after
    // a moment), rather than about having no camera.
    bool cameraNoticeIsTransient() const { return cameraNoticeIsTransient_; }

    // Seconds the shutter counts down before the still: 0 (off), 3 or 10.
    int captureTimerSeconds() const { return captureTimerSeconds_; }
    void setCaptureTimerSeconds(int seconds);
    // Seconds left of the running countdown; 0 when none runs.
    int countdownRemaining() const { return countdownRemaining_; }
    void setCountdownRemaining(int seconds);
    bool isCountingDown() const { return countdownRemaining_ > 0; }
    // Whether the shutter makes its sound (the "Shutter Sound" setting).
    bool shutterSoundEnabled() const;
    // The clock of the countdown (the application's by default).
    void setCountdownTicker(std::unique_ptr<CountdownTicker> ticker);
    QUuid overlayLoadToken() const { return overlayLoadToken_; }
    // A new value starts a new overlay load, which replaces the one in progress.
    void setOverlayLoadToken(const QUuid& token);

    // --- derived: what the screen shows ---
    bool embeddedInAppChrome() const { return embeddedInAppChrome_; }
    bool isCompact() const { return compactMenuBarChrome_; }
    bool showsCloseButton() const { return !embeddedInAppChrome_; }
    double overlayOpacity() const;
    bool hasOverlayPhoto() const { return !lastPhotoPreview_.isNull(); }
    // The overlay layer is on the preview.
    bool showsOverlayLayer() const { return showOverlay_ && hasOverlayPhoto(); }
    // The "Alignment overlay" badge: regular layout, overlay on, no still in review.
    bool showsOverlayBadge() const { return !isCompact() && showsOverlayLayer() && !showCapturedImage_; }
    // The still covers the preview.
    bool showsReviewedStill() const { return showCapturedImage_ && !capturedImage_.isNull(); }
    bool canSwitchCamera() const;
    double previewAspectRatio() const;
    // The window toolbar's two actions (main window only, not during review).
    bool showsToolbarActions() const { return embeddedInAppChrome_ && !compactMenuBarChrome_ && !showCapturedImage_; }
    QString overlayActionText() const;
    QString overlayActionSymbol() const;

    static constexpr double kOverlayTargetSize = 480;
    // The timer's choices, in seconds, and how the timer control names them.
    static QList<int> captureTimerChoices() { return {0, 3, 10}; }
    static QString captureTimerText(int seconds);
    static constexpr double kEyeGuideTolerance = 0.05;
    static constexpr int kEyeGuideSamplesPerSecond = 3;
    // Live pictures are looked at reduced to this long side: a selfie's face is large, and the
    // smaller picture keeps each look short.
    static constexpr int kLiveAnalysisLongSide = 640;
    // Ready for a crop of `frame` filling an `area`-shaped preview, reduced to at most `longSide`,
    // mirrored when the preview is. Any thread.
    static QImage shownPicture(const QImage& frame, const QSizeF& area, bool mirrored, int longSide);

signals:
    void capturedImageChanged();
    void showCapturedImageChanged();
    void showOverlayChanged();
    void lastPhotoPreviewChanged();
    void isSavingChanged();
    void saveErrorChanged();
    void overlayLoadTokenChanged();
    void overlayOpacityChanged();
    void captureTimerSecondsChanged();
    void mirrorPreviewChanged();
    // The eye guide's state, its reference eyes or the live eyes changed.
    void eyeGuideChanged();
    void cameraNoticeChanged();
    // The live picture's camera is gone: what it showed last must not stay on screen.
    void livePictureLost();
    void countdownRemainingChanged();
    // A still is being taken now: the screen flashes and plays the shutter sound.
    void shutterFired();
    // The controller's cameras or its preview aspect ratio changed (and with them the switch
    // controls and the host's size).
    void camerasChanged();
    void previewAspectRatioChanged();
    void dismissRequested();

private:
    void ensureController();
    void loadOverlay();
    void photosChanged();
    void countdownTick();
    void loadEyeGuideReference();
    void cameraDisconnected(const CameraDevice& lost, const CameraDevice& replacement);
    void updateEyeGuideSampling();

    PhotoStore& store_;
    CameraBackendFactory backend_;
    const bool embeddedInAppChrome_;
    const bool compactMenuBarChrome_;
    std::function<void()> onDismiss_;
    double backingScaleFactor_;

    std::unique_ptr<CameraController> controller_;
    QImage capturedImage_;
    bool showCapturedImage_ = false;
    bool showOverlay_ = false;
    QImage lastPhotoPreview_;
    bool isSaving_ = false;
    bool capturing_ = false;  // a still asked of the camera has not come yet
    std::optional<QString> saveError_;
    QUuid overlayLoadToken_ = QUuid::createUuid();
    qsizetype photoCount_ = -1;
    bool mirrorPreview_ = true;
    int captureTimerSeconds_ = 0;
    int countdownRemaining_ = 0;
    std::unique_ptr<CountdownTicker> ticker_;

    QString cameraNotice_;
    bool cameraNoticeIsTransient_ = false;
    bool eyeGuideOutOfViewSaid_ = false;
    bool showEyeGuide_ = false;
    std::optional<EyeLocations> referenceEyes_;
    std::optional<Photo> referencePhoto_;
    QUuid referenceLoadToken_;
    std::optional<EyeGuidePoints> liveEyes_;
    std::function<LiveFrameGrab()> liveFrameSource_;
    EyeDetector eyeDetector_;
    bool analysingLiveFrame_ = false;
    QTimer eyeGuideTimer_;
    // Declared last: its work ends before anything it may use goes.
    WorkerPool eyeGuideWork_{1, QStringLiteral("EyeGuide")};
};

}  // namespace dayloom
