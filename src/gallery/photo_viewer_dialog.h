#pragma once

#include "gallery/photo_viewer_model.h"

#include <QDialog>
#include <QHash>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QVariantAnimation>

class QLabel;
class QToolButton;

namespace dayloom {

class PhotoStore;

// One page after another of full-size photos on black: paging by arrow keys, horizontal wheel or
// touchpad scroll and drags, zoom by pinch, Ctrl+wheel and double click, panning while zoomed.
// Only the current page and its neighbours hold full images. Main thread only.
class PhotoPagesWidget : public QWidget {
    Q_OBJECT

public:
    explicit PhotoPagesWidget(PhotoViewerModel& model, PhotoStore& store, QWidget* parent = nullptr);

    const PhotoZoom& zoom() const { return zoom_; }
    // Photos whose full image is held (loaded or loading).
    QSet<QUuid> heldPhotos() const;
    bool isLoaded(const QUuid& id) const { return images_.contains(id) && !loading_.contains(id); }
    bool failedToLoad(const QUuid& id) const { return isLoaded(id) && images_.value(id).isNull(); }

    void zoomBy(double magnification);  // one step of a pinch or Ctrl+wheel, ended at once
    void toggleZoom();                  // the double click
    void zoomToFit();                   // back to 1× and centred, by the spring

signals:
    void pageLoaded(const QUuid& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    void selectionChanged();
    void loadAround();
    void paintPage(QPainter& painter, const Photo& photo, const QRectF& area, bool current);
    void springTo(double scale, const QPointF& offset);
    void slideFrom(double offset);
    void applyZoomed();
    void endPinch();

    PhotoViewerModel& model_;
    PhotoStore& store_;
    PhotoZoom zoom_;
    QHash<QUuid, QImage> images_;
    QSet<QUuid> loading_;
    QHash<QUuid, QPointer<QObject>> loaders_;
    double slide_ = 0;       // horizontal offset of the pages while sliding or dragging
    double wheelPaging_ = 0; // horizontal scroll gathered towards the next page
    double pinchMagnification_ = 1;
    QPointF pressPos_;
    bool dragging_ = false;
    QVariantAnimation spring_;
    QVariantAnimation slider_;
    double springFromScale_ = 1, springToScale_ = 1;
    QPointF springFromOffset_, springToOffset_;
};

// The viewer as a window-modal dialog: the pages under a translucent bar with Close, the date and
// position, and Delete.
class PhotoViewerDialog : public QDialog {
    Q_OBJECT

public:
    PhotoViewerDialog(PhotoStore& store, std::optional<QUuid> photoID, QWidget* parent = nullptr);

    PhotoViewerModel& model() { return model_; }
    PhotoPagesWidget& pages() const { return *pages_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refreshTitle();
    void confirmDelete();

    PhotoViewerModel model_;
    PhotoPagesWidget* pages_ = nullptr;
    QLabel* date_ = nullptr;
    QLabel* position_ = nullptr;
    QLabel* time_ = nullptr;
    QToolButton* delete_ = nullptr;
};

}  // namespace dayloom
