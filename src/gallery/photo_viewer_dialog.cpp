/*
 * Draws and drives the full-size photo viewer. PhotoPagesWidget paints the current page and its
 * two neighbours side by side, shifted by slide_, and holds full images only for those three,
 * dropping the rest whenever the selection or the list changes. Wheel, drag, double click and
 * native pinch either change the PhotoZoom of the current page or the model's current index; zoom
 * changes run through spring_, which interpolates scale and offset between saved ends, while
 * slider_ eases slide_ back to 0 after a page turn. PhotoViewerDialog owns the model, puts the
 * pages under a bar with Close, date, time, position and Delete, handles the keys, and refreshes
 * the bar when the selection, the list or a loaded page changes.
 */
#include "gallery/photo_viewer_dialog.h"

#include "gallery/unreadable_photo_mark.h"
#include "platform/appearance.h"
#include "store/photo_store.h"

#include <QAccessible>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace dayloom {
namespace {

// Durations in milliseconds of the zoom spring and of the page slide.
constexpr int kSpringMs = 300;
constexpr int kSlideMs = 220;
constexpr double kWheelStepsPerPage = 120;  // one notch of a horizontal wheel turns a page

// The largest rect of the image's aspect ratio inside area, centred; e.g. a 400×200 image in a
// 300×300 area at the origin gives 300×150 at y 75. An empty size gives a null rect.
QRectF fitted(const QSizeF& image, const QRectF& area)
{
    if (image.isEmpty())
        return {};
    const QSizeF size = image.scaled(area.size(), Qt::KeepAspectRatio);
    return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

}  // namespace

PhotoPagesWidget::PhotoPagesWidget(PhotoViewerModel& model, PhotoStore& store, QWidget* parent)
    : QWidget(parent), model_(model), store_(store)
{
    setObjectName(QStringLiteral("photoPages"));
    setFocusPolicy(Qt::StrongFocus);
    // Opaque painting holds because paintEvent fills the whole rect with black before anything
    // else.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);

    spring_.setDuration(kSpringMs);
    // A spring that settles with a small overshoot.
    QEasingCurve springCurve(QEasingCurve::OutBack);
    springCurve.setOvershoot(0.8);
    spring_.setEasingCurve(springCurve);
    // The animation runs t from 0 to 1, briefly past 1 on the overshoot; the handler interpolates
    // between the ends that springTo() saved.
    spring_.setStartValue(0.0);
    spring_.setEndValue(1.0);
    connect(&spring_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        const double t = value.toDouble();
        zoom_.setScaleAndOffset(springFromScale_ + (springToScale_ - springFromScale_) * t,
                                springFromOffset_ + (springToOffset_ - springFromOffset_) * t);
        update();
    });

    slider_.setDuration(kSlideMs);
    slider_.setEasingCurve(QEasingCurve::OutCubic);
    // slide_ follows the animation from the start offset down to 0.
    connect(&slider_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        slide_ = value.toDouble();
        update();
    });

    // A new selection also clears the zoom before reloading; a changed list only reloads.
    connect(&model_, &PhotoViewerModel::selectedPhotoIDChanged, this, &PhotoPagesWidget::selectionChanged);
    connect(&model_, &PhotoViewerModel::photosChanged, this, &PhotoPagesWidget::loadAround);
    loadAround();
}

QSet<QUuid> PhotoPagesWidget::heldPhotos() const
{
    // Failed loads count as held, since they stay in images_ as null images.
    QSet<QUuid> held(loading_);
    for (auto it = images_.cbegin(); it != images_.cend(); ++it)
        held.insert(it.key());
    return held;
}

void PhotoPagesWidget::selectionChanged()
{
    // Leaving a page clears its zoom.
    spring_.stop();
    zoom_.reset();
    loadAround();
    update();
}

