/*
 * Builds the camera screen from a CameraScreenModel as one of two layouts, chosen once in the
 * constructor by model_.isCompact(): a control bar under the preview, or bands and buttons
 * floating on the preview. Control widgets, toolbar actions and key shortcuts forward straight to
 * model slots. Model change signals lead back to refresh(), which reads the whole model state and
 * pushes it into the preview and whichever controls exist. Floating children of the preview are
 * placed by hand in placeFloatingControls(), run on every preview resize and notice change.
 * Non-spontaneous show and hide tell the model shown() and removed(); the first show also hands
 * the preview's video sink to the controller.
 */
#include "camera/camera_view.h"

#include "camera/camera_buttons.h"
#include "camera/camera_control_bar.h"
#include "camera/camera_preview_widget.h"
#include "platform/appearance.h"
#include "platform/camera_frames.h"
#include "platform/error_alert.h"


#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QVBoxLayout>
#include <QVideoSink>

namespace dayloom {

namespace {

// A translucent strip over the picture.
class TranslucentBand : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills the whole band with the translucent colour derived from its palette, so the picture
    // stays visible behind the review buttons.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), translucentPanelBackground(palette()));
    }
};

// Side of the empty square shown instead of the switch button when switching is not possible, so
// the right-hand group does not shrink.
constexpr int kCompactPlaceholderSide = 34;
// How long the notice that another camera took over stays.
constexpr int kTransientNoticeMilliseconds = 5000;
// Between the round buttons on one side of the panel's shutter.
constexpr int kCompactSpacing = 10;

// The application's palette in full, so that controls do not inherit a host's black backdrop.
QPalette applicationPalette()
{
    QPalette palette = QApplication::palette();
    // Marks every role as explicitly set, so a widget given this palette resolves none of its
    // colours from its parent's palette.
    palette.setResolveMask(~QPalette::ResolveMask(0));
    return palette;
}

}  // namespace

