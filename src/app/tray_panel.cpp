/*
 * Builds the tray's drop-down panel and the model that decides when its camera runs.
 * TrayPanelModel holds the open state, the camera session identity and the preview's aspect ratio,
 * and signals each change. TrayPanel turns those signals into widgets: a camera view when the
 * camera is active, the starting page otherwise, and a new size and position when the ratio
 * changes. Showing the panel opens the model and hiding it closes it. Footer actions go through
 * the model, which asks the panel to hide, so one path always stops the camera.
 */
#include "app/tray_panel.h"

#include "camera/camera_buttons.h"
#include "camera/camera_view.h"
#include "platform/async.h"
#include "store/photo_store.h"
#include "platform/appearance.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace dayloom {

TrayPanelModel::TrayPanelModel(PhotoStore& store, QObject* parent) : QObject(parent), store_(store) {}

void TrayPanelModel::setIsCameraActive(bool active)
{
    isCameraActive_ = active;
    // Emitted even when the value is unchanged, so updateCamera can run twice in a row; the second
    // inactive pass finds cameraView_ null and only reselects the starting page.
    emit isCameraActiveChanged();
}

void TrayPanelModel::setPreviewAspectRatio(double ratio)
{
    previewAspectRatio_ = ratio;
    emit previewAspectRatioChanged();
}

QSize TrayPanelModel::cameraAreaSize() const
{
    // The ratio is floored at 0.75 so the height never exceeds 640: 16:9 gives 480 / 1.778 = 270,
    // 4:3 gives 360, and 0.5 is treated as 0.75 and gives 640.
    return QSize(kWidth, qRound(kWidth / std::max(0.75, previewAspectRatio_)));
}

void TrayPanelModel::windowOpened()
{
    // A second open notice while already open would otherwise build a second camera screen and
    // throw away the running session.
    if (isOpen_)
        return;
    isOpen_ = true;
    // Each opening gets a fresh identity, unlike the one set when the model is constructed.
    cameraSessionID_ = QUuid::createUuid();
    emit cameraSessionIDChanged();
    // Photos are refreshed before the camera is switched on, so the camera screen built from the
    // activation signal sees the current store.
    store_.refreshPhotos();
    setIsCameraActive(true);
}

void TrayPanelModel::windowClosed()
{
    if (!isOpen_)
        return;
    isOpen_ = false;
    setIsCameraActive(false);
}

void TrayPanelModel::cameraDismissed()
{
    // The camera is stopped before the hide request, so the view is already scheduled for deletion
    // when hideEvent calls windowClosed.
    setIsCameraActive(false);
    emit dismissRequested();
}

void TrayPanelModel::openMainWindow()
{
    // The request goes out first, while the camera is still running; only then is the camera
    // stopped and the panel hidden.
    emit openMainWindowRequested();
    setIsCameraActive(false);
    emit dismissRequested();
}

// Qt::Popup makes the panel close when the user clicks outside it, and that close comes through
// hideEvent like any other.
TrayPanel::TrayPanel(PhotoStore& store, CameraBackendFactory cameraBackend, QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint),
      store_(store),
      cameraBackend_(std::move(cameraBackend)),
      model_(store)
{
    setObjectName(QStringLiteral("trayPanel"));
    setAccessibleName(tr("Dayloom"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    cameraArea_ = new QWidget;
    cameraArea_->setAutoFillBackground(true);
    QPalette black = cameraArea_->palette();
    black.setColor(QPalette::Window, Qt::black);
    cameraArea_->setPalette(black);
    // The starting page is the first page, so it is what shows before any camera view exists and
    // after one is removed.
    cameraPages_ = new QStackedLayout(cameraArea_);
    startingPage_ = createStartingPage();
    cameraPages_->addWidget(startingPage_);
    column->addWidget(cameraArea_);

    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    column->addWidget(createFooter());

    // These connections are the only way model changes reach the widgets; the model itself never
    // touches them.
    connect(&model_, &TrayPanelModel::isCameraActiveChanged, this, &TrayPanel::updateCamera);
    connect(&model_, &TrayPanelModel::previewAspectRatioChanged, this, &TrayPanel::updateSize);
    connect(&model_, &TrayPanelModel::dismissRequested, this, &QWidget::hide);
    connect(&model_, &TrayPanelModel::openMainWindowRequested, this, &TrayPanel::openMainWindowRequested);
    // The model starts at 4:3, so the first camera area is 480 × 360 before any camera reports a
    // ratio.
    updateSize();
}

TrayPanel::~TrayPanel() = default;

QWidget* TrayPanel::createStartingPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(8);
    layout->addStretch();
    auto* spinner = new QProgressBar;
    // A 0..0 range makes QProgressBar show an indeterminate busy indicator rather than a
    // percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(64, 6);
    spinner->setAccessibleName(tr("Starting camera…"));
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* label = new QLabel(tr("Starting camera…"));
    QFont caption = label->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    label->setFont(caption);
    QPalette secondary = label->palette();
    // Translucent white, because the page sits on the camera area's black background whatever the
    // system palette says.
    secondary.setColor(QPalette::WindowText, QColor(255, 255, 255, 150));
    label->setPalette(secondary);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    layout->addStretch();
    return page;
}

QWidget* TrayPanel::createFooter()
{
    auto* footer = new QWidget;
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);

    // One computed colour is used for both the icon and the text, so the two always match.
    const QColor linkColor = legibleOn(palette().color(QPalette::Link), palette().color(QPalette::Window));
    auto* open = new QPushButton(symbolicIcon(QStringLiteral("window"), linkColor), tr("Open Dayloom"));
    open->setObjectName(QStringLiteral("openButton"));
    open->setAccessibleName(tr("Open Dayloom"));
    open->setFlat(true);
    open->setCursor(Qt::PointingHandCursor);
    QPalette link = open->palette();
    link.setColor(QPalette::ButtonText, linkColor);
    open->setPalette(link);
    // Both the button and the menu entry call the same model slot, so each one hides the panel and
    // stops the camera.
    connect(open, &QPushButton::clicked, &model_, &TrayPanelModel::openMainWindow);
    row->addWidget(open);
    row->addStretch();

    auto* more = new QToolButton;
    more->setObjectName(QStringLiteral("moreButton"));
    more->setIcon(symbolicIcon(QStringLiteral("ellipsis.circle"), palette().color(QPalette::ButtonText)));
    more->setToolTip(tr("More"));
    more->setAccessibleName(tr("More"));
    more->setAutoRaise(true);
    more->setPopupMode(QToolButton::InstantPopup);
    // The symbol says it all; no arrow beside it.
    more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    auto* menu = new QMenu(more);
    menu->addAction(symbolicIcon(QStringLiteral("window"), palette().color(QPalette::WindowText)), tr("Open Dayloom"), &model_, &TrayPanelModel::openMainWindow);
    menu->addSeparator();
    // Quitting is only re-emitted; the panel leaves it to whoever listens to quitRequested.
    menu->addAction(tr("Quit Dayloom"), this, &TrayPanel::quitRequested);
    more->setMenu(menu);
    row->addWidget(more);
    return footer;
}

