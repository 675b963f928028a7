#pragma once

#include "platform/async.h"
#include "platform/album_folders.h"
#include "store/metadata_file.h"
#include "store/photo.h"
#include "store/thumbnail_cache.h"

#include <QDateTime>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUuid>

#include <atomic>

#include <deque>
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
// Whether an album copy goes to the Trash or, once the person has agreed, is deleted for good.
enum class DeleteMode { ToTrash, Permanently };

// The application's single shared model: the photo list, the settings, the storage folder with
// its two JSON files, the album copy of every photo, and image loading with its caches.
//
// Main thread only: every property is read and written there and every operation starts there.
// Asynchronous operations take a `receiver` and deliver their result on the main thread, only
// while both the store and the receiver still exist (see platform/async.h).
//
// Other processes (dayloom-cli, a second store) may share the metadata file and the album: every
// change to the metadata file is merged under a lock with what the file holds at that moment, and
// changes that others make to the file or the album folder lead to a reload.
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
    bool isLoadingPhotoList() const { return isLoadingPhotoList_; }
    // True once a loader has assigned `photos` at least once.
    bool hasPhotoList() const { return hasPhotoList_; }

    // --- fixed for the store's life ---
    QString photosDirectory() const { return photosDirectory_; }
    QString metadataPath() const { return metadataFile_.path(); }
    QString settingsPath() const { return settingsPath_; }
    AlbumFolders& albumFolders() const { return *albums_; }
    std::shared_ptr<AlbumFolders> sharedAlbumFolders() const { return albums_; }

    // --- photo list and metadata file ---
    void loadPhotos();
    void loadLocalMetadata();
    std::optional<Photo> mostRecentPhoto() const;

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
    // record and its own file go together. A failure is announced through problemReported() and
    // handed to `done`, and the photo stays in the diary. Where no Trash can take the album copy,
    // nothing is deleted and permanentDeletionNeeded() asks for the person's word.
    void deletePhoto(const Photo& photo, QObject* receiver = nullptr, DeleteDone done = {},
                     DeleteMode mode = DeleteMode::ToTrash);
    void refreshPhotos();
    // Creates an album of exactly this name; `done(success)` while `receiver` lives.
    void createAlbum(const QString& name, QObject* receiver, std::function<void(bool)> done);

    // --- images and caches ---
    // True when `filename` names a file of the storage folder: a plain file name that is there,
    // or that has the form this store gives its files. Such a name is never taken for an album
    // path.
    bool isLocalFileName(const QString& filename) const;
    // The photo's file in the storage folder when `filename` is a plain file name and the file
    // exists; otherwise the photo can only be an album photo.
    std::optional<QString> localFilePath(const Photo& photo) const;
    bool photoExists(const Photo& photo) const;
    void aspectRatio(const Photo& photo, QObject* receiver, std::function<void(double)> done);
    void loadThumbnail(const Photo& photo, double targetSize, double scale, QObject* receiver,
                       std::function<void(QImage)> done);
    void cancelThumbnailRequest(const QUuid& photoID);
    void loadFullImage(const Photo& photo, QObject* receiver, std::function<void(QImage)> done);
    // Frees every cached thumbnail (done whenever the application stops being active).
    void clearThumbnailCache();
    // Blocks until the freedesktop thumbnail cache entries asked for so far are written, for
    // benchmarks that measure reading them back.
    void waitForThumbnailCacheWrites() { cacheWrites_.waitForDone(); }

    static int thumbnailPixelDimension(double targetSize, double scale);
    static QString thumbnailCacheKey(const QUuid& photoID, int pixelDimension);
    static qint64 thumbnailCacheCost(const QImage& image);
    static constexpr int kThumbnailCacheCountLimit = 300;
    static constexpr qint64 kThumbnailCacheCostLimit = 125'829'120;

    // Observability for tests and the command line.
    const ThumbnailCache& thumbnailCache() const { return thumbnailCache_; }
    // An album photo's thumbnail load that a tile may still cancel.
    struct AlbumThumbnailLoad {
        quint64 number = 0;
        std::shared_ptr<std::atomic_bool> cancelled;
    };
    const QHash<QString, AlbumThumbnailLoad>& pendingAlbumThumbnails() const { return pendingAlbumThumbnails_; }
    const QHash<QString, double>& aspectRatioCache() const { return aspectRatioCache_; }

