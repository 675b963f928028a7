#pragma once

#include "platform/album_folders.h"
#include "platform/async.h"
#include "store/album_mirror.h"
#include "store/app_settings_file.h"
#include "store/metadata_file.h"
#include "store/photo_adjustments.h"
#include "store/photo.h"
#include "store/photo_images.h"
#include "store/thumbnail_cache.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace dayloom {

class OutsideChangeWatcher;

// How saving one photo ended.
struct SaveResult {
    enum class Outcome { Saved, AlreadyInDiary, Failed };
    Outcome outcome = Outcome::Failed;
    // Why it failed, in words for the person ("no space left on the device").
    QString error;
    bool saved() const { return outcome == Outcome::Saved; }
};
using SaveDone = std::function<void(const SaveResult&)>;
// Empty once the photo is gone; otherwise nothing of it was deleted and the text says why.
using DeleteDone = std::function<void(const QString& error)>;
// Empty once the change is in the file; otherwise the text says why it is not.
using AdjustmentDone = std::function<void(const QString& error)>;

// The application's single shared model: the photo list, the settings, the storage folder with
// its JSON files, the album copy of every photo, and image loading with its caches. It saves
// and deletes photos itself and composes the rest: the settings file (AppSettingsFile), the
// metadata file (MetadataFile), the photo adjustments (PhotoAdjustmentsFile), the album folder
// (AlbumMirror) and the pictures with their caches
// (PhotoImages, whose operations it offers to the screens as its own).
//
// Main thread only: every property is read and written there and every operation starts there.
// Asynchronous operations take a `receiver` and deliver their result on the main thread, only
// while both the store and the receiver still exist (see platform/async.h).
//
// Other processes (dayloom-cli, a second store) may share the metadata file, the adjustments file
// and the album: every change to either file is merged under its lock with what the file holds at
// that moment, and changes that others make to the files or the album folder lead to a reload.
class PhotoStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString targetAlbum READ targetAlbum WRITE setTargetAlbum NOTIFY targetAlbumChanged)
    Q_PROPERTY(double overlayOpacity READ overlayOpacity WRITE setOverlayOpacity NOTIFY overlayOpacityChanged)
    Q_PROPERTY(bool useNativeResolution READ useNativeResolution WRITE setUseNativeResolution NOTIFY useNativeResolutionChanged)
    Q_PROPERTY(bool hidePhotosInGallery READ hidePhotosInGallery WRITE setHidePhotosInGallery NOTIFY hidePhotosInGalleryChanged)
    Q_PROPERTY(QString defaultCameraPosition READ defaultCameraPosition WRITE setDefaultCameraPosition NOTIFY defaultCameraPositionChanged)
    Q_PROPERTY(bool dailyReminderEnabled READ dailyReminderEnabled WRITE setDailyReminderEnabled NOTIFY dailyReminderEnabledChanged)
    Q_PROPERTY(QTime dailyReminderTime READ dailyReminderTime WRITE setDailyReminderTime NOTIFY dailyReminderTimeChanged)
    Q_PROPERTY(bool isLoadingPhotoList READ isLoadingPhotoList NOTIFY isLoadingPhotoListChanged)

