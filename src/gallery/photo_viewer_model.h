#pragma once

#include "store/photo.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <QUuid>

#include <optional>

namespace dayloom {

class PhotoStore;

// The zoom and pan of one viewer page: 1× to 8× by pinch or Ctrl+wheel, 2.5× by double click,
// panning only while zoomed. Plain values; the page animates between them.
class PhotoZoom {
public:
    static constexpr double kMinimumScale = 1.0;
    static constexpr double kMaximumScale = 8.0;
    static constexpr double kDoubleClickScale = 2.5;

    double scale() const { return scale_; }
    QPointF offset() const { return offset_; }
    bool isZoomed() const { return scale_ > 1.01; }

    // A pinch in progress with total magnification `magnification` since it began.
    void pinchChanged(double magnification);
    // Returns true when the page should spring back to 1× (the pinch ended at or below it).
    bool pinchEnded();
    void dragChanged(const QPointF& translation);
    void dragEnded();
    // 1× and centred when zoomed, else 2.5× keeping the offset.
    void doubleClick();
    void reset();
    // Sets a displayed state directly (the spring's frames).
    void setScaleAndOffset(double scale, const QPointF& offset);

private:
    double scale_ = 1;
    double baseScale_ = 1;
    QPointF offset_;
    QPointF baseOffset_;
};

// The full-size viewer without widgets: the photos newest first, which one is shown, its title
// and position, paging, deletion and what happens when the list changes underneath. Main thread
// only.
class PhotoViewerModel : public QObject {
    Q_OBJECT

public:
    PhotoViewerModel(PhotoStore& store, std::optional<QUuid> selectedPhotoID, QObject* parent = nullptr);

    const PhotoList& sortedPhotos() const { return sorted_; }
    const std::optional<QUuid>& selectedPhotoID() const { return selectedPhotoID_; }
    void setSelectedPhotoID(std::optional<QUuid> id);
    std::optional<Photo> currentPhoto() const;
    int currentIndex() const;  // 0 when there is no current photo

    // "Mar 5, 2025" in the user's locale; empty without a current photo.
    QString titleText() const;
    // The time of day the photo was taken, "08:30" in the user's locale; empty without a photo.
    // Shown beside the date: days with more than one photo tell them apart by it.
    QString timeText() const;
    // "2 of 3"; empty with fewer than two photos.
    QString positionText() const;

    bool isZoomed() const { return isZoomed_; }
    void setIsZoomed(bool zoomed);

    // The arrow keys: one photo newer or older; nothing at either end.
    void showPrevious();
    void showNext();
    // Home and End: the newest and the oldest photo.
    void showFirst();
    void showLast();

    // The delete confirmation's text for the current photo (GalleryModel::deletePhotoMessage).
    QString deleteMessage() const;
    // The confirmation's "Delete": deletes the photo that the question was asked about (`photoID`,
    // taken when it was asked) while it is still in the diary. Never the one shown meanwhile: a
    // refresh while the question is open may have moved the viewer to another photo.
    void deletePhoto(const QUuid& photoID);

signals:
    void selectedPhotoIDChanged();
    void isZoomedChanged();
    void photosChanged();
    // No photo is left: the viewer closes.
    void dismissRequested();

private:
    void storePhotosChanged();

    PhotoStore& store_;
    PhotoList sorted_;
    std::optional<QUuid> selectedPhotoID_;
    bool isZoomed_ = false;
};

}  // namespace dayloom
