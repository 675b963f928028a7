/*
 * Builds the eye-detection dialog and the picture view that draws and edits one photo's eye
 * markers. EyeDetectionSheet lays out a top bar, a stacked content area (loading, load failure,
 * picture) and a footer of actions, plus a review bar when it walks an EyeReviewQueue. Each photo
 * gets a fresh EyeDetectionModel and EyeDetectionContentView from showPhoto; the model's changed
 * signal drives refresh, which brings every control, the hint and the picture up to date. The view
 * maps pointer positions to photo pixels through eyeMarkerLayout and hands presses, drags and
 * clicks to the model, while invisible EyeMarkerHandle widgets carry keyboard focus and arrow
 * keys.
 */
#include "gallery/eye_detection_sheet.h"

#include "gallery/eye_review_queue.h"
#include "platform/appearance.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace dayloom {

namespace {

// Marker sizes are in device-independent pixels; the handle is the diameter plus 8 (32×32) so the
// focus ring, drawn at radius 12 + 4 = 16, fits inside it.
constexpr double kMarkerDiameter = 24;
constexpr double kMarkerLineWidth = 3;
const QColor kMarkerColor(52, 199, 89);
// A marker is taken by a press this far from its centre (device-independent pixels).
constexpr double kGrabRadius = 16;
// The magnified view while dragging: its diameter, how much more it shows than the picture, and
// how far its centre sits from the pointer, across and down.
constexpr double kLoupeDiameter = 132;
// The loupe shows a square of side / (zoom × scale) photo pixels; at a layout scale of 0.5 that is
// 132 / 2 = 66 photo pixels across.
constexpr double kLoupeZoom = 4;
// With this offset on both axes the pointer sits about 102 units from the loupe's centre, outside
// its 66-unit radius, so the loupe never covers the point being dragged.
constexpr double kLoupeOffset = 72;

// The stretches above and below keep the icon and text centred vertically; the icon is added only
// for a non-empty symbol. The page has no parent here, so whoever adds it, such as the stacked
// widget, takes ownership.
QWidget* centredMessage(const QString& text, const QString& symbol, const QString& objectName)
{
    auto* page = new QWidget;
    page->setObjectName(objectName);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    if (!symbol.isEmpty()) {
        auto* icon = new QLabel;
        icon->setAlignment(Qt::AlignCenter);
        icon->setPixmap(symbolicIcon(symbol).pixmap(QSize(44, 44), page->devicePixelRatioF()));
        layout->addWidget(icon);
    }
    auto* label = new QLabel(text);
    label->setAlignment(Qt::AlignCenter);
    label->setAccessibleName(text);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    layout->addWidget(label);
    layout->addStretch();
    return page;
}

// The marker is drawn hollow so the eye beneath stays visible. For the focused one, the dotted
// accent ring is laid over a solid white ring at the same radius, so the dots stand out on dark
// and light skin alike.
void drawMarker(QPainter& painter, QPointF centre, bool focused)
{
    painter.setBrush(Qt::NoBrush);
    if (focused) {
        // A second, dotted ring outside shows which marker the arrow keys move.
        painter.setPen(QPen(QColor(255, 255, 255, 230), 2));
        painter.drawEllipse(centre, kMarkerDiameter / 2 + 4, kMarkerDiameter / 2 + 4);
        painter.setPen(QPen(kAccentColor, 2, Qt::DotLine));
        painter.drawEllipse(centre, kMarkerDiameter / 2 + 4, kMarkerDiameter / 2 + 4);
    }
    painter.setPen(QPen(kMarkerColor, kMarkerLineWidth));
    painter.drawEllipse(centre, kMarkerDiameter / 2, kMarkerDiameter / 2);
}

}  // namespace