public:
    // Runs the start-up sequence: defaults, storage folder, settings, photo list, deactivation
    // observer. The album folders are shared with whoever else needs them (the export, the album
    // picker).
    explicit PhotoStore(std::shared_ptr<AlbumFolders> albums, QObject* parent = nullptr);
    ~PhotoStore() override;

    // --- published state (setters announce every assignment, also of an equal value) ---
    const PhotoList& photos() const { return photos_; }
    void setPhotos(PhotoList photos);
    QString targetAlbum() const { return targetAlbum_; }
    void setTargetAlbum(const QString& title);
    double overlayOpacity() const { return overlayOpacity_; }
    void setOverlayOpacity(double opacity);
    bool useNativeResolution() const { return useNativeResolution_; }
    void setUseNativeResolution(bool on);
    bool hidePhotosInGallery() const { return hidePhotosInGallery_; }
    void setHidePhotosInGallery(bool on);
    QString defaultCameraPosition() const { return defaultCameraPosition_; }
    void setDefaultCameraPosition(const QString& position);
    bool dailyReminderEnabled() const { return dailyReminderEnabled_; }
    void setDailyReminderEnabled(bool on);
    QTime dailyReminderTime() const { return dailyReminderTime_; }
    void setDailyReminderTime(const QTime& time);
    // The export sheet's remembered choices (see ExportChoices); saved with the other settings.
    const ExportChoices& exportChoices() const { return exportChoices_; }
    void setExportChoices(const ExportChoices& choices);
    // The camera's shutter timer (0: off) and whether the shutter makes its sound.
    int captureTimerSeconds() const { return captureTimerSeconds_; }
    void setCaptureTimerSeconds(int seconds);
    bool shutterSoundEnabled() const { return shutterSoundEnabled_; }
    void setShutterSoundEnabled(bool enabled);
    // The resolution chosen for each camera, by camera id; a camera without an entry runs at its
    // automatic format. An empty or invalid size removes the camera's entry.
    const QMap<QString, QSize>& cameraResolutions() const { return cameraResolutions_; }
    void setCameraResolutions(const QMap<QString, QSize>& resolutions);
    void setCameraResolution(const QString& cameraID, const QSize& resolution);
    bool isLoadingPhotoList() const { return isLoadingPhotoList_; }
    // True once a loader has assigned `photos` at least once.
    bool hasPhotoList() const { return hasPhotoList_; }

    // --- fixed for the store's life ---
    QString photosDirectory() const { return photosDirectory_; }
    QString metadataPath() const { return metadataFile_.path(); }
    QString settingsPath() const { return settingsFile_.path(); }
    QString adjustmentsPath() const { return adjustmentsFile_.path(); }
    AlbumFolders& albumFolders() const { return albumMirror_.folders(); }
    std::shared_ptr<AlbumFolders> sharedAlbumFolders() const { return albumMirror_.sharedFolders(); }
    PhotoImages& images() { return images_; }
    const PhotoImages& images() const { return images_; }

    // --- photo list and metadata file ---
    void loadPhotos();
    void loadLocalMetadata();
    std::optional<Photo> mostRecentPhoto() const;

    // --- photo adjustments (photo_adjustments.json) ---
    // What the person fixed by hand, by photo id: read with the photo list, read again when
    // another process changes the file, and never holding an entry of a photo this store deleted.
    // A change asked for shows here at once (adjustmentsChanged()); a change the file did not
    // take is taken back, again with adjustmentsChanged().
    const PhotoAdjustments& adjustments() const { return adjustments_; }
    std::optional<PhotoAdjustment> adjustment(const QUuid& photoID) const;
    // Puts `adjustment` in place of its photo's (an empty one removes it), written off the main
    // thread, merged under the file's lock with what other processes wrote. `done(error)` runs on
    // the main thread once the file holds the change (empty error) or the change failed, while
    // `receiver` lives (without a receiver: while the store lives).
    void setAdjustment(const PhotoAdjustment& adjustment, QObject* receiver = nullptr, AdjustmentDone done = {});
    // The same for a change of some parts: the photo's adjustment becomes what `change` makes of
    // the one it has — here at once, and in the file of the one the file holds when it is
    // written, so the parts another process has just changed stay.
    void changeAdjustment(const QUuid& photoID, AdjustmentChange change, QObject* receiver = nullptr,
                          AdjustmentDone done = {});

    // --- settings file ---
    void loadSettings();
    void saveSettings();

    // --- adding, deleting, refreshing ---
    // Stores `image` as a new photo dated `taken` (now when not given), encoded once; the same
    // bytes go to the storage folder and the album. Saved once the file, the record and the
    // metadata file are written and the album copy is requested; Failed, with the cause, when
    // any of the three failed, and then nothing of this photo is left behind. The file and the
    // metadata are written off the main thread, which never waits for another process's lock.
    // With `stillWanted`, the photo is AlreadyInDiary (and nothing is kept) when it answers false.
    void savePhoto(const QImage& image, QObject* receiver, SaveDone done, std::optional<QDateTime> taken = std::nullopt,
                   StillWanted stillWanted = {});
    // The same for a photo that is already a JPEG: its bytes are kept as they are and only gain
    // the date tags of `taken`.
    void savePhotoData(const QByteArray& jpeg, const QDateTime& taken, QObject* receiver, SaveDone done,
                       StillWanted stillWanted = {});
    // Deletes the photo as a whole or not at all: its album copy goes to the Trash first, then its
    // record and its own file go together, and then its adjustment. A failure is announced through
    // problemReported() and handed to `done`, and the photo stays in the diary. Where no Trash can take the album copy,
    // nothing is deleted and permanentDeletionNeeded() asks for the person's word.
    void deletePhoto(const Photo& photo, QObject* receiver = nullptr, DeleteDone done = {},
                     DeleteMode mode = DeleteMode::ToTrash);
    void refreshPhotos();
    // Creates an album of exactly this name; `done(success)` while `receiver` lives.
    void createAlbum(const QString& name, QObject* receiver, std::function<void(bool)> done);

    // --- images and caches (see PhotoImages) ---
    bool isLocalFileName(const QString& filename) const { return images_.isLocalFileName(filename); }
    std::optional<QString> localFilePath(const Photo& photo) const { return images_.localFilePath(photo); }
    bool photoExists(const Photo& photo) const { return images_.photoExists(photo); }
    void aspectRatio(const Photo& photo, QObject* receiver, std::function<void(double)> done)
    {
        images_.aspectRatio(photo, receiver, std::move(done));
    }
    void loadThumbnail(const Photo& photo, double targetSize, double scale, QObject* receiver,
                       std::function<void(QImage)> done)
    {
        images_.loadThumbnail(photo, targetSize, scale, receiver, std::move(done));
    }
    void cancelThumbnailRequest(const QUuid& photoID) { images_.cancelThumbnailRequest(photoID); }
    void loadFullImage(const Photo& photo, QObject* receiver, std::function<void(QImage)> done)
    {
        images_.loadFullImage(photo, receiver, std::move(done));
    }
    void clearThumbnailCache() { images_.clearThumbnailCache(); }
    void waitForImageReads() { images_.waitForImageReads(); }

    static int thumbnailPixelDimension(double targetSize, double scale)
    {
        return PhotoImages::thumbnailPixelDimension(targetSize, scale);
    }
    static QString thumbnailCacheKey(const QUuid& photoID, int pixelDimension)
    {
        return PhotoImages::thumbnailCacheKey(photoID, pixelDimension);
    }
    static qint64 thumbnailCacheCost(const QImage& image) { return PhotoImages::thumbnailCacheCost(image); }

    // Observability for tests and the command line.
    const ThumbnailCache& thumbnailCache() const { return images_.thumbnailCache(); }
    const QHash<QString, PhotoImages::AlbumThumbnailLoad>& pendingAlbumThumbnails() const
    {
        return images_.pendingAlbumThumbnails();
    }
    const QHash<QString, double>& aspectRatioCache() const { return images_.aspectRatioCache(); }