CameraView::CameraView(PhotoStore& store, CameraBackendFactory backend, bool embeddedInAppChrome,
                       bool compactMenuBarChrome, QWidget* parent)
    : QWidget(parent),
      model_(store, std::move(backend), embeddedInAppChrome, compactMenuBarChrome),
      shutterSound_(systemShutterSound())
{
    setObjectName(QStringLiteral("cameraView"));
    setAccessibleName(tr("Camera"));
    // Set again in showEvent, once the view is shown on a screen.
    model_.setBackingScaleFactor(devicePixelRatioF());

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    preview_ = new CameraPreviewWidget;
    // The floating controls follow the preview's own palette, not the black backdrop.
    preview_->setPalette(applicationPalette());
    // Lets eventFilter see the preview's resizes, which the floating controls and eye guide depend
    // on.
    preview_->installEventFilter(this);
    // Stretch 1 gives the preview all the height the control bar does not take.
    column->addWidget(preview_, 1);

    if (model_.isCompact()) {
        buildCompactControls();
    } else {
        controlBar_ = new CameraControlBar(!model_.showsCloseButton());
        controlBar_->setPalette(applicationPalette());
        connect(controlBar_, &CameraControlBar::captureRequested, &model_, &CameraScreenModel::pressShutter);
        connect(controlBar_, &CameraControlBar::timerChosen, &model_, &CameraScreenModel::chooseCaptureTimer);
        connect(controlBar_, &CameraControlBar::toggleMirrorRequested, &model_, &CameraScreenModel::toggleMirrorPreview);
        connect(controlBar_, &CameraControlBar::toggleEyeGuideRequested, &model_, &CameraScreenModel::toggleEyeGuide);
        connect(controlBar_, &CameraControlBar::saveRequested, &model_, &CameraScreenModel::save);
        connect(controlBar_, &CameraControlBar::retakeRequested, &model_, &CameraScreenModel::retake);
        connect(controlBar_, &CameraControlBar::toggleOverlayRequested, &model_, &CameraScreenModel::toggleOverlay);
        connect(controlBar_, &CameraControlBar::switchCameraRequested, &model_, &CameraScreenModel::switchCamera);
        column->addWidget(controlBar_);
        // badge_ exists only in the regular layout; placeFloatingControls and refresh check it for
        // null.
        badge_ = new OverlayBadge(preview_);
    }
    if (model_.showsCloseButton()) {
        // A child of the preview so it floats on the picture; placeFloatingControls puts it in the
        // top-left corner.
        closeButton_ = new CameraCloseButton(model_.isCompact(), preview_);
        connect(closeButton_, &QAbstractButton::clicked, &model_, &CameraScreenModel::dismiss);
    }

    // What happened to the camera, in a band across the middle of the picture.
    notice_ = new QLabel(preview_);
    notice_->setObjectName(QStringLiteral("cameraNotice"));
    notice_->setWordWrap(true);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setMargin(12);
    notice_->setAutoFillBackground(true);
    QPalette noticePalette = notice_->palette();
    // Black at alpha 170 of 255, painted as the label's background because autoFillBackground is
    // on.
    noticePalette.setColor(QPalette::Window, QColor(0, 0, 0, 170));
    noticePalette.setColor(QPalette::WindowText, Qt::white);
    notice_->setPalette(noticePalette);
    // Stays hidden until cameraNoticeChanged brings non-empty text.
    notice_->hide();
    noticeTimer_ = new QTimer(this);
    noticeTimer_->setSingleShot(true);
    noticeTimer_->setInterval(kTransientNoticeMilliseconds);
    connect(noticeTimer_, &QTimer::timeout, this, [this] {
        // Checks again at expiry, so a notice that has become non-transient in the meantime is not
        // wiped.
        if (model_.cameraNoticeIsTransient())
            model_.setCameraNotice(QString());
    });
    // On each change the text, visibility and placement follow the model; a transient notice
    // restarts the timer, so every new one gets the full 5000 ms.
    connect(&model_, &CameraScreenModel::cameraNoticeChanged, this, [this] {
        const QString& text = model_.cameraNotice();
        notice_->setText(text);
        notice_->setAccessibleName(text);
        notice_->setVisible(!text.isEmpty());
        placeFloatingControls();
        if (model_.cameraNoticeIsTransient())
            noticeTimer_->start();
        else
            noticeTimer_->stop();
    });
    // Clears the last frame so a lost camera does not leave a frozen picture on screen.
    connect(&model_, &CameraScreenModel::livePictureLost, preview_, &CameraPreviewWidget::clearFrame);

    overlayAction_ = new QAction(this);
    overlayAction_->setToolTip(tr("Toggle last-photo alignment overlay"));
    connect(overlayAction_, &QAction::triggered, &model_, &CameraScreenModel::toggleOverlay);
    switchAction_ = new QAction(symbolicIcon(QStringLiteral("arrow.triangle.2.circlepath.camera"),
                                                 QApplication::palette().color(QPalette::ButtonText)),
                                tr("Switch Camera"), this);
    switchAction_->setToolTip(tr("Switch camera"));
    connect(switchAction_, &QAction::triggered, &model_, &CameraScreenModel::switchCamera);

    // A key held a moment too long must not repeat into the next step: the shutter's press into
    // "Use Photo" of the still it took, before the person has seen it.
    const auto shortcut = [this](Qt::Key key, void (CameraView::*pressed)()) {
        // WidgetWithChildrenShortcut makes the key fire only while focus is on this view or one of
        // its children.
        auto* made = new QShortcut(QKeySequence(key), this, this, pressed);
        made->setContext(Qt::WidgetWithChildrenShortcut);
        made->setAutoRepeat(false);
    };
    // Return and the keypad's Enter do the same thing.
    shortcut(Qt::Key_Return, &CameraView::returnPressed);
    shortcut(Qt::Key_Enter, &CameraView::returnPressed);
    shortcut(Qt::Key_Escape, &CameraView::escapePressed);
    // Space presses the shutter, as in camera apps; on a focused button it presses that button.
    shortcut(Qt::Key_Space, &CameraView::spacePressed);

    // Every one of these signals runs the full refresh, which reads all of the model's state, so
    // their order does not matter.
    for (auto signal : {&CameraScreenModel::capturedImageChanged, &CameraScreenModel::showCapturedImageChanged,
                        &CameraScreenModel::showOverlayChanged, &CameraScreenModel::lastPhotoPreviewChanged,
                        &CameraScreenModel::isSavingChanged, &CameraScreenModel::overlayOpacityChanged,
                        &CameraScreenModel::camerasChanged, &CameraScreenModel::captureTimerSecondsChanged,
                        &CameraScreenModel::countdownRemainingChanged, &CameraScreenModel::mirrorPreviewChanged})
        connect(&model_, signal, this, &CameraView::refresh);
    connect(&model_, &CameraScreenModel::eyeGuideChanged, this, &CameraView::refresh);
    // The guide looks at the picture as it is shown, made from the camera's own frame (sharper
    // than the preview in a small panel) on the guide's worker thread.
    model_.setLiveFrameSource([this]() -> CameraScreenModel::LiveFrameGrab {
        // Reads the widget here, in the outer function; the returned closure works only on its
        // by-value captures of the frame, size and mirroring and never touches preview_.
        QVideoFrame frame = preview_->latestSourceFrame();
        if (!frame.isValid())
            return {};
        return [frame, area = QSizeF(preview_->size()), mirrored = preview_->isMirrored()] {
            return CameraScreenModel::shownPicture(imageFromCameraFrame(frame), area, mirrored,
                                                   CameraScreenModel::kLiveAnalysisLongSide);
        };
    });
    connect(&model_, &CameraScreenModel::shutterFired, this, [this] {
        // The flash is always drawn; the sound plays only while the model allows it.
        preview_->flash();
        if (model_.shutterSoundEnabled())
            shutterSound_.play();
    });
    connect(&model_, &CameraScreenModel::previewAspectRatioChanged, this,
            [this] { emit previewAspectRatioChanged(model_.previewAspectRatio()); });
    connect(&model_, &CameraScreenModel::saveErrorChanged, this, [this] {
        // In the tray panel the model shows it on the picture instead.
        if (const std::optional<QString>& message = model_.saveError(); message && !model_.isCompact())
            openErrorAlert(this, *message, [this] { model_.setSaveError(std::nullopt); });
    });
    // The view must be able to take focus, as showEvent gives it, for its shortcuts to fire.
    setFocusPolicy(Qt::StrongFocus);
    refresh();
}