// An eye marker as keyboard and assistive technology see it: an invisible, focusable square over
// the ring the view draws. Tab reaches it; the arrow keys move its eye. Pointer events go through
// to the view, which drags the markers.
class EyeMarkerHandle : public QWidget {
public:
    // Mouse events pass through the handle to the view, which owns dragging. Names describe screen
    // sides: the subject's right eye is the one on the picture's left.
    EyeMarkerHandle(EyeDetectionModel& model, EyeMarker marker, QWidget* parent) : QWidget(parent), model_(model), marker_(marker)
    {
        setFocusPolicy(Qt::StrongFocus);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(marker == EyeMarker::rightEye ? QStringLiteral("eyeMarkerOnTheLeft")
                                                   : QStringLiteral("eyeMarkerOnTheRight"));
        setAccessibleName(marker == EyeMarker::rightEye ? EyeDetectionContentView::tr("Eye Marker on the Left")
                                                        : EyeDetectionContentView::tr("Eye Marker on the Right"));
        setAccessibleDescription(
            EyeDetectionContentView::tr("Drag it onto the eye, or move it with the arrow keys: one pixel, ten with Shift."));
        resize(int(kMarkerDiameter) + 8, int(kMarkerDiameter) + 8);
    }

protected:
    // The model's focused marker follows the handles. Losing focus clears it only while the model
    // still names this marker, so it never undoes a focus another handle has already set.
    void focusInEvent(QFocusEvent*) override { model_.setFocusedMarker(marker_); }
    void focusOutEvent(QFocusEvent*) override
    {
        if (model_.focusedMarker() == marker_)
            model_.setFocusedMarker(std::nullopt);
    }
    // Keys the model does not take, such as Tab, go to QWidget's handler and on to the parent.
    void keyPressEvent(QKeyEvent* event) override
    {
        if (model_.stepFocusedMarker(event->key(), event->modifiers()))
            event->accept();
        else
            QWidget::keyPressEvent(event);
    }

private:
    EyeDetectionModel& model_;
    EyeMarker marker_;
};

// Both handles stay hidden until refresh finds eyes to place them on. Tab reaches the right eye,
// on the picture's left, first.
EyeDetectionContentView::EyeDetectionContentView(EyeDetectionModel& model, QWidget* parent)
    : QWidget(parent), model_(model)
{
    setObjectName(QStringLiteral("eyeDetectionPicture"));
    setAccessibleName(tr("Photo with eye markers"));
    rightHandle_ = new EyeMarkerHandle(model_, EyeMarker::rightEye, this);
    leftHandle_ = new EyeMarkerHandle(model_, EyeMarker::leftEye, this);
    setTabOrder(rightHandle_, leftHandle_);
    rightHandle_->hide();
    leftHandle_->hide();
}

// Recomputed on every call from the current widget size, image size and eyes, so it always
// reflects the latest marker positions.
EyeMarkerLayout EyeDetectionContentView::layout() const
{
    return eyeMarkerLayout(size(), model_.imageSize(), model_.eyeLocations());
}

QWidget* EyeDetectionContentView::handle(EyeMarker marker) const
{
    return marker == EyeMarker::rightEye ? static_cast<QWidget*>(rightHandle_) : leftHandle_;
}

// The layout's eye points are in the picture's frame, so the picture's top-left is added. With the
// picture at (10, 40) and an eye at (100, 50), the centre is (110, 90) and a 32×32 handle moves to
// (94, 74). While eyes are being placed by hand, no markers are drawn, so the handles hide too.
void EyeDetectionContentView::refresh()
{
    const EyeMarkerLayout shown = layout();
    for (const EyeMarker marker : {EyeMarker::rightEye, EyeMarker::leftEye}) {
        QWidget* h = handle(marker);
        const std::optional<QPointF> at = marker == EyeMarker::rightEye ? shown.rightEye : shown.leftEye;
        if (at && !model_.placingEye()) {
            const QPointF centre = shown.imageRect.topLeft() + *at;
            h->move((centre - QPointF(h->width(), h->height()) / 2).toPoint());
            h->show();
        } else {
            h->hide();
        }
    }
    setCursor(model_.placingEye() ? Qt::CrossCursor : Qt::ArrowCursor);
    update();
}

