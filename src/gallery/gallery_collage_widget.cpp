/*
 * Paints the gallery's month sections into one scrolling viewport without child widgets: each
 * section is a header plus the rows of its own GalleryCollageModel, and relayout stacks them into
 * one column of content coordinates. itemsIn turns a vertical range of that column into headers
 * and tiles with their rects, and painting, hit testing, keyboard moves, scrolling to a photo and
 * accessibility all go through it. updateViewport runs after every scroll and relayout: it starts
 * or stops ratio loads by distance from the screen, tells the thumbnail scheduler which tiles are
 * visible and lets go of images far away. Presses, long presses, keys and the context menu end up
 * as calls on GalleryModel.
 */
#include "gallery/gallery_collage_widget.h"

#include "gallery/gallery_collage_accessible.h"
#include "gallery/gallery_model.h"
#include "gallery/unreadable_photo_mark.h"
#include "platform/appearance.h"
#include "store/photo_store.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace dayloom {
namespace {

// Header layout: the first header has less space above it than the others; the mark values size
// and place the selection circle in a tile's top-right corner.
constexpr double kHeaderSidePadding = 16;
constexpr double kHeaderTopPaddingFirst = 4;
constexpr double kHeaderTopPadding = 20;
constexpr double kHeaderBottomPadding = 6;
constexpr double kMarkSize = 22;
constexpr double kMarkInset = 6;
constexpr double kHoverOpacity = 0.88;

// Shared by headerHeight and paintHeader, so the height a header is given and the text painted in
// it come from the same font.
QFont headlineFont(const QFont& base)
{
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 1.15);
    font.setWeight(QFont::DemiBold);
    return font;
}

QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

}  // namespace