// Runs before the members and the preview child are destroyed; a null controller means there is no
// session to detach.
CameraView::~CameraView()
{
    // The sink dies with the preview: the session lets go of it first.
    if (CameraController* controller = model_.controller())
        controller->setVideoSink(nullptr);
}

// Two bands on the preview: the live one (overlay and eye guide, the shutter between two
// stretches, timer and switch) and the review one (Retake, Use Photo). refresh() shows exactly one
// of them and placeFloatingControls() anchors both to the bottom.
void CameraView::buildCompactControls()
{
    compactLive_ = new QWidget(preview_);
    auto* live = new QHBoxLayout(compactLive_);
    // Left and right margins of 20 and a bottom margin of 14; the buttons sit on the band's bottom
    // edge.
    live->setContentsMargins(20, 0, 20, 14);
    live->setSpacing(0);
    compactOverlay_ = new CameraRoundButton(CameraRoundButton::Style::CompactOverlay,
                                            QStringLiteral("person.crop.rectangle.stack"),
                                            QStringLiteral("person.crop.rectangle.stack.fill"), tr("Show last photo overlay"));
    connect(compactOverlay_, &QAbstractButton::clicked, &model_, &CameraScreenModel::toggleOverlay);
    live->addWidget(compactOverlay_, 0, Qt::AlignBottom);
    live->addSpacing(kCompactSpacing);
    compactEyeGuide_ = new CameraRoundButton(CameraRoundButton::Style::CompactOverlay, QStringLiteral("eye"), QString(),
                                             tr("Eye Guide"));
    compactEyeGuide_->setCheckable(true);
    connect(compactEyeGuide_, &QAbstractButton::clicked, &model_, &CameraScreenModel::toggleEyeGuide);
    live->addWidget(compactEyeGuide_, 0, Qt::AlignBottom);
    // The stretches on both sides of the shutter keep it between the two groups.
    live->addStretch();
    auto* shutter = new CompactShutterButton;
    // Kept so refresh can put focus back on the shutter when review ends.
    compactShutter_ = shutter;
    connect(shutter, &QAbstractButton::clicked, &model_, &CameraScreenModel::pressShutter);
    live->addWidget(shutter, 0, Qt::AlignBottom);
    live->addStretch();
    compactTimer_ = new CameraTimerButton(CameraRoundButton::Style::CompactOverlay);
    connect(compactTimer_, &CameraTimerButton::secondsChosen, &model_, &CameraScreenModel::chooseCaptureTimer);
    live->addWidget(compactTimer_, 0, Qt::AlignBottom);
    live->addSpacing(kCompactSpacing);
    compactSwitch_ = new CameraRoundButton(CameraRoundButton::Style::CompactOverlay,
                                           QStringLiteral("arrow.triangle.2.circlepath.camera"), QString(),
                                           tr("Switch camera"));
    connect(compactSwitch_, &QAbstractButton::clicked, &model_, &CameraScreenModel::switchCamera);
    live->addWidget(compactSwitch_, 0, Qt::AlignBottom);
    // Shown in place of compactSwitch_ while the model cannot switch cameras; refresh keeps the
    // two exclusive.
    compactSwitchPlaceholder_ = new QWidget;
    compactSwitchPlaceholder_->setFixedSize(kCompactPlaceholderSide, kCompactPlaceholderSide);
    live->addWidget(compactSwitchPlaceholder_, 0, Qt::AlignBottom);

    compactReview_ = new TranslucentBand(preview_);
    auto* review = new QHBoxLayout(compactReview_);
    review->setContentsMargins(12, 10, 12, 10);
    review->setSpacing(10);
    auto* retake = new QPushButton(tr("Retake"));
    // Kept so refresh can move focus here when review begins.
    compactRetake_ = retake;
    retake->setAccessibleName(tr("Retake"));
    connect(retake, &QPushButton::clicked, &model_, &CameraScreenModel::retake);
    review->addWidget(retake);
    review->addStretch();
    auto* usePhoto = new ProminentButton(tr("Use Photo"), false);
    connect(usePhoto, &QAbstractButton::clicked, &model_, &CameraScreenModel::save);
    review->addWidget(usePhoto);
}