void TrayPanel::updateCamera()
{
    if (model_.isCameraActive()) {
        // An old view is replaced rather than reused, so every activation starts a new camera
        // session.
        if (cameraView_) {
            cameraView_->hide();
            cameraView_->deleteLater();
        }
        // A new screen, and with it a new controller and session, for this opening.
        cameraView_ = new CameraView(store_, cameraBackend_, false, true);
        // The view's dismiss callback reaches the model, and the model's signal brings control
        // back here to delete the view; deleteLater keeps the view alive until its own callback
        // has returned.
        cameraView_->model().setOnDismiss([this] { model_.cameraDismissed(); });
        // A newly reported ratio resizes the camera area through updateSize.
        connect(cameraView_, &CameraView::previewAspectRatioChanged, &model_, &TrayPanelModel::setPreviewAspectRatio);
        cameraPages_->addWidget(cameraView_);
        cameraPages_->setCurrentWidget(cameraView_);
        // Focus goes to the view so keyboard input reaches the camera screen at once.
        cameraView_->setFocus();
    } else {
        cameraPages_->setCurrentWidget(startingPage_);
        if (cameraView_) {
            // Hidden at once (its session stops); destroyed once the event that led here is done.
            cameraView_->hide();
            cameraView_->deleteLater();
            cameraView_ = nullptr;
        }
    }
}

void TrayPanel::updateSize()
{
    // activate() recomputes the layout right away, so sizeHint already includes the new camera
    // area; the panel is never narrower than kWidth.
    cameraArea_->setFixedSize(model_.cameraAreaSize());
    layout()->activate();
    setFixedSize(sizeHint().expandedTo(QSize(TrayPanelModel::kWidth, 0)));
    // A change in height while the panel is visible moves the panel, so it stays beside the anchor
    // and inside the screen.
    if (isVisible())
        place();
}

void TrayPanel::popUp(const QRect& anchor)
{
    // The anchor is stored because updateSize places the panel again later, when the aspect ratio
    // changes.
    anchor_ = anchor;
    place();
    show();
    raise();
    activateWindow();
}

void TrayPanel::place()
{
    QScreen* screen = QGuiApplication::screenAt(anchor_.center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Falls back to the primary screen when no screen holds the anchor, and to a fixed 1920 × 1080
    // area when no screen exists at all.
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
    // Below the icon when it sits at the top of the screen, above it otherwise.
    QPoint origin(anchor_.center().x() - width() / 2, anchor_.bottom() + 4);
    // For an anchor with top 1056 and bottom 1079 and a panel 420 high on an area ending at 1050,
    // 1083 + 420 passes the edge, so the panel goes to 1056 - 420 - 4 = 632.
    if (origin.y() + height() > available.bottom())
        origin.setY(anchor_.top() - height() - 4);
    // right() + 1 is the exclusive edge. std::max keeps the upper bound at or above the lower one,
    // as std::clamp requires, so a panel wider than the screen is pinned to the left edge.
    origin.setX(std::clamp(origin.x(), available.left(), std::max(available.left(), available.right() + 1 - width())));
    origin.setY(std::clamp(origin.y(), available.top(), std::max(available.top(), available.bottom() + 1 - height())));
    move(origin);
}

void TrayPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window counts as open once it is up, as a window that was already visible when the
    // panel started watching it does.
    postToMain(this, [this] {
        if (isVisible())
            model_.windowOpened();
    });
}

void TrayPanel::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // Every hide path (outside click, dismiss, open main window) ends here, and the model ignores
    // repeats.
    model_.windowClosed();
}

}  // namespace dayloom
