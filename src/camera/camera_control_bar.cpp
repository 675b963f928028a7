/*
 * Builds the large camera screen's bottom bar as two stacked pages: live controls around the
 * shutter, and review buttons after a capture. Button clicks are only re-emitted as request
 * signals; the bar changes state only when its setters are called, so the owning screen's model
 * stays in charge of every state. When the auxiliary controls are off, the overlay and switch
 * buttons are never created and their pointers stay null, so their setters check before use, while
 * the eye guide, mirror and timer always exist. The bar paints its own near-opaque background and
 * top divider.
 */
#include "camera/camera_control_bar.h"

#include "camera/camera_buttons.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>

#include <algorithm>

namespace dayloom {

namespace {

// Between the round buttons of one side of the shutter.
constexpr int kGroupSpacing = 12;

// An empty square standing in for a hidden round button; screen readers do not see it.
QWidget* placeholder(int side)
{
    auto* square = new QWidget;
    square->setFixedSize(side, side);
    square->setAccessibleName(QString());
    square->setFocusPolicy(Qt::NoFocus);
    return square;
}

}  // namespace

CameraControlBar::CameraControlBar(bool showsAuxiliaryControls, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("cameraControlBar"));
    setMinimumHeight(104);

    // Live: overlay toggle | shutter | timer, switch.
    livePage_ = new QWidget;
    auto* live = new QHBoxLayout(livePage_);
    live->setContentsMargins(36, 18, 36, 18);
    live->setSpacing(24);
    // Placeholders take the glass diameter, so they fill exactly the space of the button they
    // replace.
    const int glass = CameraRoundButton::diameter(CameraRoundButton::Style::Glass);
    auto* leading = new QWidget;
    auto* leadingRow = new QHBoxLayout(leading);
    leadingRow->setContentsMargins(0, 0, 0, 0);
    leadingRow->setSpacing(kGroupSpacing);
    auto* trailing = new QWidget;
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    trailingRow->setSpacing(kGroupSpacing);
    // The stretch comes first on the trailing side and last on the leading side, so each group
    // hugs the outer edge of the bar.
    trailingRow->addStretch();
    if (showsAuxiliaryControls) {
        overlayButton_ = new CameraRoundButton(CameraRoundButton::Style::Glass, QStringLiteral("person.crop.rectangle.stack"),
                                               QStringLiteral("person.crop.rectangle.stack.fill"),
                                               tr("Show last photo overlay"));
        // Made checkable at once, so the button reports as a toggle even before the model's first
        // setSelected.
        overlayButton_->setCheckable(true);
        connect(overlayButton_, &QAbstractButton::clicked, this, &CameraControlBar::toggleOverlayRequested);
        leadingRow->addWidget(overlayButton_);
    } else {
        leadingRow->addWidget(placeholder(glass));
    }
    eyeGuideButton_ = new CameraRoundButton(CameraRoundButton::Style::Glass, QStringLiteral("eye"), QString(),
                                            tr("Eye Guide"));
    eyeGuideButton_->setCheckable(true);
    connect(eyeGuideButton_, &QAbstractButton::clicked, this, &CameraControlBar::toggleEyeGuideRequested);
    leadingRow->addWidget(eyeGuideButton_);
    mirrorButton_ = new CameraRoundButton(CameraRoundButton::Style::Glass, QStringLiteral("arrow.left.and.right"),
                                          QString(), tr("Mirror Preview"));
    mirrorButton_->setCheckable(true);
    connect(mirrorButton_, &QAbstractButton::clicked, this, &CameraControlBar::toggleMirrorRequested);
    leadingRow->addWidget(mirrorButton_);
    leadingRow->addStretch();
    timer_ = new CameraTimerButton(CameraRoundButton::Style::Glass);
    connect(timer_, &CameraTimerButton::secondsChosen, this, &CameraControlBar::timerChosen);
    trailingRow->addWidget(timer_);
    if (showsAuxiliaryControls) {
        switchButton_ = new CameraRoundButton(CameraRoundButton::Style::Glass,
                                              QStringLiteral("arrow.triangle.2.circlepath.camera"), QString(),
                                              tr("Switch camera"));
        connect(switchButton_, &QAbstractButton::clicked, this, &CameraControlBar::switchCameraRequested);
        trailingRow->addWidget(switchButton_);
    } else {
        trailingRow->addWidget(placeholder(glass));
    }
    // Equal stretch factors on both groups share the spare width equally around the shutter.
    live->addWidget(leading, 1);
    shutter_ = new ShutterButton(false);
    connect(shutter_, &QAbstractButton::clicked, this, &CameraControlBar::captureRequested);
    live->addWidget(shutter_);
    live->addWidget(trailing, 1);
    // Equal groups keep the shutter in the middle.
    const int groupWidth = std::max(leading->sizeHint().width(), trailing->sizeHint().width());
    leading->setMinimumWidth(groupWidth);
    trailing->setMinimumWidth(groupWidth);

    // Review: "Retake" and "Use Photo".
    reviewPage_ = new QWidget;
    auto* review = new QHBoxLayout(reviewPage_);
    review->setContentsMargins(36, 18, 36, 18);
    review->setSpacing(16);
    retake_ = new QPushButton(tr("Retake"));
    retake_->setAccessibleName(tr("Retake"));
    retake_->setMinimumHeight(34);
    QFont large = retake_->font();
    large.setPointSizeF(large.pointSizeF() * 1.1);
    retake_->setFont(large);
    connect(retake_, &QPushButton::clicked, this, &CameraControlBar::retakeRequested);
    review->addWidget(retake_);
    review->addStretch();
    usePhoto_ = new ProminentButton(tr("Use Photo"), true);
    connect(usePhoto_, &QAbstractButton::clicked, this, &CameraControlBar::saveRequested);
    review->addWidget(usePhoto_);

    // The live page is added first and so shows until setReviewing(true).
    pages_ = new QStackedLayout(this);
    pages_->addWidget(livePage_);
    pages_->addWidget(reviewPage_);
}

void CameraControlBar::setReviewing(bool reviewing)
{
    pages_->setCurrentWidget(reviewing ? reviewPage_ : livePage_);
}

void CameraControlBar::setOverlaySelected(bool selected)
{
    // Null when auxiliary controls are off; the call is then ignored.
    if (overlayButton_)
        overlayButton_->setSelected(selected);
}

void CameraControlBar::setHasOverlayPhoto(bool has)
{
    if (overlayButton_)
        overlayButton_->setEnabled(has);
}

void CameraControlBar::setCanSwitchCamera(bool can)
{
    if (switchButton_)
        switchButton_->setEnabled(can);
}

void CameraControlBar::setTimerSeconds(int seconds)
{
    timer_->setSeconds(seconds);
}

void CameraControlBar::setMirrorPreview(bool on)
{
    mirrorButton_->setSelected(on);
}

void CameraControlBar::setEyeGuide(bool on, bool available)
{
    eyeGuideButton_->setSelected(on);
    // A guide that is on but unavailable shows as selected and disabled at once.
    eyeGuideButton_->setEnabled(available);
}

void CameraControlBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), controlBarBackground(palette()));
    // The divider along the top edge, one device pixel thick.
    QPen divider(palette().color(QPalette::Mid), 0);
    divider.setCosmetic(true);
    painter.setPen(divider);
    // Half a device pixel down centres the line on the first row of device pixels: at ratio 2 that
    // is y = 0.25 logical.
    painter.drawLine(QPointF(0, 0.5 / devicePixelRatioF()), QPointF(width(), 0.5 / devicePixelRatioF()));
}

}  // namespace dayloom