void PhotoPagesWidget::loadAround()
{
    const PhotoList& photos = model_.sortedPhotos();
    const int index = model_.currentIndex();
    QSet<QUuid> wanted;
    // The current index and its neighbours, clamped to the list; e.g. index 0 of 5 wants 0 and 1.
    // With an empty list the loop does not run.
    for (int i = std::max(0, index - 1); i <= std::min(int(photos.size()) - 1, index + 1); ++i)
        wanted.insert(photos[size_t(i)].id);
    // heldPhotos() returns a separate set, so the removals below do not disturb the loop. For an
    // id already loaded, take() finds no loader and deleting the null pointer does nothing.
    for (const QUuid& id : heldPhotos()) {
        if (!wanted.contains(id)) {
            images_.remove(id);
            loading_.remove(id);
            delete loaders_.take(id).data();
        }
    }
    for (const Photo& photo : photos) {
        if (!wanted.contains(photo.id) || images_.contains(photo.id) || loading_.contains(photo.id))
            continue;
        loading_.insert(photo.id);
        // One QObject per load, owned by the widget and passed to loadFullImage as the request's
        // context; the callback removes it from loaders_ and deletes it later.
        auto* loader = new QObject(this);
        loaders_.insert(photo.id, loader);
        store_.loadFullImage(photo, loader, [this, id = photo.id, loader](QImage image) {
            loading_.remove(id);
            loaders_.remove(id);
            loader->deleteLater();
            // Stored even when null, which failedToLoad() reports and paintPage draws as the
            // unreadable mark.
            images_.insert(id, image);
            update();
            emit pageLoaded(id);
        });
    }
}

void PhotoPagesWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    const PhotoList& photos = model_.sortedPhotos();
    if (photos.empty()) {
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, tr("No Photos"));
        return;
    }
    const int index = model_.currentIndex();
    const QRectF page = rect();
    // Pages sit one width apart around the current one, plus slide_; e.g. width 800 and slide_
    // −200 put the current page at −200 and the next at 600, both drawn, and the previous at
    // −1000, skipped.
    for (int i = std::max(0, index - 1); i <= std::min(int(photos.size()) - 1, index + 1); ++i) {
        const QRectF area = page.translated((i - index) * page.width() + slide_, 0);
        if (area.intersects(page))
            paintPage(painter, photos[size_t(i)], area, i == index);
    }
}