signals:
    void photosChanged();
    void targetAlbumChanged();
    void overlayOpacityChanged();
    void useNativeResolutionChanged();
    void hidePhotosInGalleryChanged();
    void defaultCameraPositionChanged();
    void dailyReminderEnabledChanged();
    void dailyReminderTimeChanged();
    void exportChoicesChanged();
    void captureTimerSecondsChanged();
    void shutterSoundEnabledChanged();
    void cameraResolutionsChanged();
    // adjustments() changed: a change asked for here, taken back, or read from the file.
    void adjustmentsChanged();
    void isLoadingPhotoListChanged();
    // The album part of one savePhoto() has ended, whatever its outcome.
    void albumSaveFinished();
    // Something the person must hear about went wrong outside any screen's own request: a
    // delete that could not be done, an album copy or the settings that could not be written
    // (each said once until a write succeeds again).
    void problemReported(const QString& message);
    // No Trash can take the photo's album copy (`reason`); nothing was deleted. Ask the person,
    // and call deletePhoto(photo, …, DeleteMode::Permanently) if they agree.
    void permanentDeletionNeeded(const dayloom::Photo& photo, const QString& reason);

private:
    void setIsLoadingPhotoList(bool loading);
    void loadPhotosFromAlbum();
    using JpegMaker = std::function<QByteArray()>;
    void saveJpeg(JpegMaker makeJpeg, const QDateTime& taken, QObject* receiver, SaveDone done, StillWanted stillWanted);
    void deleteRecordsAndFile(std::optional<QString> localFile, UuidSet ids, QObject* receiver, DeleteDone done);
    void finishDelete(const QString& error, QPointer<QObject> receiver, const DeleteDone& done);
    void mendMissingAlbumCopies(const PhotoList& album);
    // The record of an album photo's own file in the storage folder; none when it has none, or
    // when which one cannot be told. Reads the files only when photos share the moment.
    const Photo* ownRecordOf(const Photo& albumPhoto) const;
    void recoverInterruptedWrites();
    void readMetadataFile();
    void publishPhotoList();
    void watchSharedFiles();
    void reloadIfChangedOutside();
    void readAdjustmentsFile();
    void takeAdjustmentsCommit(const PhotoAdjustmentsFile::Commit& commit);
    void publishAdjustments();

    PhotoList photos_;
    QString targetAlbum_;
    double overlayOpacity_;
    bool useNativeResolution_;
    bool hidePhotosInGallery_;
    QString defaultCameraPosition_;
    bool dailyReminderEnabled_;
    QTime dailyReminderTime_;
    ExportChoices exportChoices_;
    int captureTimerSeconds_ = defaults::captureTimerSeconds;
    bool shutterSoundEnabled_ = defaults::shutterSoundEnabled;
    QMap<QString, QSize> cameraResolutions_;
    bool isLoadingPhotoList_ = false;
    QString photosDirectory_;
    MetadataFile metadataFile_{QString()};
    AppSettingsFile settingsFile_{QString()};
    PhotoAdjustmentsFile adjustmentsFile_{QString()};
    // The file's adjustments as last read or written here, the changes asked for and not yet
    // committed (in the order of the write queue), and what the screens see: the first with the
    // second on top, without the photos this store deleted.
    PhotoAdjustments fileAdjustments_;
    struct PendingAdjustment {
        QUuid photoID;
        AdjustmentChange change;
    };
    std::vector<PendingAdjustment> pendingAdjustments_;
    PhotoAdjustments adjustments_;
    bool hasPhotoList_ = false;
    // The sources of `photos`: the album as last fetched (none while the list comes from the
    // metadata file), the metadata file's records as last read or written, and the ids this
    // store deleted, which stay deleted whatever another process writes.
    std::optional<PhotoList> albumPhotos_;
    PhotoList fileRecords_;
    UuidSet deletedIDs_;
    UuidSet albumDeletionsInFlight_;
    bool settingsProblemReported_ = false;
    // What the shared files looked like when last read or written here, so that only changes
    // made by others lead to a reload.
    QByteArray lastMetadataBytes_;
    QByteArray lastAdjustmentsBytes_;
    QStringList lastAlbumSnapshot_;
    OutsideChangeWatcher* watcher_ = nullptr;
    AlbumMirror albumMirror_;
    PhotoImages images_;
    // Photo files and metadata commits, one at a time and in order, off the main thread: a
    // commit may wait for another process's lock. Waited for on destruction.
    // Writes already asked for are finished, not dropped, when the store goes: a photo saved
    // just before quitting keeps its record.
    WorkerPool writes_{1, QStringLiteral("Dayloom store writes"), WorkerPool::Queued::FinishedAtEnd};
};

}  // namespace dayloom