GalleryCollageWidget::GalleryCollageWidget(GalleryModel& model, QWidget* parent)
    : QAbstractScrollArea(parent), model_(model)
{
    installGalleryCollageAccessibility();
    setViewport(new GalleryCollageViewport);
    setObjectName(QStringLiteral("libraryCollage"));
    setAccessibleName(tr("Photos"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    verticalScrollBar()->setSingleStep(40);

    // The number of thumbnail requests in flight is twice the ideal thread count, at least 4: 8
    // threads give 16.
    const int inFlight = std::max(4, 2 * QThread::idealThreadCount());
    scheduler_ = std::make_unique<ThumbnailScheduler>(
        model_.store(), [this](const QUuid& id, int pixels, const QImage& image) { thumbnailArrived(id, pixels, image); },
        inFlight, this);

    longPressTimer_.setSingleShot(true);
    longPressTimer_.setInterval(kLongPressMs);
    connect(&longPressTimer_, &QTimer::timeout, this, &GalleryCollageWidget::longPressTimedOut);

    connect(&model_, &GalleryModel::selectionModeChanged, viewport(), qOverload<>(&QWidget::update));
    // announcedSelection_ holds the set last announced, and the two set differences name only the
    // tiles that changed: going from {a, b} to {b, c} announces c as added and a as removed.
    connect(&model_, &GalleryModel::selectedPhotosChanged, this, [this] {
        viewport()->update();
        notifyAccessibility();
        // Screen readers say "selected" and "not selected" only when told which tiles changed.
        const QSet<QUuid>& now = model_.selectedPhotos();
        for (const QUuid& id : now - announcedSelection_)
            galleryTileSelectionChanged(viewport(), id, true);
        for (const QUuid& id : announcedSelection_ - now)
            galleryTileSelectionChanged(viewport(), id, false);
        announcedSelection_ = now;
    });
    connect(&model_, &GalleryModel::unreadablePhotosChanged, this, [this] {
        viewport()->update();
        notifyAccessibility();
    });
    // When photos are hidden, held images and the scheduler's state are dropped so no picture
    // stays in memory; when they are shown again, updateViewport asks for the visible ones anew.
    connect(&model_.store(), &PhotoStore::hidePhotosInGalleryChanged, this, [this] {
        if (model_.store().hidePhotosInGallery()) {
            thumbnails_.clear();
            scheduler_->forgetAll();
        }
        updateViewport();
    });
}

GalleryCollageWidget::~GalleryCollageWidget() = default;

double GalleryCollageWidget::headerHeight(bool first) const
{
    return (first ? kHeaderTopPaddingFirst : kHeaderTopPadding) + QFontMetricsF(headlineFont(font())).height() +
           kHeaderBottomPadding;
}

void GalleryCollageWidget::setSections(const std::vector<MonthSection>& sections)
{
    // Sections are rebuilt in the order given, but a collage model from before with the same month
    // key is moved over, keeping its ratios and width so that month does not lay out again from
    // the default width. The check on s.collage skips entries already moved from, so each old
    // model is reused at most once.
    std::vector<Section> previous = std::move(sections_);
    sections_.clear();
    sections_.reserve(sections.size());
    orderedPhotos_.clear();
    sectionOfPhoto_.clear();
    for (const MonthSection& month : sections) {
        auto reused = std::find_if(previous.begin(), previous.end(),
                                   [&](const Section& s) { return s.collage && s.monthKey == month.monthKey; });
        Section section;
        section.monthKey = month.monthKey;
        if (reused != previous.end()) {
            section.collage = std::move(reused->collage);
        } else {
            // New collages relayout through scheduleRelayout, so ratios arriving for several
            // months at once cost one relayout.
            section.collage = std::make_unique<GalleryCollageModel>(model_.store(), kSpacing, GalleryModel::kTargetRowHeight);
            // Until the collage is on screen its width is unknown and the default stands.
            if (isVisible())
                section.collage->reportWidth(viewport()->width());
            connect(section.collage.get(), &GalleryCollageModel::layoutChanged, this,
                    &GalleryCollageWidget::scheduleRelayout);
        }
        section.collage->setPhotos(month.photos);
        for (const Photo& photo : month.photos) {
            // sectionOfPhoto_ maps each photo id to its section index, and orderedPhotos_ holds
            // every photo in display order, which keyboard moves and Shift ranges walk.
            sectionOfPhoto_.insert(photo.id, int(sections_.size()));
            orderedPhotos_.push_back(photo);
        }
        sections_.push_back(std::move(section));
    }
    // Drop what belongs to photos that are gone.
    for (auto it = thumbnails_.begin(); it != thumbnails_.end();) {
        if (sectionOfPhoto_.contains(it.key())) {
            ++it;
        } else {
            scheduler_->forget(it.key());
            it = thumbnails_.erase(it);
        }
    }
    // The list changed, perhaps because files were mended or replaced: photos that could not be
    // read are asked for again when on screen, and show what they hold now.
    for (const QUuid& id : model_.unreadablePhotos())
        scheduler_->forget(id);
    // A focused photo that is no longer listed loses the focus, so focusedPhoto never names a
    // photo that is gone.
    if (focused_ && !sectionOfPhoto_.contains(*focused_))
        focused_.reset();
    relayout();
}

void GalleryCollageWidget::scheduleRelayout()
{
    // Many layoutChanged signals in one turn of the event loop queue a single relayout.
    if (relayoutPending_)
        return;
    relayoutPending_ = true;
    QMetaObject::invokeMethod(this, &GalleryCollageWidget::relayout, Qt::QueuedConnection);
}

double GalleryCollageWidget::scrollTop() const
{
    return verticalScrollBar()->value();
}

void GalleryCollageWidget::relayout()
{
    // Cleared first, so a layout change made while this runs queues another relayout rather than
    // being lost.
    relayoutPending_ = false;
    // Keep the content under the top of the viewport in place while sections above it change.
    const double top = scrollTop();
    // The anchor is the first section whose bottom is below the current top. With top 500 and a
    // section at 400 of height 600 the offset is 100; if a section above grows by 50, that section
    // moves to 450 and the scroll value becomes 550, keeping the same content at the top.
    int anchor = -1;
    double anchorOffset = 0;
    for (size_t i = 0; i < sections_.size(); ++i) {
        if (sections_[i].top + sections_[i].height > top) {
            anchor = int(i);
            anchorOffset = top - sections_[i].top;
            break;
        }
    }
    double y = 0;
    for (size_t i = 0; i < sections_.size(); ++i) {
        Section& section = sections_[i];
        section.top = y;
        section.headerHeight = headerHeight(i == 0);
        section.height = section.headerHeight + section.collage->height();
        y += section.height;
    }
    contentHeight_ = y;
    QScrollBar* bar = verticalScrollBar();
    bar->setPageStep(viewport()->height());
    // The range ends one viewport height before the bottom of the content, rounded up so the last
    // partial pixel can be reached, and never below 0.
    bar->setRange(0, std::max(0, int(std::ceil(contentHeight_)) - viewport()->height()));
    // At the very top the view stays at the top, so sections that grow above nothing on screen do
    // not push the view down.
    if (anchor >= 0 && top > 0)
        bar->setValue(int(std::lround(sections_[anchor].top + anchorOffset)));
    updateViewport();
}

// Works in content coordinates, where sections are stacked from 0. photoIndex counts the photos of
// all earlier sections and rows, so each tile's index is its place in orderedPhotos_.
std::vector<GalleryCollageWidget::Item> GalleryCollageWidget::itemsIn(double top, double bottom) const
{
    std::vector<Item> items;
    // Sections are sorted by their top; find the first that reaches into the range.
    auto first = std::upper_bound(sections_.begin(), sections_.end(), top,
                                  [](double y, const Section& s) { return y < s.top + s.height; });
    int photoIndex = 0;
    for (auto it = sections_.begin(); it != first; ++it)
        photoIndex += int(it->collage->photos().size());
    for (auto it = first; it != sections_.end() && it->top < bottom; ++it) {
        const int sectionIndex = int(it - sections_.begin());
        const QRectF headerRect(0, it->top, viewport()->width(), it->headerHeight);
        if (headerRect.bottom() > top)
            items.push_back(Item{Item::Header, sectionIndex, headerRect, it->monthKey, {}, -1});
        double y = it->top + it->headerHeight;
        for (const auto& row : it->collage->rows()) {
            // Rows outside the range add no items but still advance photoIndex and y, so the tiles
            // after them keep correct indices and positions.
            if (y + row.height > top && y < bottom) {
                double x = 0;
                int index = photoIndex;
                for (const auto& tile : row.tiles) {
                    items.push_back(Item{Item::Tile, sectionIndex, QRectF(x, y, tile.width, tile.height), {}, tile.photo,
                                         index++});
                    // Tiles of a row sit side by side from the left edge with kSpacing between
                    // them.
                    x += tile.width + kSpacing;
                }
            }
            photoIndex += int(row.tiles.size());
            y += row.height + kSpacing;
        }
    }
    return items;
}

std::vector<GalleryCollageWidget::Item> GalleryCollageWidget::visibleItems() const
{
    return itemsIn(scrollTop(), scrollTop() + viewport()->height());
}

std::optional<GalleryCollageWidget::Item> GalleryCollageWidget::tileOfPhoto(const QUuid& photoID) const
{
    const auto section = sectionOfPhoto_.constFind(photoID);
    if (section == sectionOfPhoto_.constEnd())
        return std::nullopt;
    const Section& s = sections_[size_t(*section)];
    // Only the photo's own section is laid out for the search, so the cost grows with one month,
    // not the whole gallery.
    for (const Item& item : itemsIn(s.top, s.top + s.height)) {
        if (item.kind == Item::Tile && item.photo.id == photoID)
            return item;
    }
    return std::nullopt;
}

std::optional<QRectF> GalleryCollageWidget::tileRectInViewport(const QUuid& photoID) const
{
    const std::optional<Item> item = tileOfPhoto(photoID);
    if (!item)
        return std::nullopt;
    return item->rect.translated(0, -scrollTop());
}

std::optional<GalleryCollageWidget::Item> GalleryCollageWidget::tileAt(const QPoint& viewportPos) const
{
    const double y = viewportPos.y() + scrollTop();
    // The range is one pixel high, and the point test also checks x, so a point in the gap between
    // two tiles finds none.
    for (const Item& item : itemsIn(y, y + 1)) {
        if (item.kind == Item::Tile && item.rect.contains(QPointF(viewportPos.x(), y)))
            return item;
    }
    return std::nullopt;
}

void GalleryCollageWidget::scrollToPhoto(const QUuid& photoID)
{
    const std::optional<Item> item = tileOfPhoto(photoID);
    if (!item)
        return;
    const double top = scrollTop();
    const double bottom = top + viewport()->height();
    // Scrolls as little as possible: a tile above the view aligns to its top, a tile below aligns
    // to its bottom, and a tile already in view leaves the scroll as it is.
    if (item->rect.top() < top)
        verticalScrollBar()->setValue(int(std::floor(item->rect.top())));
    else if (item->rect.bottom() > bottom)
        verticalScrollBar()->setValue(int(std::ceil(item->rect.bottom() - viewport()->height())));
}

std::optional<Photo> GalleryCollageWidget::focusedPhoto() const
{
    if (!focused_)
        return std::nullopt;
    const auto section = sectionOfPhoto_.constFind(*focused_);
    if (section == sectionOfPhoto_.constEnd())
        return std::nullopt;
    for (const Photo& photo : sections_[size_t(*section)].collage->photos()) {
        if (photo.id == *focused_)
            return photo;
    }
    return std::nullopt;
}

void GalleryCollageWidget::setFocusedPhoto(const QUuid& photoID)
{
    // Ids not shown in the collage are ignored, so focus never points at a missing photo.
    if (!sectionOfPhoto_.contains(photoID))
        return;
    focused_ = photoID;
    scrollToPhoto(photoID);
    viewport()->update();
    notifyAccessibility();
}

void GalleryCollageWidget::updateViewport()
{
    const double top = scrollTop();
    const double height = viewport()->height();
    // Ratios load for the months on screen and a screen either way; farther ones stop loading.
    for (Section& section : sections_) {
        // A section counts as near when it overlaps the span from one screen above the view to one
        // screen below it: with top 1000 and height 800, anything reaching into 200 to 2600.
        const bool near = section.top < top + 2 * height && section.top + section.height > top - height;
        if (near)
            section.collage->startLoadingAspectRatios();
        else if (section.collage->isLoadingAspectRatios())
            section.collage->stopLoadingAspectRatios();
    }

    const std::vector<Item> visible = itemsIn(top, top + height);
    std::vector<ThumbnailScheduler::Request> wanted;
    if (!model_.store().hidePhotosInGallery()) {
        const double scale = viewport()->devicePixelRatioF();
        for (const Item& item : visible) {
            // The tile's longer side is the size asked for; tiles of 1 point or less are skipped,
            // as when a row has not been laid out.
            const double longer = std::max(item.rect.width(), item.rect.height());
            if (item.kind == Item::Tile && longer > 1)
                wanted.push_back({item.photo, longer, scale});
        }
    }
    scheduler_->setWanted(wanted);

    // Images of tiles more than a screen away are let go (the store's cache may still hold them).
    QSet<QUuid> kept;
    // Images are kept for tiles from one screen above the view to one below it, so short scrolls
    // back do not wait for them again.
    for (const Item& item : itemsIn(top - height, top + 2 * height)) {
        if (item.kind == Item::Tile)
            kept.insert(item.photo.id);
    }
    for (auto it = thumbnails_.begin(); it != thumbnails_.end();) {
        if (kept.contains(it.key())) {
            ++it;
        } else {
            scheduler_->forget(it.key());
            it = thumbnails_.erase(it);
        }
    }
    viewport()->update();
    notifyAccessibility();
}

void GalleryCollageWidget::thumbnailArrived(const QUuid& id, int pixels, const QImage& image)
{
    // Answers that arrive after photos were hidden, or for photos no longer listed, are dropped.
    if (model_.store().hidePhotosInGallery() || !sectionOfPhoto_.contains(id))
        return;
    // A null image reports a failed load to the model, a non-null one a success.
    model_.thumbnailLoaded(id, !image.isNull());
    if (image.isNull()) {
        // An image held from before is not shown for a file that no longer reads.
        thumbnails_.remove(id);
    } else {
        Thumbnail& thumbnail = thumbnails_[id];
        thumbnail.image = image;
        thumbnail.pixels = pixels;
        // The prepared pixmap is cleared, so the next paint scales the new image instead of
        // showing the old one.
        thumbnail.prepared = QPixmap();
        thumbnail.preparedFor = QSize();
    }
    // Only the tile's own rect is repainted, and only when it is on screen.
    if (const std::optional<QRectF> rect = tileRectInViewport(id); rect && rect->intersects(viewport()->rect()))
        viewport()->update(rect->toAlignedRect());
    if (!image.isNull())
        emit thumbnailShown(id);
}

const QPixmap& GalleryCollageWidget::preparedPixmap(Thumbnail& thumbnail, const QSizeF& tileSize)
{
    const double dpr = viewport()->devicePixelRatioF();
    // Device pixels, rounded up and at least 1: a 120.4 × 90 tile at ratio 2 needs 241 × 180.
    const QSize device(std::max(1, int(std::ceil(tileSize.width() * dpr))),
                       std::max(1, int(std::ceil(tileSize.height() * dpr))));
    if (thumbnail.preparedFor != device) {
        // Fill the tile keeping the aspect ratio; the excess is cropped, once, not on every paint.
        const QImage scaled =
            thumbnail.image.scaled(device, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // The centre crop: an image scaled to 300 × 180 for a 241 × 180 tile loses 29 pixels on
        // the left and 30 on the right.
        const QRect crop((scaled.width() - device.width()) / 2, (scaled.height() - device.height()) / 2,
                         device.width(), device.height());
        thumbnail.prepared = QPixmap::fromImage(scaled.copy(crop));
        thumbnail.prepared.setDevicePixelRatio(dpr);
        thumbnail.preparedFor = device;
    }
    return thumbnail.prepared;
}

void GalleryCollageWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    const double top = scrollTop();
    // The dirty rect is moved into content coordinates and the painter the other way, so items
    // paint at their content rects.
    const QRectF dirty = QRectF(event->rect()).translated(0, top);
    painter.translate(0, -top);
    // The extra pixel takes in items that start at the last row of the dirty rect.
    for (const Item& item : itemsIn(dirty.top(), dirty.bottom() + 1)) {
        if (!item.rect.intersects(dirty))
            continue;
        if (item.kind == Item::Header)
            paintHeader(painter, item);
        else
            paintTile(painter, item);
    }
    emit framePainted();
}

void GalleryCollageWidget::paintHeader(QPainter& painter, const Item& item)
{
    painter.setFont(headlineFont(font()));
    painter.setPen(withAlpha(palette().color(QPalette::WindowText), 0.6));
    const double topPadding = item.section == 0 ? kHeaderTopPaddingFirst : kHeaderTopPadding;
    const QRectF text = item.rect.adjusted(kHeaderSidePadding, topPadding, -kHeaderSidePadding, -kHeaderBottomPadding);
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetricsF(painter.font()).elidedText(item.monthKey, Qt::ElideRight, text.width()));
}

void GalleryCollageWidget::paintTile(QPainter& painter, const Item& item)
{
    const QRectF rect = item.rect;
    const QColor text = palette().color(QPalette::WindowText);
    const bool selecting = model_.isSelectionMode();
    const bool selected = selecting && model_.isSelected(item.photo.id);
    painter.save();
    painter.setClipRect(rect);
    // Hover dims a tile only outside selection mode, where the selection overlay says enough.
    if (!selecting && hovered_ == item.photo.id)
        painter.setOpacity(kHoverOpacity);

    if (model_.store().hidePhotosInGallery()) {
        painter.fillRect(rect, withAlpha(text, 0.1));
        const int side = 30;
        const QIcon icon = symbolicIcon(QStringLiteral("photo"));
        painter.setOpacity(painter.opacity() * 0.45);
        icon.paint(&painter, QRectF(rect.center() - QPointF(side / 2.0, side / 2.0), QSizeF(side, side)).toRect());
        // Puts back the opacity the tile had before the icon was dimmed: the hover value for a
        // hovered tile outside selection mode, else full.
        painter.setOpacity(selecting || hovered_ != item.photo.id ? 1.0 : kHoverOpacity);
    } else if (auto found = thumbnails_.find(item.photo.id); found != thumbnails_.end()) {
        painter.drawPixmap(rect.topLeft(), preparedPixmap(*found, rect.size()));
    } else {
        painter.fillRect(rect, withAlpha(text, 0.08));
        if (model_.isUnreadable(item.photo.id)) {
            UnreadablePhotoMark::paint(painter, rect, withAlpha(text, 0.75), font(), UnreadablePhotoMark::Size::Tile);
        } else {
            // A quiet "still loading" mark: an open ring.
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(withAlpha(text, 0.35), 2, Qt::SolidLine, Qt::RoundCap));
            // Qt takes angles in sixteenths of a degree: the arc starts at 12 o'clock and sweeps
            // 270 degrees, leaving a quarter open.
            painter.drawArc(QRectF(rect.center() - QPointF(7, 7), QSizeF(14, 14)), 90 * 16, 270 * 16);
        }
    }

    if (selecting) {
        painter.setRenderHint(QPainter::Antialiasing);
        // Unselected tiles are darkened in selection mode, so the selected ones stand out.
        if (!selected)
            painter.fillRect(rect, QColor(0, 0, 0, int(255 * 0.28)));
        const QRectF mark(rect.right() - kMarkInset - kMarkSize, rect.top() + kMarkInset, kMarkSize, kMarkSize);
        painter.setPen(Qt::NoPen);
        painter.setBrush(selected ? kAccentColor : QColor(0, 0, 0, int(255 * 0.22)));
        painter.drawEllipse(mark);
        if (selected) {
            QPainterPath check;
            check.moveTo(mark.left() + 6.5, mark.center().y() + 0.5);
            check.lineTo(mark.left() + 9.8, mark.center().y() + 3.8);
            check.lineTo(mark.right() - 6, mark.top() + 7.5);
            painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPath(check);
        } else {
            painter.setPen(QPen(QColor(255, 255, 255, int(255 * 0.9)), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(mark.adjusted(0.75, 0.75, -0.75, -0.75));
        }
    }
    // The focus ring is drawn only while the widget has focus, at full opacity even over a hovered
    // tile.
    if (hasFocus() && focused_ == item.photo.id) {
        painter.setOpacity(1);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 3));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(rect.adjusted(1.5, 1.5, -1.5, -1.5));
    }
    painter.restore();
}