// The preview has no layout for its floating children, so each one is given its geometry here from
// the preview's current rect.
void CameraView::placeFloatingControls()
{
    const QRect area = preview_->rect();
    if (closeButton_) {
        // Inset of 8 in the compact layout, 14 in the regular one.
        const int inset = model_.isCompact() ? 8 : 14;
        closeButton_->move(area.left() + inset, area.top() + inset);
        closeButton_->raise();
    }
    // A hidden notice is skipped; the notice handler calls this again right after making it
    // visible.
    if (notice_ && notice_->isVisible()) {
        // At most 420 wide with 16 on each side: a 300 wide preview gives min(268, 420) = 268,
        // placed from x = 150 - 134 = 16.
        const int width = std::min(area.width() - 32, 420);
        // heightForWidth lets the wrapped text choose the height for that width.
        const int height = notice_->heightForWidth(width);
        notice_->setGeometry(area.center().x() - width / 2, area.center().y() - height / 2, width, height);
        notice_->raise();
    }
    if (badge_)
        badge_->move(area.right() + 1 - 14 - badge_->width(), area.top() + 14);
    if (compactLive_) {
        const int height = compactLive_->sizeHint().height();
        // Anchored to the bottom edge: a 400 high area and a 60 high band give y = 400 - 60 = 340.
        compactLive_->setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
    }
    if (compactReview_) {
        const int height = compactReview_->sizeHint().height();
        compactReview_->setGeometry(area.left(), area.bottom() + 1 - height, area.width(), height);
    }
}

bool CameraView::eventFilter(QObject* watched, QEvent* event)
{
    // Only the preview's resizes matter; the eye guide's marks are computed for the area's size.
    if (watched == preview_ && event->type() == QEvent::Resize) {
        placeFloatingControls();
        refreshEyeGuide();
    }
    // The base result is returned, so the event still reaches the preview.
    return QWidget::eventFilter(watched, event);
}

void CameraView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show event from the window system is ignored; only the application showing the view starts
    // the camera.
    if (event->spontaneous())
        return;
    model_.setBackingScaleFactor(devicePixelRatioF());
    model_.shown();
    // attached_ never goes back to false, so the sink is handed over only on the first show.
    if (!attached_) {
        model_.controller()->setVideoSink(preview_->videoSink());
        attached_ = true;
    }
    // Sent on every show, so the host gets the ratio without waiting for a change.
    emit previewAspectRatioChanged(model_.previewAspectRatio());
    // Focus in the view is what lets its shortcuts fire.
    setFocus();
}

void CameraView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        model_.removed();
}

void CameraView::returnPressed()
{
    // In review Return keeps the photo; while live it presses the shutter.
    if (model_.showCapturedImage())
        model_.save();
    else
        model_.pressShutter();
}