void PhotoPagesWidget::paintPage(QPainter& painter, const Photo& photo, const QRectF& area, bool current)
{
    painter.save();
    painter.setClipRect(area);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // Loading, or not yet asked for: a 270° arc stands in as a spinner; Qt measures these angles
    // in sixteenths of a degree, and 90° starts it at twelve o'clock.
    if (loading_.contains(photo.id) || !images_.contains(photo.id)) {
        painter.setPen(QPen(QColor(255, 255, 255, 200), 3, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(QRectF(area.center() - QPointF(12, 12), QSizeF(24, 24)), 90 * 16, 270 * 16);
    } else if (const QImage& image = images_[photo.id]; !image.isNull()) {
        QRectF target = fitted(image.size(), area);
        // Only the current page shows the zoom: scaled about its fitted centre, moved by the zoom
        // offset.
        if (current) {
            const QPointF centre = target.center() + zoom_.offset();
            target.setSize(target.size() * zoom_.scale());
            target.moveCenter(centre);
        }
        painter.drawImage(target, image);
    } else {
        // The same mark as the photo's tile in the library.
        UnreadablePhotoMark::paint(painter, area, Qt::white, font(), UnreadablePhotoMark::Size::Page);
    }
    painter.restore();
}

void PhotoPagesWidget::applyZoomed()
{
    // The model is set only when the zoomed state actually flips.
    if (model_.isZoomed() != zoom_.isZoomed())
        model_.setIsZoomed(zoom_.isZoomed());
}

void PhotoPagesWidget::springTo(double scale, const QPointF& offset)
{
    // Starts from what is shown now, so a spring interrupted midway continues from where the
    // picture is without a jump.
    springFromScale_ = zoom_.scale();
    springFromOffset_ = zoom_.offset();
    springToScale_ = scale;
    springToOffset_ = offset;
    spring_.stop();
    spring_.start();
}

void PhotoPagesWidget::zoomBy(double magnification)
{
    // One step handled as a whole pinch: applied, then ended at once, so a spring-back starts
    // straight away.
    zoom_.pinchChanged(magnification);
    endPinch();
}

void PhotoPagesWidget::endPinch()
{
    const double shownScale = zoom_.scale();
    const QPointF shownOffset = zoom_.offset();
    // pinchEnded() may change the zoom, so the picture as the pinch left it was saved just before.
    const bool springBack = zoom_.pinchEnded();
    applyZoomed();
    if (springBack) {
        // Back to 1× and the centre, by the spring from where the pinch left the picture.
        zoom_.setScaleAndOffset(shownScale, shownOffset);
        springTo(1, QPointF());
    }
    update();
}

void PhotoPagesWidget::toggleZoom()
{
    // doubleClick() computes the target, which is read and then replaced by the start again, so
    // springTo() animates from the start to the target; the model already knows the end state
    // through applyZoomed().
    const double fromScale = zoom_.scale();
    const QPointF fromOffset = zoom_.offset();
    zoom_.doubleClick();
    applyZoomed();
    const double toScale = zoom_.scale();
    const QPointF toOffset = zoom_.offset();
    zoom_.setScaleAndOffset(fromScale, fromOffset);
    springTo(toScale, toOffset);
}

void PhotoPagesWidget::zoomToFit()
{
    const double fromScale = zoom_.scale();
    const QPointF fromOffset = zoom_.offset();
    // Same pattern as toggleZoom(), with reset() giving the target of 1× and no offset.
    zoom_.reset();
    applyZoomed();
    zoom_.setScaleAndOffset(fromScale, fromOffset);
    springTo(1, QPointF());
}

void PhotoPagesWidget::slideFrom(double offset)
{
    // Eases slide_ from offset back to 0; stopping first restarts from the new offset rather than
    // from an old one.
    slider_.stop();
    slider_.setStartValue(offset);
    slider_.setEndValue(0.0);
    slider_.start();
}

void PhotoPagesWidget::wheelEvent(QWheelEvent* event)
{
    if (event->modifiers().testFlag(Qt::ControlModifier)) {
        // One notch of 120 zooms by 1.25; e.g. two notches up give 1.5625 and one down gives 0.8.
        const double steps = event->angleDelta().y() / 120.0;
        zoomBy(std::pow(1.25, steps));
        event->accept();
        return;
    }
    // Zoomed, scrolling pans instead of paging; with no pixel delta, as from a mouse wheel, the
    // angle delta is quartered, so a notch of 120 pans 30 px, and each event is ended as a whole
    // drag.
    if (model_.isZoomed()) {
        // Two-finger scrolling pans a zoomed photo.
        zoom_.dragChanged(QPointF(event->pixelDelta().isNull() ? event->angleDelta() / 4 : event->pixelDelta()));
        zoom_.dragEnded();
        update();
        event->accept();
        return;
    }
    // The horizontal delta, or the vertical one while Shift is held; plain vertical scrolling is
    // ignored and passes on to the parent.
    const int horizontal = event->angleDelta().x() != 0 ? event->angleDelta().x()
                                                        : (event->modifiers().testFlag(Qt::ShiftModifier) ? event->angleDelta().y() : 0);
    if (horizontal == 0) {
        event->ignore();
        return;
    }
    // Deltas add up, opposite ones cancelling, until 120 either way; e.g. −70 then −70 reach −140
    // and show the next, older photo. The sum resets on each turn, so a long swipe turns one page
    // per 120.
    wheelPaging_ += horizontal;
    if (std::abs(wheelPaging_) >= kWheelStepsPerPage) {
        const bool older = wheelPaging_ < 0;
        wheelPaging_ = 0;
        const int before = model_.currentIndex();
        older ? model_.showNext() : model_.showPrevious();
        // Slides only when the index changed, so nothing moves at either end of the list; going
        // older, the new page starts one width to the right and eases to 0.
        if (model_.currentIndex() != before)
            slideFrom(older ? width() : -width());
    }
    event->accept();
}

void PhotoPagesWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    pressPos_ = event->position();
    dragging_ = false;
    // Stops any running slide so it does not fight the drag that may follow.
    slider_.stop();
}

void PhotoPagesWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPointF delta = event->position() - pressPos_;
    // Under 8 px is not yet a drag, so a click or the first half of a double click does not nudge
    // the page.
    if (!dragging_ && std::hypot(delta.x(), delta.y()) < 8)
        return;
    dragging_ = true;
    // Zoomed, the whole movement since the press pans; otherwise slide_ follows the pointer.
    if (model_.isZoomed())
        zoom_.dragChanged(delta);
    else
        slide_ = delta.x();  // a swipe drags the pages along
    update();
}

void PhotoPagesWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dragging_)
        return;
    dragging_ = false;
    if (model_.isZoomed()) {
        zoom_.dragEnded();
        return;
    }
    // Snap: past a fifth of the page the swipe turns it, otherwise the page returns.
    const double moved = slide_;
    // E.g. width 800: a drag of −200 passes −160 and shows the next photo, then slides it in from
    // −200 + 800 = 600; a drag of −100, or any drag at the end of the list, slides back from where
    // it stopped to 0.
    const int before = model_.currentIndex();
    if (moved < -width() / 5.0)
        model_.showNext();
    else if (moved > width() / 5.0)
        model_.showPrevious();
    const bool turned = model_.currentIndex() != before;
    slideFrom(turned ? moved + (moved < 0 ? width() : -width()) : moved);
}

void PhotoPagesWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        toggleZoom();
}

bool PhotoPagesWidget::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            // Each pinch starts from 1× and multiplies in each event's change, e.g. +0.1 twice
            // gives 1.21.
            pinchMagnification_ = 1;
            return true;
        case Qt::ZoomNativeGesture:
            // Each event carries the change since the previous one.
            pinchMagnification_ *= 1 + gesture->value();
            // A running spring would overwrite the pinch, so it is stopped first.
            spring_.stop();
            zoom_.pinchChanged(pinchMagnification_);
            applyZoomed();
            update();
            return true;
        case Qt::EndNativeGesture:
            endPinch();
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