void GalleryCollageWidget::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Each collage gets the new width, and widths that change by half a point or less are ignored
    // there; the relayout then brings the scroll range and page step in line.
    for (Section& section : sections_)
        section.collage->reportWidth(viewport()->width());
    relayout();
}

void GalleryCollageWidget::scrollContentsBy(int, int)
{
    // After a scroll the pointer may be over another tile, so the hover mark is cleared until the
    // next move.
    hovered_.reset();
    updateViewport();
}

void GalleryCollageWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const std::optional<Item> item = tileAt(event->position().toPoint());
    // The pressed tile is kept by photo id, so the release can be checked against it even if the
    // layout moved.
    pressed_ = item ? std::optional(item->photo.id) : std::nullopt;
    pressPos_ = event->position().toPoint();
    pressModifiers_ = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier);
    // The focus before this press is kept as the anchor of a Shift range, since the pressed tile
    // takes the focus just after.
    pressAnchor_ = focused_;
    longPressFired_ = false;
    if (item) {
        focused_ = item->photo.id;
        setFocus(Qt::MouseFocusReason);
        // Ctrl and Shift clicks select at once; a long press asks nothing of them.
        if (!pressModifiers_)
            longPressTimer_.start();
        viewport()->update();
    }
}

void GalleryCollageWidget::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // Moving more than the slop from where the press began cancels the long press.
    if (longPressTimer_.isActive() && (pos - pressPos_).manhattanLength() > kLongPressSlop)
        longPressTimer_.stop();
    const std::optional<Item> item = tileAt(pos);
    const std::optional<QUuid> hovered = item ? std::optional(item->photo.id) : std::nullopt;
    if (hovered != hovered_) {
        hovered_ = hovered;
        viewport()->update();
    }
}