void EyeDetectionContentView::resizeEvent(QResizeEvent*)
{
    refresh();
}

// The scaled pixmap is rebuilt only when the image changes (its cache key) or the target pixel
// size does; for a 400×300 picture rectangle at device pixel ratio 2 it is 800×600. Setting the
// ratio makes the pixmap draw at its logical size.
const QPixmap& EyeDetectionContentView::shownPicture(const EyeMarkerLayout& layout)
{
    // The picture is scaled once for its shown size at the screen's own resolution, not at every
    // repaint of a drag.
    const QImage& image = model_.loadedImage();
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (layout.imageRect.size() * dpr).toSize();
    if (shown_.isNull() || shownKey_ != image.cacheKey() || shown_.size() != pixels) {
        shown_ = QPixmap::fromImage(image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        shownKey_ = image.cacheKey();
    }
    shown_.setDevicePixelRatio(dpr);
    return shown_;
}

void EyeDetectionContentView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A faint 4% black (alpha 10) marks the picture area even before anything is loaded.
    painter.fillRect(rect(), QColor(0, 0, 0, int(255 * 0.04)));
    const QImage& image = model_.loadedImage();
    if (image.isNull())
        return;
    const EyeMarkerLayout layout = this->layout();
    // An empty picture rectangle, as in a view of zero size, leaves nothing to draw.
    if (layout.imageRect.isEmpty())
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    // A null source rectangle draws the whole cached pixmap into the picture rectangle.
    painter.drawPixmap(layout.imageRect, shownPicture(layout), QRectF());

    // Every face found, thinly; the one in use in the markers' colour.
    const auto& faces = model_.faces();
    for (int i = 0; i < int(faces.size()); ++i) {
        // A face box goes from photo pixels to the area: with the picture at (10, 0) and scale
        // 0.5, a box at (200, 100) sized 80×80 is drawn at (110, 50) sized 40×40.
        const QRectF box(layout.toArea(faces[size_t(i)].box.topLeft()), faces[size_t(i)].box.size() * layout.scale);
        // With eyes placed by hand, no face supplies the markers, so no box is shown as in use.
        const bool inUse = i == model_.faceIndex() && !model_.hasManualEyes();
        // A face whose eyes could not be found is outlined in dashes.
        const Qt::PenStyle style = faces[size_t(i)].eyes ? Qt::SolidLine : Qt::DashLine;
        painter.setBrush(Qt::NoBrush);
        // A wider dark stroke under a thinner light one keeps the outline visible on bright and
        // dark backgrounds.
        painter.setPen(QPen(QColor(0, 0, 0, 90), 3, style));
        painter.drawRoundedRect(box, 4, 4);
        painter.setPen(QPen(inUse ? kMarkerColor : QColor(255, 255, 255, 220), 1.5, style));
        painter.drawRoundedRect(box, 4, 4);
    }

    // While placing by hand, the eye from the first click is drawn as an unfocused marker until
    // the second click.
    if (const std::optional<QPointF>& placed = model_.placedEye())
        drawMarker(painter, layout.toArea(*placed), false);
    for (const EyeMarker marker : {EyeMarker::rightEye, EyeMarker::leftEye}) {
        const std::optional<QPointF> at = marker == EyeMarker::rightEye ? layout.rightEye : layout.leftEye;
        // The focus ring needs both the model's focused marker and the handle's real focus, so it
        // disappears when the window loses focus.
        if (at && !model_.placingEye())
            drawMarker(painter, layout.imageRect.topLeft() + *at, model_.focusedMarker() == marker && handle(marker)->hasFocus());
    }
    // The loupe is drawn last, over the markers, and only during a drag.
    if (model_.draggedMarker())
        paintLoupe(painter, layout);
}

