#pragma once

#include "store/photo.h"

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace dayloom {

class ExportViewModel;
class PhotoStore;

// The library screen without widgets: title and subtitle, selection mode and the selection, what
// a click, a long press and each menu item do, the delete dialogs' texts, the toolbar's enabled
// states, and the hand-over from the export sheet to the result sheet. The widgets show this
// state and call these operations. Main thread only.
//
// Export sheets plug in through `showExportSheet` (open while true; the sheet sets it false when
// the user closes it) and the export model's `completedExport` (the result sheet is open while
// it is present; `dismissCompletion()` is its dismiss action).
class GalleryModel : public QObject {
    Q_OBJECT

public:
    static constexpr double kTargetRowHeight = 168;
    static constexpr int kExportCompletionDelayMs = 400;

    explicit GalleryModel(PhotoStore& store, QObject* parent = nullptr);
    ~GalleryModel() override;

    PhotoStore& store() const { return store_; }
    ExportViewModel& exportViewModel() const { return *exportViewModel_; }

    // --- texts ---
    QString title() const;                        // "Library" or "N Selected"
    QString subtitle(const QDateTime& now) const; // the summary line, or "Choose photos to delete"
    QString selectAllLabel() const;               // "Select All" or "Deselect All"
    static QString deleteSelectionButtonText(int count);  // "Delete 2 Photos"
    // What deleting photos does, in the words of every delete confirmation (the library's, a
    // tile's and the viewer's). Each photo leaves the diary; a photo with a copy in the album
    // folder has that copy moved to the Trash (PhotoStore::deletePhoto), so it can be restored
    // from there; only a photo without one is deleted permanently. (Where no Trash can take an
    // album copy, the store asks again before deleting it permanently.) `withoutAlbumCopy` of the
    // `count` photos have no album copy.
    static QString deleteConsequence(int count, int withoutAlbumCopy);
    // "Are you sure you want to delete 2 photos?" and the consequence, for the selection's dialog.
    static QString deleteSelectionMessage(int count, int withoutAlbumCopy);
    // The one-photo dialog's text: the consequence for `photo`.
    static QString deletePhotoMessage(bool hasAlbumCopy);
    // Whether deleting the photo moves a copy of it in the album folder to the Trash.
    static bool hasAlbumCopy(const PhotoStore& store, const Photo& photo);
    // The texts for these photos of the store: the selection's and deleteTargetPhoto()'s.
    QString deleteSelectionMessage() const;
    QString singleDeleteMessage() const;

    // --- toolbar states ---
    bool canExport() const;
    bool canDeleteSelection() const { return !selectedPhotos_.isEmpty(); }
    bool canRefresh() const;

    // --- selection ---
    bool isSelectionMode() const { return isSelectionMode_; }
    void enterSelectionMode();
    void exitSelectionMode();
    const QSet<QUuid>& selectedPhotos() const { return selectedPhotos_; }
    bool isSelected(const QUuid& id) const { return selectedPhotos_.contains(id); }
    void toggleSelection(const QUuid& id);
    void toggleSelectAll();
    // As a file manager's Ctrl+click: selection mode (entered if need be) with the photo toggled;
    // the photo becomes the anchor of a later range.
    void toggleSelectionOf(const QUuid& id);
    // As a file manager's Shift+click: selection mode (entered if need be) with exactly the photos
    // of `order` from the anchor to `id`, both included. Without an anchor (none toggled since
    // selection mode began, or the anchor is no longer in `order`), `fallbackAnchor` is the other
    // end, and without that the photo alone. `order` is the order the screen shows the photos in.
    void selectRange(const QUuid& id, const std::vector<QUuid>& order, std::optional<QUuid> fallbackAnchor = {});

    // --- what the tiles ask ---
    void handleTap(const Photo& photo);
    void handleLongPress(const Photo& photo);
    void viewPhoto(const Photo& photo) { setViewerPhotoID(photo.id); }
    void detectEyes(const Photo& photo) { setShowEyeDetectionPhoto(photo); }
    void requestDelete(const Photo& photo);
    // Whether a tile's menu offers "Detect Eye Positions" enabled: not for a photo that is gone
    // or cannot be read.
    bool canDetectEyes(const Photo& photo) const;

    // --- photos that cannot be read ---
    // A photo is known to be unreadable once its thumbnail came back empty (its file or library
    // asset is gone, or does not decode) and until a thumbnail of it comes back again. Only the
    // photos the library has asked thumbnails for are known: nothing is decoded just to find
    // out. Such photos give no day to the streaks of the subtitle.
    bool isUnreadable(const QUuid& id) const { return unreadablePhotos_.contains(id); }
    const QSet<QUuid>& unreadablePhotos() const { return unreadablePhotos_; }
    // What a thumbnail load of the photo found: an image (`readable`) or none.
    void thumbnailLoaded(const QUuid& id, bool readable);

    // --- deletion ---
    bool showDeleteConfirmation() const { return showDeleteConfirmation_; }
    void setShowDeleteConfirmation(bool show);
    void deleteSelectedPhotos();
    bool showSingleDeleteConfirmation() const { return showSingleDeleteConfirmation_; }
    void setShowSingleDeleteConfirmation(bool show);
    const std::optional<Photo>& deleteTargetPhoto() const { return deleteTargetPhoto_; }
    // The single-photo dialog's "Delete".
    void confirmSingleDelete();

    // --- the other presentations ---
    const std::optional<QUuid>& viewerPhotoID() const { return viewerPhotoID_; }
    void setViewerPhotoID(std::optional<QUuid> id);
    const std::optional<Photo>& showEyeDetectionPhoto() const { return showEyeDetectionPhoto_; }
    void setShowEyeDetectionPhoto(std::optional<Photo> photo);

    // --- settings and list ---
    void setHidePhotos(bool hide);  // assigns the setting and saves it
    void refreshLibrary();

    // --- export hand-over ---
    bool showExportSheet() const { return showExportSheet_; }
    void setShowExportSheet(bool show);
    bool pendingExportCompletion() const { return pendingExportCompletion_; }
    // The result sheet's dismiss action: clears the completion, the video, its preview and what
    // it left out.
    void dismissCompletion();

signals:
    void selectionModeChanged();
    void selectedPhotosChanged();
    void showDeleteConfirmationChanged();
    void showSingleDeleteConfirmationChanged();
    void viewerPhotoIDChanged();
    void showEyeDetectionPhotoChanged();
    void showExportSheetChanged();
    // Title, subtitle or an enabled state may read differently.
    void textsChanged();
    void unreadablePhotosChanged();

private:
    void storePhotosChanged();
    void exportingChanged();
    void finishHandOver();

    PhotoStore& store_;
    std::unique_ptr<ExportViewModel> exportViewModel_;
    bool isSelectionMode_ = false;
    QSet<QUuid> selectedPhotos_;
    std::optional<QUuid> selectionAnchor_;
    QSet<QUuid> unreadablePhotos_;
    bool showDeleteConfirmation_ = false;
    bool showExportSheet_ = false;
    bool pendingExportCompletion_ = false;
    std::optional<Photo> showEyeDetectionPhoto_;
    std::optional<QUuid> viewerPhotoID_;
    std::optional<Photo> deleteTargetPhoto_;
    bool showSingleDeleteConfirmation_ = false;
    bool wasExporting_ = false;
};

}  // namespace dayloom