PhotoViewerDialog::PhotoViewerDialog(PhotoStore& store, std::optional<QUuid> photoID, QWidget* parent)
    : QDialog(parent), model_(store, photoID)
{
    setObjectName(QStringLiteral("photoViewer"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(760, 620);
    resize(960, 720);
    QPalette dark = palette();
    dark.setColor(QPalette::Window, Qt::black);
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Button, QColor(40, 40, 40));
    setPalette(dark);
    setAutoFillBackground(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("viewerBar"));
    bar->setAutoFillBackground(true);
    QPalette barPalette = dark;
    // The bar's background is black at 85 % opacity, over the dark palette.
    barPalette.setColor(QPalette::Window, QColor(0, 0, 0, int(255 * 0.85)));
    bar->setPalette(barPalette);
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(10, 6, 10, 6);

    auto makeButton = [&](const QString& text, const QString& symbol) {
        auto* button = new QToolButton;
        button->setText(text);
        button->setIcon(symbolicIcon(symbol, QColor(Qt::white)));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        button->setAccessibleName(text);
        // Tab focus only, so clicking a button leaves focus on the pages and the keys keep paging.
        button->setFocusPolicy(Qt::TabFocus);
        return button;
    };
    auto* close = makeButton(tr("Close"), QStringLiteral("xmark"));
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    delete_ = makeButton(tr("Delete"), QStringLiteral("trash"));
    connect(delete_, &QToolButton::clicked, this, &PhotoViewerDialog::confirmDelete);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    date_ = new QLabel;
    date_->setObjectName(QStringLiteral("viewerDate"));
    QFont dateFont = date_->font();
    dateFont.setWeight(QFont::DemiBold);
    date_->setFont(dateFont);
    date_->setAlignment(Qt::AlignCenter);
    position_ = new QLabel;
    position_->setObjectName(QStringLiteral("viewerPosition"));
    QFont positionFont = position_->font();
    positionFont.setPointSizeF(positionFont.pointSizeF() * 0.85);
    position_->setFont(positionFont);
    position_->setAlignment(Qt::AlignCenter);
    QPalette secondary = dark;
    secondary.setColor(QPalette::WindowText, QColor(255, 255, 255, 150));
    position_->setPalette(secondary);
    time_ = new QLabel;
    time_->setObjectName(QStringLiteral("viewerTime"));
    time_->setPalette(secondary);
    auto* dateAndTime = new QHBoxLayout;
    dateAndTime->setSpacing(6);
    dateAndTime->addStretch();
    dateAndTime->addWidget(date_);
    dateAndTime->addWidget(time_);
    dateAndTime->addStretch();
    titles->addLayout(dateAndTime);
    titles->addWidget(position_);

    barLayout->addWidget(close);
    barLayout->addStretch();
    barLayout->addLayout(titles);
    barLayout->addStretch();
    barLayout->addWidget(delete_);
    layout->addWidget(bar);

    pages_ = new PhotoPagesWidget(model_, store);
    layout->addWidget(pages_, 1);
    // The pages hold focus; the keys they do not take reach the dialog's keyPressEvent.
    pages_->setFocus();

    connect(&model_, &PhotoViewerModel::selectedPhotoIDChanged, this, &PhotoViewerDialog::refreshTitle);
    connect(&model_, &PhotoViewerModel::photosChanged, this, &PhotoViewerDialog::refreshTitle);
    // The model asking to be dismissed closes the dialog through accept().
    connect(&model_, &PhotoViewerModel::dismissRequested, this, &QDialog::accept);
    // A finished load can change whether the current photo failed, which the pages' accessible
    // description reports.
    connect(pages_, &PhotoPagesWidget::pageLoaded, this, &PhotoViewerDialog::refreshTitle);
    refreshTitle();
}

void PhotoViewerDialog::refreshTitle()
{
    const QString date = model_.titleText();
    const QString time = model_.timeText();
    const QString position = model_.positionText();
    date_->setText(date);
    time_->setText(time);
    time_->setAccessibleName(time);
    position_->setText(position);
    position_->setVisible(!position.isEmpty());
    const std::optional<Photo> current = model_.currentPhoto();
    delete_->setEnabled(current.has_value());
    setWindowTitle(date.isEmpty() ? tr("Photo") : date);
    // The spoken name joins date, time and position, leaving out each empty part.
    const QString dated = time.isEmpty() ? date : tr("%1, %2").arg(date, time);
    const QString spoken = position.isEmpty() ? dated : tr("%1, %2").arg(dated, position);
    pages_->setAccessibleName(spoken);
    pages_->setAccessibleDescription(current && pages_->failedToLoad(current->id) ? UnreadablePhotoMark::description()
                                                                                   : QString());
    date_->setAccessibleName(date);
    position_->setAccessibleName(position);
    // Screen readers hear of the new name only when accessibility is active.
    if (QAccessible::isActive()) {
        QAccessibleEvent changed(pages_, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void PhotoViewerDialog::confirmDelete()
{
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Delete Photo"), model_.deleteMessage(), QMessageBox::NoButton,
                                this);
    // Opened with open() and deleted on close, so nothing blocks here; Cancel is the default, so
    // Enter does not delete.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    QPushButton* confirm = box->addButton(tr("Delete"), QMessageBox::DestructiveRole);
    confirm->setAccessibleName(tr("Delete"));
    box->setDefaultButton(cancel);
    // Deletes the photo selected when the box opened, not whatever is selected when it closes;
    // with no selection, nothing.
    connect(box, &QMessageBox::finished, this, [this, box, confirm, asked = model_.selectedPhotoID()] {
        if (box->clickedButton() == confirm && asked)
            model_.deletePhoto(*asked);
        // The keyboard goes on paging and zooming where it left off, not in the library below.
        activateWindow();
        pages_->setFocus(Qt::OtherFocusReason);
    });
    box->open();
}

void PhotoViewerDialog::keyPressEvent(QKeyEvent* event)
{
    // The index before the key, so the pages repaint only when a key actually moved it.
    const int before = model_.currentIndex();
    switch (event->key()) {
    case Qt::Key_Left:
        model_.showPrevious();
        break;
    case Qt::Key_Right:
    case Qt::Key_PageDown:
        model_.showNext();
        break;
    case Qt::Key_PageUp:
        model_.showPrevious();
        break;
    case Qt::Key_Home:
        model_.showFirst();
        break;
    case Qt::Key_End:
        model_.showLast();
        break;
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        pages_->zoomBy(1.25);
        break;
    case Qt::Key_Minus:
        pages_->zoomBy(0.8);
        break;
    case Qt::Key_0:
        pages_->zoomToFit();
        break;
    case Qt::Key_Delete:
        confirmDelete();
        // Delete returns without accepting the event; confirmDelete() opens its own box.
        return;
    default:
        // Other keys, Escape among them, get QDialog's handling.
        QDialog::keyPressEvent(event);
        return;
    }
    if (model_.currentIndex() != before)
        pages_->update();
    event->accept();
}

}  // namespace dayloom