// The loupe goes above and left of the pointer, flips right or down where it would leave the view,
// then is clamped. Pointer (50, 200): x is 50 − 72 = −22, whose edge −88 is past 0, so x becomes
// 122; y stays at 128. Taking the max of radius and width − radius keeps clamp's upper bound no
// smaller than its lower bound in a view narrower than the loupe.
void EyeDetectionContentView::paintLoupe(QPainter& painter, const EyeMarkerLayout& layout)
{
    const std::optional<QPointF> marker = model_.markerPosition(*model_.draggedMarker());
    if (!marker)
        return;
    // Above and to the left of the pointer, turned to whichever side keeps it in the view.
    QPointF centre = pointer_ - QPointF(kLoupeOffset, kLoupeOffset);
    const double radius = kLoupeDiameter / 2;
    if (centre.x() - radius < 0)
        centre.setX(pointer_.x() + kLoupeOffset);
    if (centre.y() - radius < 0)
        centre.setY(pointer_.y() + kLoupeOffset);
    centre.setX(std::clamp(centre.x(), radius, std::max(radius, width() - radius)));
    centre.setY(std::clamp(centre.y(), radius, std::max(radius, height() - radius)));

    const QRectF target(centre - QPointF(radius, radius), QSizeF(kLoupeDiameter, kLoupeDiameter));
    // The source is centred on the marker, not the pointer, because a drag keeps its grab offset;
    // the cross hairs at the centre therefore mark the eye's exact point.
    const QRectF source = eyeLoupeSource(*marker, layout, kLoupeDiameter, kLoupeZoom);
    painter.save();
    QPainterPath circle;
    circle.addEllipse(target);
    // Clipping to the circle keeps the magnified image round; any part of the target the image
    // does not cover shows the window colour.
    painter.setClipPath(circle);
    painter.fillRect(target, palette().color(QPalette::Window));
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, model_.loadedImage(), source);
    // Cross hairs on the marker's point, and its ring at the magnified size.
    painter.setPen(QPen(QColor(255, 255, 255, 200), 1));
    // Each hair stops 6 units from the centre so the small ring at the marker's point stays
    // visible.
    painter.drawLine(QPointF(target.left(), centre.y()), QPointF(centre.x() - 6, centre.y()));
    painter.drawLine(QPointF(centre.x() + 6, centre.y()), QPointF(target.right(), centre.y()));
    painter.drawLine(QPointF(centre.x(), target.top()), QPointF(centre.x(), centre.y() - 6));
    painter.drawLine(QPointF(centre.x(), centre.y() + 6), QPointF(centre.x(), target.bottom()));
    painter.setPen(QPen(kMarkerColor, 1.5));
    painter.drawEllipse(centre, 2, 2);
    // Restoring the clip first lets the outline's stroke fall on both sides of the circle rather
    // than only inside it.
    painter.restore();
    painter.setPen(QPen(QColor(0, 0, 0, 110), 3));
    painter.drawEllipse(target);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.drawEllipse(target);
}

// The grab radius turns into photo pixels by dividing by the scale: at scale 0.25, 16 units reach
// 64 photo pixels. A drag is tried before a click, so pressing on a marker drags it instead of
// choosing a face; presses outside the picture are accepted but do nothing.
void EyeDetectionContentView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || model_.loadedImage().isNull())
        return QWidget::mousePressEvent(event);
    const EyeMarkerLayout shown = layout();
    if (shown.scale <= 0)
        return;
    const QPointF photoPoint = shown.toPhoto(event->position());
    pointer_ = event->position();
    if (model_.beginDrag(photoPoint, kGrabRadius / shown.scale)) {
        // Focusing the dragged marker's handle lets the arrow keys fine-tune it right after the
        // drag.
        handle(*model_.draggedMarker())->setFocus(Qt::MouseFocusReason);
        update();
    } else if (shown.imageRect.contains(event->position())) {
        model_.clickAt(photoPoint);
    }
    event->accept();
}

void EyeDetectionContentView::mouseMoveEvent(QMouseEvent* event)
{
    if (!model_.draggedMarker())
        return QWidget::mouseMoveEvent(event);
    pointer_ = event->position();
    // The layout is that of the eyes before this move; its scale and frame do not change with them.
    model_.dragTo(layout().toPhoto(event->position()));
    event->accept();
}