void GalleryCollageWidget::mouseReleaseEvent(QMouseEvent* event)
{
    longPressTimer_.stop();
    if (event->button() != Qt::LeftButton || !pressed_) {
        QAbstractScrollArea::mouseReleaseEvent(event);
        return;
    }
    const std::optional<Item> item = tileAt(event->position().toPoint());
    const bool sameTile = item && item->photo.id == *pressed_;
    pressed_.reset();
    // A release off the pressed tile, or after a long press, does nothing more.
    if (!sameTile || longPressFired_)
        return;  // a long press has asked its question already; the release does not also open the photo
    if (pressModifiers_ & Qt::ShiftModifier) {
        std::vector<QUuid> order;
        order.reserve(orderedPhotos_.size());
        for (const Photo& photo : orderedPhotos_)
            order.push_back(photo.id);
        // The range is taken over every photo in display order, across months, from the anchor
        // kept at the press.
        model_.selectRange(item->photo.id, order, pressAnchor_);
    } else if (pressModifiers_ & Qt::ControlModifier) {
        model_.toggleSelectionOf(item->photo.id);
    } else {
        model_.handleTap(item->photo);
    }
}

void GalleryCollageWidget::longPressTimedOut()
{
    if (!pressed_)
        return;
    // The tile is looked up by id, not by pointer position, and nothing happens when the photo is
    // gone.
    const std::optional<Item> item = tileOfPhoto(*pressed_);
    if (!item)
        return;
    longPressFired_ = true;
    model_.handleLongPress(item->photo);
}