signals:
    void photosChanged();
    void targetAlbumChanged();
    void overlayOpacityChanged();
    void useNativeResolutionChanged();
    void hidePhotosInGalleryChanged();
    void defaultCameraPositionChanged();
    void dailyReminderEnabledChanged();
    void dailyReminderTimeChanged();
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
    void copyMissingAlbumCopies(const PhotoList& album);
    void recoverInterruptedWrites();
    // One photo's album copy: its bytes, or the file to read them from.
    struct AlbumCopy {
        QUuid recordID;
        QByteArray jpeg;
        QString path;
        // Made for a photo that had none, rather than for a save that waits for it.
        bool mending = false;
    };
    void requestAlbumCopy(const AlbumCopy& copy);
    void startAlbumCopy();
    void albumCopyFailed(const QString& error);
    void readMetadataFile();
    void publishPhotoList();
    void watchSharedFiles();
    QStringList albumSnapshot() const;
    void reloadIfChangedOutside();
    void loadThumbnailFromAlbum(const QString& albumPath, const QString& photoIDText, int pixelDimension,
                                std::function<void(QImage)> done);
    void loadFullImageFromAlbum(const QString& albumPath, QObject* receiver, std::function<void(QImage)> done);
    void observeAppDeactivation();

    std::shared_ptr<AlbumFolders> albums_;
    PhotoList photos_;
    QString targetAlbum_;
    double overlayOpacity_;
    bool useNativeResolution_;
    bool hidePhotosInGallery_;
    QString defaultCameraPosition_;
    bool dailyReminderEnabled_;
    QTime dailyReminderTime_;
    bool isLoadingPhotoList_ = false;
    ThumbnailCache thumbnailCache_;
    QHash<QString, AlbumThumbnailLoad> pendingAlbumThumbnails_;
    quint64 albumThumbnailLoads_ = 0;
    QHash<QString, double> aspectRatioCache_;
    QString photosDirectory_;
    MetadataFile metadataFile_{QString()};
    QString settingsPath_;
    bool hasPhotoList_ = false;
    // The sources of `photos`: the album as last fetched (none while the list comes from the
    // metadata file), the metadata file's records as last read or written, and the ids this
    // store deleted, which stay deleted whatever another process writes.
    std::optional<PhotoList> albumPhotos_;
    PhotoList fileRecords_;
    UuidSet deletedIDs_;
    UuidSet albumDeletionsInFlight_;
    // Photos of the storage folder whose missing album copy is being made again, and whether the
    // person has been told that album copies fail (said once, until one succeeds).
    UuidSet albumCopiesInFlight_;
    // Records this store wrote, whose album copies no other process is making.
    UuidSet savedHere_;
    std::deque<AlbumCopy> albumCopyQueue_;
    bool albumProblemReported_ = false;
    bool settingsProblemReported_ = false;
    // Missing album copies are made after the first album load and after each save's copy.
    bool mendAfterLoad_ = true;
    // What the shared files looked like when last read or written here, so that only changes
    // made by others lead to a reload.
    QByteArray lastMetadataBytes_;
    QStringList lastAlbumSnapshot_;
    OutsideChangeWatcher* watcher_ = nullptr;
    // Photo files and metadata commits, one at a time and in order, off the main thread: a
    // commit may wait for another process's lock. Waited for on destruction.
    // Writes already asked for are finished, not dropped, when the store goes: a photo saved
    // just before quitting keeps its record.
    WorkerPool writes_{1, QStringLiteral("Dayloom store writes"), WorkerPool::Queued::FinishedAtEnd};
    // Thumbnail cache entries of the storage folder's photos, behind the decodes (which start
    // them, so it goes after the readers).
    WorkerPool cacheWrites_{1, QStringLiteral("Dayloom thumbnail cache writes")};
    // Album copies, trashing and new albums, one at a time; a copy asked for is finished.
    WorkerPool albumWrites_{1, QStringLiteral("Dayloom album writes"), WorkerPool::Queued::FinishedAtEnd};
    WorkerPool reads_{QThread::idealThreadCount(), QStringLiteral("Dayloom store reads")};
};

}  // namespace dayloom