void EyeDetectionContentView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!model_.draggedMarker() || event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // The release point is applied before endDrag, so the marker's final position is the one
    // stored.
    model_.dragTo(layout().toPhoto(event->position()));
    model_.endDrag();
    event->accept();
}

// A single photo, with no review queue and no review bar.
EyeDetectionSheet::EyeDetectionSheet(const Photo& photo, PhotoStore& store, QWidget* parent,
                                     EyeDetectionModel::Detector detector, EyeDetectionModel::AdjustmentWriter writer)
    : EyeDetectionSheet(photo, nullptr, store, parent, std::move(detector), std::move(writer))
{
}

// Opens on the queue's current photo; later photos come through the queue's currentChanged.
EyeDetectionSheet::EyeDetectionSheet(EyeReviewQueue& review, PhotoStore& store, QWidget* parent,
                                     EyeDetectionModel::Detector detector, EyeDetectionModel::AdjustmentWriter writer)
    : EyeDetectionSheet(review.current(), &review, store, parent, std::move(detector), std::move(writer))
{
}

// Returns null for an empty list. The queue is parented to the sheet and the sheet deletes itself
// on close, so closing frees both; open shows the window-modal sheet and returns at once.
EyeDetectionSheet* EyeDetectionSheet::openReview(const PhotoList& photos, PhotoStore& store, QWidget* parent)
{
    if (photos.empty())
        return nullptr;
    auto* queue = new EyeReviewQueue(photos, store);
    auto* sheet = new EyeDetectionSheet(*queue, store, parent);
    queue->setParent(sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

// The stack gets loading at index 0 and the load failure at index 1; showPhoto adds the picture as
// index 2, which refresh relies on.
EyeDetectionSheet::EyeDetectionSheet(const Photo& photo, EyeReviewQueue* review, PhotoStore& store, QWidget* parent,
                                     EyeDetectionModel::Detector detector, EyeDetectionModel::AdjustmentWriter writer)
    : QDialog(parent), store_(store), detector_(std::move(detector)), writer_(std::move(writer)), review_(review)
{
    setObjectName(QStringLiteral("eyeDetectionSheet"));
    setWindowTitle(tr("Eye Detection"));
    setAccessibleName(tr("Eye Detection"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(580, 640);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(12, 10, 12, 10);
    auto* close = new QPushButton(tr("Close"));
    close->setAccessibleName(tr("Close"));
    // Buttons here are not auto-default, so pressing Enter does not trigger whichever one has
    // focus.
    close->setAutoDefault(false);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* title = new QLabel(tr("Eye Detection"));
    QFont titleFont = title->font();
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    detect_ = new QPushButton(tr("Detect Eyes"));
    detect_->setAccessibleName(tr("Detect Eyes"));
    detect_->setAutoDefault(false);
    // The lambda reads model_ on every click because showPhoto replaces the model for each photo.
    connect(detect_, &QPushButton::clicked, this, [this] { model_->startDetection(); });
    bar->addWidget(close);
    bar->addStretch();
    bar->addWidget(title);
    bar->addStretch();
    bar->addWidget(detect_);
    layout->addLayout(bar);

    content_ = new QStackedWidget;
    content_->addWidget(centredMessage(tr("Loading\u2026"), QString(), QStringLiteral("eyeDetectionLoading")));
    content_->addWidget(centredMessage(tr("Could not load photo"), QStringLiteral("photo"),
                                       QStringLiteral("eyeDetectionLoadFailed")));
    layout->addWidget(content_, 1);

    auto* footer = new QVBoxLayout;
    footer->setContentsMargins(12, 8, 12, 12);
    footer->setSpacing(8);
    hint_ = new QLabel;
    hint_->setObjectName(QStringLiteral("eyeDetectionHint"));
    hint_->setWordWrap(true);
    hint_->setForegroundRole(QPalette::PlaceholderText);
    // Reserving two lines keeps the footer from jumping when the hint wraps.
    hint_->setMinimumHeight(hint_->fontMetrics().lineSpacing() * 2);
    hint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    footer->addWidget(hint_);
    auto* actions = new QHBoxLayout;
    placeByHand_ = new QPushButton(tr("Place Eyes by Hand"));
    placeByHand_->setAccessibleName(tr("Place Eyes by Hand"));
    placeByHand_->setAutoDefault(false);
    // While the clicks are awaited the same button stops placing, as Escape does.
    connect(placeByHand_, &QPushButton::clicked, this, [this] {
        if (model_->placingEye())
            model_->cancelPlacingEyesByHand();
        else
            model_->startPlacingEyesByHand();
    });
    nextFace_ = new QPushButton(tr("Next Face"));
    nextFace_->setAccessibleName(tr("Next Face"));
    nextFace_->setAccessibleDescription(tr("Uses the next face found for this photo."));
    nextFace_->setAutoDefault(false);
    connect(nextFace_, &QPushButton::clicked, this, [this] { model_->useNextFace(); });
    reset_ = new QPushButton(tr("Reset to Automatic"));
    reset_->setAccessibleName(tr("Reset to Automatic"));
    reset_->setAutoDefault(false);
    connect(reset_, &QPushButton::clicked, this, [this] { model_->resetToAutomatic(); });
    exclude_ = new QCheckBox(tr("Leave Out of Time-Lapse"));
    exclude_->setAccessibleName(tr("Leave Out of Time-Lapse"));
    exclude_->setAccessibleDescription(tr("The photo stays in the library but no exported video shows it."));
    // refresh blocks this box's signals while syncing it, so only the person's toggles reach
    // setExcluded.
    connect(exclude_, &QCheckBox::toggled, this, [this](bool excluded) { model_->setExcluded(excluded); });
    actions->addWidget(placeByHand_);
    actions->addWidget(nextFace_);
    actions->addWidget(reset_);
    actions->addStretch();
    actions->addWidget(exclude_);
    footer->addLayout(actions);
    if (review_)
        footer->addWidget(createReviewBar());
    layout->addLayout(footer);

    showPhoto(photo);
}

QWidget* EyeDetectionSheet::createReviewBar()
{
    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("eyeReviewBar"));
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 4, 0, 0);
    // Each review button gets its own accessible name, which can differ from its short label.
    const auto button = [](const QString& text, const QString& name) {
        auto* b = new QPushButton(text);
        b->setAccessibleName(name);
        b->setAutoDefault(false);
        return b;
    };
    previous_ = button(tr("Previous"), tr("Previous Photo"));
    next_ = button(tr("Next"), tr("Next Photo"));
    leaveOut_ = button(tr("Leave Out"), tr("Leave Out"));
    leaveOut_->setAccessibleDescription(tr("Leaves this photo out of time-lapses and goes on to the next."));
    connect(previous_, &QPushButton::clicked, review_, &EyeReviewQueue::previous);
    connect(next_, &QPushButton::clicked, review_, &EyeReviewQueue::next);
    // Marks the photo excluded through the model, which stores it, and then moves the queue to the
    // next photo needing a fix.
    connect(leaveOut_, &QPushButton::clicked, this, [this] {
        model_->setExcluded(true);
        review_->nextToFix();
    });
    reviewPosition_ = new QLabel;
    reviewPosition_->setObjectName(QStringLiteral("eyeReviewPosition"));
    reviewPosition_->setForegroundRole(QPalette::PlaceholderText);
    reviewPosition_->setAlignment(Qt::AlignCenter);
    layout->addWidget(previous_);
    layout->addWidget(reviewPosition_, 1);
    layout->addWidget(next_);
    layout->addSpacing(12);
    layout->addWidget(leaveOut_);
    // A new current photo rebuilds model and view; other queue changes only refresh the position
    // text and button states.
    connect(review_, &EyeReviewQueue::currentChanged, this, [this] { showPhoto(review_->current()); });
    connect(review_, &EyeReviewQueue::changed, this, &EyeDetectionSheet::refresh);
    return bar;
}

void EyeDetectionSheet::showPhoto(const Photo& photo)
{
    // The picture draws its model: it goes first.
    const bool pictureHadFocus = picture_ && picture_->isAncestorOf(focusWidget());
    if (picture_) {
        content_->removeWidget(picture_);
        delete picture_;
    }
    // Assigning the new model destroys the previous one, which also ends its connection to
    // refresh. Every model shares the sheet's detector and writer.
    model_ = std::make_unique<EyeDetectionModel>(photo, store_, detector_, writer_);
    picture_ = new EyeDetectionContentView(*model_);
    content_->addWidget(picture_);
    if (pictureHadFocus)
        detect_->setFocus();

    // The handles are new widgets for each photo, so the tab chain through them is set again each
    // time.
    setTabOrder(detect_, picture_->handle(EyeMarker::rightEye));
    setTabOrder(picture_->handle(EyeMarker::rightEye), picture_->handle(EyeMarker::leftEye));
    setTabOrder(picture_->handle(EyeMarker::leftEye), placeByHand_);
    setTabOrder(placeByHand_, nextFace_);
    setTabOrder(nextFace_, reset_);
    setTabOrder(reset_, exclude_);
    if (review_) {
        setTabOrder(exclude_, previous_);
        setTabOrder(previous_, next_);
        setTabOrder(next_, leaveOut_);
    }

    // Connected before start, so any change start makes is seen; the first refresh shows the
    // loading page.
    connect(model_.get(), &EyeDetectionModel::changed, this, &EyeDetectionSheet::refresh);
    refresh();
    model_->start();
}

// Only Escape while placing is taken here; all other keys, Escape included, keep the dialog's
// handling.
void EyeDetectionSheet::keyPressEvent(QKeyEvent* event)
{
    // Escape first ends placing eyes by hand; only then does it close the sheet.
    if (event->key() == Qt::Key_Escape && model_->placingEye()) {
        model_->cancelPlacingEyesByHand();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void EyeDetectionSheet::refresh()
{
    // Picture once loaded (index 2), else the failure page (1) if loading failed, else loading
    // (0).
    content_->setCurrentIndex(!model_->loadedImage().isNull() ? 2 : model_->loadFailed() ? 1 : 0);
    detect_->setEnabled(model_->canDetect());
    // While detecting, the button says so instead of offering a second run.
    detect_->setText(model_->isDetecting() ? tr("Detecting\u2026") : tr("Detect Eyes"));
    const QString hint = model_->hintText();
    hint_->setText(hint);
    hint_->setAccessibleName(hint);
    // The button stays visible while placing, since it then works as Cancel.
    placeByHand_->setVisible(model_->canPlaceEyesByHand() || model_->placingEye());
    const QString place = model_->placingEye() ? tr("Cancel") : tr("Place Eyes by Hand");
    placeByHand_->setText(place);
    placeByHand_->setAccessibleName(place);
    nextFace_->setVisible(model_->canUseNextFace());
    reset_->setEnabled(model_->canResetToAutomatic());
    {
        // Blocking signals stops setChecked from firing toggled, which would store the exclusion
        // again.
        const QSignalBlocker quiet(exclude_);
        exclude_->setChecked(model_->isExcluded());
    }
    // The view's refresh repositions and shows or hides the handles for the current eyes.
    picture_->refresh();
    if (review_) {
        reviewPosition_->setText(review_->positionText() + QStringLiteral(" \u00b7 ") + review_->remainingText());
        reviewPosition_->setAccessibleName(reviewPosition_->text());
        previous_->setEnabled(review_->hasPrevious());
        next_->setEnabled(review_->hasNext());
        // Leave Out is disabled once the photo is already left out.
        leaveOut_->setEnabled(!model_->isExcluded());
    }
}

}  // namespace dayloom
