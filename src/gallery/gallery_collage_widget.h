#pragma once

#include "gallery/gallery_collage_model.h"
#include "gallery/month_sections.h"
#include "gallery/thumbnail_scheduler.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

namespace dayloom {

class GalleryModel;

// The collage's viewport; its own type gives it its own accessibility (a list of the items on
// screen, see gallery_collage_accessible.h).
class GalleryCollageViewport : public QWidget {
    Q_OBJECT

public:
    using QWidget::QWidget;
};

// Every month of the library in one scrolling surface: month headers and justified rows of photo
// tiles. Only what lies in the viewport is painted, asked for thumbnails (at the tile's longer
// side times the device pixel ratio) and exposed to assistive technology; the rest is arithmetic.
// Each thumbnail's outcome is reported to the GalleryModel, and a tile whose photo cannot be read
// shows UnreadablePhotoMark instead of waiting for ever. Clicks, long presses, context menus and
// the keyboard go to the GalleryModel. Main thread only.
class GalleryCollageWidget : public QAbstractScrollArea {
    Q_OBJECT

public:
    static constexpr double kSpacing = 1;
    static constexpr int kLongPressMs = 450;
    static constexpr double kLongPressSlop = 10;

    // What one painted item is: a month header or a photo tile, with its rectangle in content
    // coordinates (points from the top of the library).
    struct Item {
        enum Kind { Header, Tile } kind = Header;
        int section = 0;
        QRectF rect;
        QString monthKey;    // headers
        Photo photo;         // tiles
        int photoIndex = -1; // tiles: position in the newest-first list
    };

    explicit GalleryCollageWidget(GalleryModel& model, QWidget* parent = nullptr);
    ~GalleryCollageWidget() override;

    // Rebuilds the sections from the store's photos; sections of months already shown keep
    // their ratios.
    void setSections(const std::vector<MonthSection>& sections);

    // The items that intersect the viewport, top to bottom.
    std::vector<Item> visibleItems() const;
    // The tile's rectangle in viewport coordinates, when it is laid out.
    std::optional<QRectF> tileRectInViewport(const QUuid& photoID) const;
    double contentHeight() const { return contentHeight_; }
    // Moves the viewport so the tile is shown.
    void scrollToPhoto(const QUuid& photoID);

    GalleryModel& model() const { return model_; }
    std::optional<Photo> focusedPhoto() const;
    void setFocusedPhoto(const QUuid& photoID);
    bool hasThumbnail(const QUuid& photoID) const { return thumbnails_.contains(photoID); }
    int thumbnailCount() const { return int(thumbnails_.size()); }
    const ThumbnailScheduler& scheduler() const { return *scheduler_; }

    // Opens the tile's menu at `globalPos` (nothing in selection mode).
    void showContextMenu(const Photo& photo, const QPoint& globalPos);

signals:
    // Painted and laid out: tests and the benchmark wait for it.
    void framePainted();
    void thumbnailShown(const QUuid& photoID);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Section {
        QString monthKey;
        std::unique_ptr<GalleryCollageModel> collage;
        double top = 0;
        double headerHeight = 0;
        double height = 0;
    };
    struct Thumbnail {
        QImage image;
        int pixels = 0;
        QPixmap prepared;  // the image cropped and scaled to `preparedFor` device pixels
        QSize preparedFor;
    };

    void relayout();
    void scheduleRelayout();
    void updateViewport();  // thumbnails and ratio loads for what is on screen, then repaint
    double headerHeight(bool first) const;
    std::vector<Item> itemsIn(double top, double bottom) const;
    std::optional<Item> tileAt(const QPoint& viewportPos) const;
    std::optional<Item> tileOfPhoto(const QUuid& photoID) const;
    void thumbnailArrived(const QUuid& id, int pixels, const QImage& image);
    void paintHeader(QPainter& painter, const Item& item);
    void paintTile(QPainter& painter, const Item& item);
    const QPixmap& preparedPixmap(Thumbnail& thumbnail, const QSizeF& tileSize);
    void moveFocus(int key);
    void longPressTimedOut();
    void notifyAccessibility();
    double scrollTop() const;

    GalleryModel& model_;
    std::vector<Section> sections_;
    PhotoList orderedPhotos_;  // every photo, newest first, as the sections list them
    QHash<QUuid, int> sectionOfPhoto_;
    double contentHeight_ = 0;
    bool relayoutPending_ = false;
    std::unique_ptr<ThumbnailScheduler> scheduler_;
    QHash<QUuid, Thumbnail> thumbnails_;
    std::optional<QUuid> hovered_;
    std::optional<QUuid> focused_;
    std::optional<QUuid> pressed_;
    QPoint pressPos_;
    // The Ctrl and Shift held at the press, and the tile that had the focus before it (the other
    // end of a Shift+click range when nothing was toggled yet).
    Qt::KeyboardModifiers pressModifiers_;
    // The selection as last announced to assistive technology.
    QSet<QUuid> announcedSelection_;
    std::optional<QUuid> pressAnchor_;
    bool longPressFired_ = false;
    QTimer longPressTimer_;
};

}  // namespace dayloom
