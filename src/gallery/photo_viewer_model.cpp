/*
 * PhotoZoom keeps a committed base scale and offset beside the displayed ones. Each pinch or drag
 * frame is computed from the base, and the matching "ended" call commits the displayed value as
 * the new base. PhotoViewerModel holds its own sorted copy of the store's photos and tracks the
 * shown photo by id, not by index, so currentPhoto() and currentIndex() search that copy on every
 * call. A store change re-sorts the copy; when the count changed and the shown photo is gone, the
 * model selects whichever photo now sits at the old position.
 */
#include "gallery/photo_viewer_model.h"

#include "gallery/date_text.h"
#include "gallery/gallery_model.h"
#include "gallery/month_sections.h"
#include "store/photo_store.h"

#include <algorithm>

namespace dayloom {

void PhotoZoom::pinchChanged(double magnification)
{
    // The magnification is relative to the scale when the pinch began, not to the last frame: a
    // base of 2 with magnification 5 gives 10, which is clamped to 8.
    scale_ = std::clamp(baseScale_ * magnification, kMinimumScale, kMaximumScale);
}

bool PhotoZoom::pinchEnded()
{
    baseScale_ = scale_;
    // This commits the clamped scale first, so the next pinch starts from it; ending at 1 or below
    // also clears any pan offset.
    if (scale_ <= 1) {
        reset();
        return true;
    }
    return false;
}

void PhotoZoom::dragChanged(const QPointF& translation)
{
    // The translation is the total since the drag began, added to the offset committed by the last
    // dragEnded().
    offset_ = baseOffset_ + translation;
}

void PhotoZoom::dragEnded()
{
    baseOffset_ = offset_;
}

void PhotoZoom::doubleClick()
{
    if (scale_ > 1) {
        reset();
    } else {
        // Both the displayed scale and the base are set, so a following pinch starts from 2.5; the
        // offset is left as it was.
        scale_ = kDoubleClickScale;
        baseScale_ = kDoubleClickScale;
    }
}

void PhotoZoom::reset()
{
    scale_ = baseScale_ = 1;
    offset_ = baseOffset_ = QPointF();
}

void PhotoZoom::setScaleAndOffset(double scale, const QPointF& offset)
{
    // The bases are untouched, so the next gesture still starts from the last committed state.
    scale_ = scale;
    offset_ = offset;
}

PhotoViewerModel::PhotoViewerModel(PhotoStore& store, std::optional<QUuid> selectedPhotoID, QObject* parent)
    : QObject(parent), store_(store), sorted_(dayloom::sortedPhotos(store.photos())), selectedPhotoID_(selectedPhotoID)
{
    // Opening without a photo shows the newest.
    if (!selectedPhotoID_ && !sorted_.empty())
        selectedPhotoID_ = sorted_.front().id;
    connect(&store_, &PhotoStore::photosChanged, this, &PhotoViewerModel::storePhotosChanged);
}

void PhotoViewerModel::setSelectedPhotoID(std::optional<QUuid> id)
{
    selectedPhotoID_ = id;
    // Changing photo always clears the zoom and emits isZoomedChanged, even when zoom was already
    // off.
    setIsZoomed(false);
    emit selectedPhotoIDChanged();
}

std::optional<Photo> PhotoViewerModel::currentPhoto() const
{
    if (!selectedPhotoID_)
        return std::nullopt;
    // A selected id that is no longer in the list, for example after a deletion, yields no photo.
    const auto found = std::find_if(sorted_.begin(), sorted_.end(), [&](const Photo& p) { return p.id == *selectedPhotoID_; });
    return found == sorted_.end() ? std::nullopt : std::optional(*found);
}

int PhotoViewerModel::currentIndex() const
{
    if (!selectedPhotoID_)
        return 0;
    const auto found = std::find_if(sorted_.begin(), sorted_.end(), [&](const Photo& p) { return p.id == *selectedPhotoID_; });
    // No selection and a selection that is not found both give 0, the same as the first photo.
    return found == sorted_.end() ? 0 : int(found - sorted_.begin());
}

QString PhotoViewerModel::titleText() const
{
    const std::optional<Photo> photo = currentPhoto();
    return photo ? mediumDateText(photo->dateTime().toLocalTime().date()) : QString();
}

QString PhotoViewerModel::timeText() const
{
    const std::optional<Photo> photo = currentPhoto();
    return photo ? shortTimeText(photo->dateTime().toLocalTime().time()) : QString();
}

QString PhotoViewerModel::positionText() const
{
    if (sorted_.size() < 2)
        return {};
    // With the second of three photos shown, index 1 gives "2 of 3".
    return tr("%1 of %2").arg(currentIndex() + 1).arg(sorted_.size());
}

void PhotoViewerModel::setIsZoomed(bool zoomed)
{
    isZoomed_ = zoomed;
    emit isZoomedChanged();
}

void PhotoViewerModel::showPrevious()
{
    const int index = currentIndex();
    // An unknown selection counts as index 0, so this does nothing then.
    if (index - 1 >= 0 && index - 1 < int(sorted_.size()))
        setSelectedPhotoID(sorted_[size_t(index - 1)].id);
}

void PhotoViewerModel::showNext()
{
    const int index = currentIndex();
    // An unknown selection counts as index 0, so this moves to the second photo.
    if (index + 1 < int(sorted_.size()))
        setSelectedPhotoID(sorted_[size_t(index + 1)].id);
}

void PhotoViewerModel::showFirst()
{
    if (!sorted_.empty())
        setSelectedPhotoID(sorted_.front().id);
}

void PhotoViewerModel::showLast()
{
    if (!sorted_.empty())
        setSelectedPhotoID(sorted_.back().id);
}

QString PhotoViewerModel::deleteMessage() const
{
    const std::optional<Photo> photo = currentPhoto();
    return GalleryModel::deletePhotoMessage(photo && GalleryModel::hasAlbumCopy(store_, *photo));
}

void PhotoViewerModel::deletePhoto(const QUuid& photoID)
{
    const auto photo = std::find_if(sorted_.cbegin(), sorted_.cend(), [&](const Photo& p) { return p.id == photoID; });
    if (photo != sorted_.cend())
        store_.deletePhoto(*photo);
}

void PhotoViewerModel::storePhotosChanged()
{
    const size_t previousCount = sorted_.size();
    // Taken before re-sorting, because afterwards currentIndex() would search the new list.
    const int previousPosition = currentIndex();
    sorted_ = dayloom::sortedPhotos(store_.photos());
    emit photosChanged();
    // With an unchanged count, the selection is left alone.
    if (sorted_.size() == previousCount)
        return;
    if (sorted_.empty()) {
        emit dismissRequested();
        return;
    }
    if (currentPhoto())
        return;
    // The photo that moved into the shown one's place: the next older one, or the new oldest.
    const int position = std::min(int(sorted_.size()) - 1, previousPosition);
    // If the fifth of five photos was shown and deleted, min(3, 4) picks the new last photo. If
    // the third was deleted, min(3, 2) picks the photo that followed it.
    setSelectedPhotoID(sorted_[size_t(position)].id);
}

}  // namespace dayloom