void GalleryCollageWidget::contextMenuEvent(QContextMenuEvent* event)
{
    std::optional<Item> item;
    // A mouse menu uses the tile under the pointer; a keyboard menu uses the focused tile and
    // opens at its centre.
    if (event->reason() == QContextMenuEvent::Mouse)
        item = tileAt(viewport()->mapFromGlobal(event->globalPos()));
    else if (const std::optional<Photo> photo = focusedPhoto())
        item = tileOfPhoto(photo->id);
    if (!item)
        return;
    QPoint at = event->globalPos();
    if (event->reason() != QContextMenuEvent::Mouse)
        at = viewport()->mapToGlobal(item->rect.translated(0, -scrollTop()).center().toPoint());
    showContextMenu(item->photo, at);
}

void GalleryCollageWidget::showContextMenu(const Photo& photo, const QPoint& globalPos)
{
    // No menu in selection mode; this also holds for the accessibility action that calls here.
    if (model_.isSelectionMode())
        return;
    QMenu menu(this);
    menu.setAccessibleName(tr("Photo Actions"));
    menu.addAction(symbolicIcon(QStringLiteral("photo")), tr("View Photo"), this, [this, photo] { model_.viewPhoto(photo); });
    QAction* eyes = menu.addAction(symbolicIcon(QStringLiteral("eye")), tr("Detect Eye Positions"), this,
                                   [this, photo] { model_.detectEyes(photo); });
    eyes->setEnabled(model_.canDetectEyes(photo));
    menu.addSeparator();
    menu.addAction(symbolicIcon(QStringLiteral("trash")), tr("Delete"), this, [this, photo] { model_.requestDelete(photo); });
    // exec returns only once the menu closes, so a menu on the stack is enough.
    menu.exec(globalPos);
}