void CameraView::spacePressed()
{
    // A shortcut comes before the focused widget's own keys: a keyboard user on "Timer" or
    // "Eye Guide" means that control, not the shutter.
    auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
    // The focused button must be inside this view and enabled; otherwise Space falls through to
    // the shutter.
    if (focused && isAncestorOf(focused) && focused->isEnabled()) {
        focused->click();
        return;
    }
    // In review Space does nothing, so it cannot keep a photo by mistake.
    if (!model_.showCapturedImage())
        model_.pressShutter();
}

void CameraView::escapePressed()
{
    // Checked in this order, so a countdown is cancelled before anything else; in the regular
    // layout Escape while live does nothing.
    if (model_.isCountingDown())
        model_.cancelCountdown();
    else if (model_.showCapturedImage())
        model_.retake();
    else if (model_.isCompact())
        model_.dismiss();
}

void CameraView::refreshEyeGuide()
{
    const QSizeF area = preview_->size();
    const std::optional<EyeGuidePoints> marks = model_.eyeGuideMarks(area);
    // The marks are converted into the pair the preview takes, together with whether the guide is
    // aligned for this area.
    preview_->setEyeGuide(marks ? std::optional(std::pair(marks->first, marks->second)) : std::nullopt,
                          model_.eyeGuideAligned(area));
    // Reports the area the guide was just drawn for back to the model.
    model_.eyeGuideShownIn(area);
}

void CameraView::refresh()
{
    // Read once, so the control bar and both compact bands follow the same state.
    const bool reviewing = model_.showCapturedImage();
    preview_->setMirrored(model_.mirrorPreview());
    preview_->setOverlay(model_.lastPhotoPreview(), model_.overlayOpacity(), model_.showsOverlayLayer());
    // An empty image takes the still off the preview.
    preview_->setStill(model_.showsReviewedStill() ? model_.capturedImage() : QImage());
    preview_->setCountdown(model_.countdownRemaining());
    refreshEyeGuide();
    if (badge_)
        badge_->setVisible(model_.showsOverlayBadge());
    if (controlBar_) {
        controlBar_->setReviewing(reviewing);
        controlBar_->setOverlaySelected(model_.showOverlay());
        controlBar_->setHasOverlayPhoto(model_.hasOverlayPhoto());
        controlBar_->setCanSwitchCamera(model_.canSwitchCamera());
        controlBar_->setTimerSeconds(model_.captureTimerSeconds());
        controlBar_->setMirrorPreview(model_.mirrorPreview());
        controlBar_->setEyeGuide(model_.showEyeGuide(), model_.hasOverlayPhoto());
    }
    if (compactLive_) {
        // Focus in the band that goes away would fall to the next control, the panel's Close:
        // it moves to the first control of the band that takes its place instead.
        QWidget* leaving = reviewing ? compactLive_ : compactReview_;
        // Checked before the bands are shown or hidden, because hiding the band takes focus out of
        // it; a null focus widget gives false.
        const bool focusLeaves = leaving->isVisible() && leaving->isAncestorOf(QApplication::focusWidget());
        compactLive_->setVisible(!reviewing);
        compactReview_->setVisible(reviewing);
        if (focusLeaves)
            (reviewing ? compactRetake_ : compactShutter_)->setFocus(Qt::OtherFocusReason);
        compactOverlay_->setSelected(model_.showOverlay());
        compactOverlay_->setEnabled(model_.hasOverlayPhoto());
        compactSwitch_->setVisible(model_.canSwitchCamera());
        compactSwitchPlaceholder_->setVisible(!model_.canSwitchCamera());
        compactTimer_->setSeconds(model_.captureTimerSeconds());
        compactEyeGuide_->setSelected(model_.showEyeGuide());
        compactEyeGuide_->setEnabled(model_.hasOverlayPhoto());
    }
    // The actions are updated in both layouts but are visible only while the model shows toolbar
    // actions.
    overlayAction_->setText(model_.overlayActionText());
    overlayAction_->setIcon(symbolicIcon(model_.overlayActionSymbol(), QApplication::palette().color(QPalette::ButtonText)));
    overlayAction_->setEnabled(model_.hasOverlayPhoto());
    overlayAction_->setVisible(model_.showsToolbarActions());
    switchAction_->setEnabled(model_.canSwitchCamera());
    switchAction_->setVisible(model_.showsToolbarActions());
}

}  // namespace dayloom
