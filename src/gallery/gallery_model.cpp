/*
 * Holds the gallery screen's state: selection mode and the selected ids, photos whose thumbnails
 * could not be read, pending delete confirmations, the photo open in the viewer, and the export
 * sheet. Texts such as the title, subtitle and delete messages are computed on demand from that
 * state and the PhotoStore's photos, and textsChanged tells views to read them again. Deletions go
 * through the store, and store changes prune what is known of photos that are gone. When an export
 * ends with a video, the export sheet is hidden first and the completion is published a fixed
 * delay later by finishHandOver.
 */
#include "gallery/gallery_model.h"

#include "export/export_view_model.h"
#include "gallery/month_sections.h"
#include "store/photo_store.h"

#include <QTimeZone>
#include <QTimer>

#include <algorithm>

namespace dayloom {

// The export view model is owned here; its exporting flag drives the sheet hand-over, and the
// store's loading flag only changes canRefresh and the texts.
GalleryModel::GalleryModel(PhotoStore& store, QObject* parent)
    : QObject(parent), store_(store), exportViewModel_(std::make_unique<ExportViewModel>())
{
    connect(exportViewModel_.get(), &ExportViewModel::isExportingChanged, this, &GalleryModel::exportingChanged);
    connect(&store_, &PhotoStore::photosChanged, this, &GalleryModel::storePhotosChanged);
    connect(&store_, &PhotoStore::isLoadingPhotoListChanged, this, &GalleryModel::textsChanged);
}

GalleryModel::~GalleryModel() = default;

QString GalleryModel::title() const
{
    return isSelectionMode_ ? tr("%1 Selected").arg(selectedPhotos_.size()) : tr("Library");
}

QString GalleryModel::subtitle(const QDateTime& now) const
{
    return isSelectionMode_ ? tr("Choose photos to delete")
                            : librarySubtitle(store_.photos(), now, QTimeZone::systemTimeZone(), unreadablePhotos_);
}

QString GalleryModel::selectAllLabel() const
{
    // Only the sizes are compared, so stale ids in the selection can make this read "Deselect All"
    // while some stored photos are unselected.
    return qsizetype(selectedPhotos_.size()) == qsizetype(store_.photos().size()) ? tr("Deselect All")
                                                                                  : tr("Select All");
}

QString GalleryModel::deleteSelectionButtonText(int count)
{
    return count == 1 ? tr("Delete %1 Photo").arg(count) : tr("Delete %1 Photos").arg(count);
}

QString GalleryModel::deleteConsequence(int count, int withoutAlbumCopy)
{
    // Out-of-range counts are clamped first: count 5 with 7 reported becomes 5 and takes the
    // permanent-deletion branch.
    withoutAlbumCopy = std::clamp(withoutAlbumCopy, 0, count);
    if (withoutAlbumCopy == 0) {
        return count == 1 ? tr("It leaves your diary, and its copy in the album folder goes to the Trash.")
                          : tr("They leave your diary, and their copies in the album folder go to the Trash.");
    }
    if (withoutAlbumCopy == count) {
        return count == 1 ? tr("It has no copy in the album folder, so it is deleted permanently and cannot be "
                               "recovered.")
                          : tr("They have no copies in the album folder, so they are deleted permanently and cannot "
                               "be recovered.");
    }
    // Mixed case, e.g. count 5 with 2 lacking a copy: 3 copies go to the Trash and the sentence
    // names the 2 lost for good.
    const int toTrash = count - withoutAlbumCopy;
    const QString trashed = toTrash == 1 ? tr("The album folder's copy of 1 photo goes to the Trash")
                                         : tr("The album folder's copies of %1 photos go to the Trash").arg(toTrash);
    const QString lost = withoutAlbumCopy == 1
                             ? tr("the 1 photo without a copy there is deleted permanently and cannot be recovered.")
                             : tr("the %1 photos without a copy there are deleted permanently and cannot be recovered.")
                                   .arg(withoutAlbumCopy);
    return tr("They leave your diary. %1; %2").arg(trashed, lost);
}

QString GalleryModel::deleteSelectionMessage(int count, int withoutAlbumCopy)
{
    const QString question = count == 1 ? tr("Are you sure you want to delete %1 photo?").arg(count)
                                        : tr("Are you sure you want to delete %1 photos?").arg(count);
    return question + QLatin1Char(' ') + deleteConsequence(count, withoutAlbumCopy);
}

QString GalleryModel::deletePhotoMessage(bool hasAlbumCopy)
{
    return hasAlbumCopy ? tr("This photo leaves your diary, and its copy in the album folder goes to the Trash.")
                        : tr("This photo has no copy in the album folder, so it is deleted permanently and cannot "
                             "be recovered.");
}

bool GalleryModel::hasAlbumCopy(const PhotoStore& store, const Photo& photo)
{
    // A photo of the album is named by its album path; one kept only in the storage folder by
    // its file name there.
    return !store.isLocalFileName(photo.filename);
}

QString GalleryModel::deleteSelectionMessage() const
{
    // Only selected ids still in the store are checked, while the message's total is the whole
    // selection size.
    int withoutAlbumCopy = 0;
    for (const Photo& photo : store_.photos()) {
        if (selectedPhotos_.contains(photo.id) && !hasAlbumCopy(store_, photo))
            ++withoutAlbumCopy;
    }
    return deleteSelectionMessage(int(selectedPhotos_.size()), withoutAlbumCopy);
}

QString GalleryModel::singleDeleteMessage() const
{
    // With no target photo, this falls back to the permanent-deletion wording.
    return deletePhotoMessage(deleteTargetPhoto_ && hasAlbumCopy(store_, *deleteTargetPhoto_));
}

bool GalleryModel::canExport() const
{
    return !store_.photos().empty();
}

bool GalleryModel::canRefresh() const
{
    return !store_.isLoadingPhotoList();
}

void GalleryModel::enterSelectionMode()
{
    // Entering selection mode keeps any existing selection; only exitSelectionMode clears it and
    // the anchor.
    isSelectionMode_ = true;
    emit selectionModeChanged();
    emit textsChanged();
}

void GalleryModel::exitSelectionMode()
{
    isSelectionMode_ = false;
    selectedPhotos_.clear();
    selectionAnchor_.reset();
    emit selectionModeChanged();
    emit selectedPhotosChanged();
    emit textsChanged();
}

void GalleryModel::toggleSelection(const QUuid& id)
{
    // The anchor moves to the toggled photo even when it was deselected, so the next Shift+click
    // ranges from here.
    selectionAnchor_ = id;
    if (!selectedPhotos_.remove(id))
        selectedPhotos_.insert(id);
    emit selectedPhotosChanged();
    emit textsChanged();
}

void GalleryModel::toggleSelectionOf(const QUuid& id)
{
    if (!isSelectionMode_)
        enterSelectionMode();
    toggleSelection(id);
}

void GalleryModel::selectRange(const QUuid& id, const std::vector<QUuid>& order, std::optional<QUuid> fallbackAnchor)
{
    // A photo missing from `order` leaves the selection untouched and does not enter selection
    // mode.
    const auto end = std::find(order.begin(), order.end(), id);
    if (end == order.end())
        return;
    auto start = order.end();
    // The stored anchor wins over `fallbackAnchor`, and an anchor is used only if it is in
    // `order`; with neither, the range is just the clicked photo.
    for (const std::optional<QUuid>& anchor : {selectionAnchor_, fallbackAnchor}) {
        if (anchor && (start = std::find(order.begin(), order.end(), *anchor)) != order.end())
            break;
    }
    if (start == order.end())
        start = end;
    if (!isSelectionMode_)
        enterSelectionMode();
    // The anchor stays where it was, so a second Shift+click redraws the range from it.
    selectionAnchor_ = *start;
    // The range replaces the selection. With order [a, b, c, d], anchor b and a click on d, the
    // selection becomes b, c, d and the anchor stays b.
    const auto [first, last] = std::minmax(start, end);
    selectedPhotos_.clear();
    for (auto it = first; it <= last; ++it)
        selectedPhotos_.insert(*it);
    emit selectedPhotosChanged();
    emit textsChanged();
}

void GalleryModel::toggleSelectAll()
{
    // Equal sizes count as everything selected, even with ids no longer in the store.
    if (qsizetype(selectedPhotos_.size()) == qsizetype(store_.photos().size())) {
        selectedPhotos_.clear();
    } else {
        selectedPhotos_.clear();
        for (const Photo& photo : store_.photos())
            selectedPhotos_.insert(photo.id);
    }
    emit selectedPhotosChanged();
    emit textsChanged();
}

void GalleryModel::handleTap(const Photo& photo)
{
    if (isSelectionMode_)
        toggleSelection(photo.id);
    else
        setViewerPhotoID(photo.id);
}

// In selection mode a long press does nothing; otherwise it opens the single-photo delete
// confirmation.
void GalleryModel::handleLongPress(const Photo& photo)
{
    if (!isSelectionMode_)
        requestDelete(photo);
}

void GalleryModel::requestDelete(const Photo& photo)
{
    deleteTargetPhoto_ = photo;
    setShowSingleDeleteConfirmation(true);
}

bool GalleryModel::canDetectEyes(const Photo& photo) const
{
    return !isUnreadable(photo.id) && store_.photoExists(photo);
}

void GalleryModel::thumbnailLoaded(const QUuid& id, bool readable)
{
    // readable true with the id unknown, or false with it already known, changes nothing and emits
    // no signal.
    const bool knownUnreadable = unreadablePhotos_.contains(id);
    if (knownUnreadable != readable)
        return;  // nothing new
    if (readable)
        unreadablePhotos_.remove(id);
    else
        unreadablePhotos_.insert(id);
    emit unreadablePhotosChanged();
    emit textsChanged();
}

void GalleryModel::storePhotosChanged()
{
    // What is known of deleted photos goes with them.
    QSet<QUuid> present;
    for (const Photo& photo : store_.photos())
        present.insert(photo.id);
    const qsizetype before = unreadablePhotos_.size();
    // Only ids still in the store survive; the signal fires only if some were dropped.
    unreadablePhotos_.intersect(present);
    if (unreadablePhotos_.size() != before)
        emit unreadablePhotosChanged();
    // Always emitted, since the subtitle is built from the photo list.
    emit textsChanged();
}

void GalleryModel::setShowDeleteConfirmation(bool show)
{
    showDeleteConfirmation_ = show;
    emit showDeleteConfirmationChanged();
}

void GalleryModel::deleteSelectedPhotos()
{
    // Each photo is looked up in the current list anew, because every deletion may replace it; ids
    // already gone are skipped.
    for (const QUuid& id : std::as_const(selectedPhotos_)) {
        const PhotoList& current = store_.photos();
        const auto found = std::find_if(current.begin(), current.end(), [&](const Photo& p) { return p.id == id; });
        if (found != current.end()) {
            const Photo photo = *found;  // the store replaces its list while deleting
            store_.deletePhoto(photo);
        }
    }
    // Clears the selection and leaves selection mode even when some ids were no longer found.
    exitSelectionMode();
}

void GalleryModel::setShowSingleDeleteConfirmation(bool show)
{
    showSingleDeleteConfirmation_ = show;
    emit showSingleDeleteConfirmationChanged();
}

void GalleryModel::confirmSingleDelete()
{
    if (deleteTargetPhoto_) {
        // The target is copied before deleting, and reset afterwards so a second confirm deletes
        // nothing.
        const Photo photo = *deleteTargetPhoto_;
        store_.deletePhoto(photo);
        deleteTargetPhoto_.reset();
    }
    setShowSingleDeleteConfirmation(false);
}

void GalleryModel::setViewerPhotoID(std::optional<QUuid> id)
{
    viewerPhotoID_ = id;
    emit viewerPhotoIDChanged();
}

void GalleryModel::setShowEyeDetectionPhoto(std::optional<Photo> photo)
{
    showEyeDetectionPhoto_ = std::move(photo);
    emit showEyeDetectionPhotoChanged();
}

void GalleryModel::setHidePhotos(bool hide)
{
    // The setting is saved right away, so the choice persists.
    store_.setHidePhotosInGallery(hide);
    store_.saveSettings();
}

void GalleryModel::refreshLibrary()
{
    if (canRefresh())
        store_.refreshPhotos();
}

void GalleryModel::setShowExportSheet(bool show)
{
    showExportSheet_ = show;
    emit showExportSheetChanged();
    // Closing the sheet while a completion is pending starts the delayed hand-over exactly once,
    // since the flag is cleared first.
    if (!show && pendingExportCompletion_) {
        pendingExportCompletion_ = false;
        // The result sheet opens only once the export sheet has gone, a moment later.
        QTimer::singleShot(kExportCompletionDelayMs, this, &GalleryModel::finishHandOver);
    }
}

void GalleryModel::exportingChanged()
{
    const bool exporting = exportViewModel_->isExporting();
    // Only a change from exporting to not exporting counts as an end, and only one that produced a
    // video path starts the hand-over.
    const bool ended = wasExporting_ && !exporting;
    wasExporting_ = exporting;
    if (ended && exportViewModel_->exportedVideoPath()) {
        pendingExportCompletion_ = true;
        setShowExportSheet(false);
    }
}

void GalleryModel::finishHandOver()
{
    ExportViewModel& model = *exportViewModel_;
    // Skipped if the video path was cleared, a new export started, or a completion is already
    // shown during the delay.
    if (model.exportedVideoPath() && !model.isExporting() && !model.completedExport())
        model.setCompletedExport(ExportCompletion{QUuid::createUuid(), *model.exportedVideoPath()});
}

void GalleryModel::dismissCompletion()
{
    // Dismissing clears the completion together with the path, preview image and left-out photos,
    // so finishHandOver has nothing to republish.
    exportViewModel_->setCompletedExport(std::nullopt);
    exportViewModel_->setExportedVideoPath(std::nullopt);
    exportViewModel_->setExportPreviewImage(QImage());
    exportViewModel_->setLeftOutPhotos({});
}

}  // namespace dayloom