void GalleryCollageWidget::moveFocus(int key)
{
    if (orderedPhotos_.empty())
        return;
    const std::optional<Photo> current = focusedPhoto();
    if (!current) {
        setFocusedPhoto(orderedPhotos_.front().id);
        return;
    }
    const auto position = std::find_if(orderedPhotos_.begin(), orderedPhotos_.end(),
                                       [&](const Photo& p) { return p.id == current->id; });
    const int index = int(position - orderedPhotos_.begin());
    // The index comes from focusedPhoto, which found the photo in its section, so it lies within
    // orderedPhotos_.
    int target = index;
    switch (key) {
    case Qt::Key_Left: target = index - 1; break;
    case Qt::Key_Right: target = index + 1; break;
    case Qt::Key_Home: target = 0; break;
    case Qt::Key_End: target = int(orderedPhotos_.size()) - 1; break;
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        // The tile nearest below or above the focused one's centre.
        const std::optional<Item> item = tileOfPhoto(current->id);
        if (!item)
            return;
        const bool down = key == Qt::Key_Down || key == Qt::Key_PageDown;
        // Up and Down probe 1 point past the focused tile's edge, PageUp and PageDown a viewport
        // height.
        const double distance = key == Qt::Key_Up || key == Qt::Key_Down ? 1 : viewport()->height();
        const QPointF centre = item->rect.center();
        const double probe = down ? item->rect.bottom() + distance : item->rect.top() - distance;
        // Candidates come from a window three target row heights deep beyond the probe, clamped at
        // 0.
        const double from = down ? probe : probe - GalleryModel::kTargetRowHeight * 3;
        const double to = down ? probe + GalleryModel::kTargetRowHeight * 3 : probe;
        const std::vector<Item> candidates = itemsIn(std::max(0.0, from), std::max(0.0, to));
        const Item* best = nullptr;
        for (const Item& candidate : candidates) {
            if (candidate.kind != Item::Tile)
                continue;
            // Tiles still overlapping the focused tile's row vertically are skipped, so the move
            // always leaves the row.
            if (down ? candidate.rect.top() < item->rect.bottom() : candidate.rect.bottom() > item->rect.top())
                continue;
            auto score = [&](const Item& c) {
                // Vertical distance weighs four times as much as horizontal: a tile 10 points off
                // vertically and 0 across scores 40, beating one 0 off vertically and 50 across,
                // scoring 50.
                return std::abs(c.rect.center().y() - probe) * 4 + std::abs(c.rect.center().x() - centre.x());
            };
            if (!best || score(candidate) < score(*best))
                best = &candidate;
        }
        if (best)
            setFocusedPhoto(best->photo.id);
        return;
    }
    default: return;
    }
    // Clamping keeps Left on the first photo and Right on the last where they are.
    target = std::clamp(target, 0, int(orderedPhotos_.size()) - 1);
    setFocusedPhoto(orderedPhotos_[size_t(target)].id);
}

void GalleryCollageWidget::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        moveFocus(event->key());
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (const std::optional<Photo> photo = focusedPhoto())
            model_.handleTap(*photo);
        return;
    case Qt::Key_Delete:
        // Delete acts only outside selection mode.
        if (const std::optional<Photo> photo = focusedPhoto(); photo && !model_.isSelectionMode())
            model_.requestDelete(*photo);
        return;
    case Qt::Key_Escape:
        // Escape leaves selection mode; otherwise it goes on to the base class.
        if (model_.isSelectionMode()) {
            model_.exitSelectionMode();
            return;
        }
        break;
    default: break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

bool GalleryCollageWidget::viewportEvent(QEvent* event)
{
    // The pointer left the viewport, so no tile stays dimmed as hovered.
    if (event->type() == QEvent::Leave && hovered_) {
        hovered_.reset();
        viewport()->update();
    }
    return QAbstractScrollArea::viewportEvent(event);
}

void GalleryCollageWidget::focusInEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusInEvent(event);
    // With no focused photo, focus starts at the first tile on screen rather than the first photo
    // of all.
    if (!focusedPhoto() && !orderedPhotos_.empty()) {
        // The first tile on screen takes the focus, so the keyboard starts where the eye is.
        for (const Item& item : visibleItems()) {
            if (item.kind == Item::Tile) {
                focused_ = item.photo.id;
                break;
            }
        }
    }
    viewport()->update();
    notifyAccessibility();
}

void GalleryCollageWidget::focusOutEvent(QFocusEvent* event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void GalleryCollageWidget::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    // A new font changes header heights, so sections are stacked again.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
        relayout();
}

void GalleryCollageWidget::notifyAccessibility()
{
    // Nothing is sent while no assistive technology is listening.
    if (!QAccessible::isActive())
        return;
    // ObjectReorder tells listeners that the list's children changed, as they do with every
    // scroll.
    QAccessibleEvent reorder(viewport(), QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
    if (hasFocus()) {
        if (const std::optional<Item> item = focused_ ? tileOfPhoto(*focused_) : std::nullopt)
            galleryTileFocused(viewport(), item->photo.id);
    }
}

}  // namespace dayloom
