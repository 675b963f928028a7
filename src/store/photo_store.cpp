#include "store/photo_store.h"

#include "platform/async.h"
#include "platform/atomic_file.h"
#include "platform/exif.h"
#include "platform/image_io.h"
#include "platform/thumbnail_disk_cache.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "store/json_codecs.h"
#include "store/json_file.h"
#include "store/outside_change_watcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

namespace dayloom {
namespace {

// The name space of the ids of library photos: the same identifier always gives the same id, in
// every load and every process.
const QUuid kLibraryPhotoNamespace(QStringLiteral("{E0BC2BF9-74B8-49C3-B263-43065AA3F295}"));

QUuid libraryPhotoID(const QString& identifier)
{
    return parseUuidText(identifier).value_or(QUuid::createUuidV5(kLibraryPhotoNamespace, identifier));
}

// The album as a photo list, newest first; none when no album has that title.
std::optional<PhotoList> fetchAlbum(const PhotoLibrary& library, const QString& title)
{
    const std::optional<PhotoAlbum> album = library.findAlbum(title);
    if (!album)
        return std::nullopt;
    const std::vector<PhotoAsset> assets = library.albumAssets(*album);
    PhotoList photos;
    photos.reserve(assets.size());
    for (const PhotoAsset& asset : assets) {
        const QDateTime date = asset.creationDate.value_or(QDateTime::currentDateTime());
        photos.push_back(Photo{libraryPhotoID(asset.localIdentifier), referenceSecondsFrom(date), asset.localIdentifier});
    }
    return photos;
}

// A photo's moment to the millisecond, the precision that its album copy's date tags keep.
qint64 millisecondOf(const Photo& photo) { return photo.dateTime().toMSecsSinceEpoch(); }


std::optional<double> computeAspectRatio(const PhotoLibrary& library, const std::optional<QString>& localPath,
                                         const QString& filename)
{
    if (localPath) {
        const QSize size = imagePixelSize(*localPath);
        if (size.width() > 0 && size.height() > 0)
            return double(size.width()) / double(size.height());
        return std::nullopt;
    }
    const std::optional<PhotoAsset> asset = library.asset(filename);
    if (!asset || asset->pixelWidth < 1 || asset->pixelHeight < 1)
        return std::nullopt;
    return double(asset->pixelWidth) / double(asset->pixelHeight);
}

}  // namespace

PhotoStore::PhotoStore(std::shared_ptr<PhotoLibrary> library, QObject* parent)
    : QObject(parent),
      library_(std::move(library)),
      targetAlbum_(defaults::targetAlbum),
      overlayOpacity_(defaults::overlayOpacity),
      useNativeResolution_(defaults::useNativeResolution),
      hidePhotosInGallery_(defaults::hidePhotosInGallery),
      defaultCameraPosition_(defaults::defaultCameraPosition),
      dailyReminderEnabled_(defaults::dailyReminderEnabled),
      dailyReminderTime_(defaults::dailyReminderTime),
      thumbnailCache_(kThumbnailCacheCountLimit, kThumbnailCacheCostLimit)
{
    const QDir documents(documentsDirectory());
    photosDirectory_ = documents.filePath(QStringLiteral("DayloomPhotos"));
    metadataFile_ = MetadataFile(documents.filePath(QStringLiteral("photos_metadata.json")));
    settingsPath_ = documents.filePath(QStringLiteral("app_settings.json"));
    // A folder that cannot be created shows up later as failed writes, reported where they happen.
    QDir().mkpath(photosDirectory_);
    // Another process's burst of writes (an import) settles into one reload.
    watcher_ = new OutsideChangeWatcher(300, this);
    connect(watcher_, &OutsideChangeWatcher::changed, this, &PhotoStore::reloadIfChangedOutside);
    loadSettings();
    loadPhotos();
    recoverInterruptedWrites();
    observeAppDeactivation();
}

PhotoStore::~PhotoStore() = default;

// --- published state ---

void PhotoStore::setPhotos(PhotoList photos)
{
    photos_ = std::move(photos);
    hasPhotoList_ = true;
    emit photosChanged();
}

void PhotoStore::setTargetAlbum(const QString& title)
{
    targetAlbum_ = title;
    emit targetAlbumChanged();
}

void PhotoStore::setOverlayOpacity(double opacity)
{
    overlayOpacity_ = opacity;
    emit overlayOpacityChanged();
}

void PhotoStore::setUseNativeResolution(bool on)
{
    useNativeResolution_ = on;
    emit useNativeResolutionChanged();
}

void PhotoStore::setHidePhotosInGallery(bool on)
{
    hidePhotosInGallery_ = on;
    emit hidePhotosInGalleryChanged();
}

void PhotoStore::setDefaultCameraPosition(const QString& position)
{
    defaultCameraPosition_ = position;
    emit defaultCameraPositionChanged();
}

void PhotoStore::setDailyReminderEnabled(bool on)
{
    dailyReminderEnabled_ = on;
    emit dailyReminderEnabledChanged();
}

void PhotoStore::setDailyReminderTime(const QTime& time)
{
    dailyReminderTime_ = time;
    emit dailyReminderTimeChanged();
}

void PhotoStore::setIsLoadingPhotoList(bool loading)
{
    isLoadingPhotoList_ = loading;
    emit isLoadingPhotoListChanged();
}

// --- photo list and metadata file ---

void PhotoStore::loadPhotos()
{
    // This load sees every change made so far; a pending notice of one is moot.
    watcher_->cancelPending();
    lastLibrarySnapshot_ = librarySnapshot();
    watchSharedFiles();
    switch (library_->authorizationStatus(PhotoLibraryAccess::ReadWrite)) {
    case PhotoLibraryAuthorization::Authorized:
    case PhotoLibraryAuthorization::Limited:
        loadPhotosFromAlbum();
        return;
    case PhotoLibraryAuthorization::NotDetermined:
        library_->requestAuthorization(PhotoLibraryAccess::ReadWrite,
                                       mainThreadCallback<PhotoLibraryAuthorization>(this, [this](PhotoLibraryAuthorization answer) {
                                           if (grantsAccess(answer))
                                               loadPhotosFromAlbum();
                                           else
                                               loadLocalMetadata();
                                       }));
        return;
    case PhotoLibraryAuthorization::Restricted:
    case PhotoLibraryAuthorization::Denied:
        break;
    }
    loadLocalMetadata();
}

void PhotoStore::loadLocalMetadata()
{
    watchSharedFiles();
    albumPhotos_.reset();
    readMetadataFile();
    publishPhotoList();
}

void PhotoStore::readMetadataFile()
{
    // An unreadable file stays where it is; the next save keeps a copy before replacing it.
    MetadataFile::Commit file = metadataFile_.read();
    fileRecords_ = std::move(file.records);
    lastMetadataBytes_ = std::move(file.bytes);
}

// The list the screens see. From the metadata file: its records. From the album: the album's
// photos, then every photo of the storage folder that has no copy in the album (one taken while
// the library was out of reach, or whose copy is still on its way), so that no photo whose file
// exists drops out of the diary. A copy is recognised by its date, which it carries to the
// millisecond.
void PhotoStore::publishPhotoList()
{
    auto kept = [this](const Photo& photo) { return !deletedIDs_.contains(photo.id); };
    PhotoList photos;
    if (!albumPhotos_) {
        std::copy_if(fileRecords_.begin(), fileRecords_.end(), std::back_inserter(photos), kept);
        setPhotos(std::move(photos));
        return;
    }
    // An album photo being deleted stays out of a list fetched before the library is done; once
    // it is, a file that takes the same name is a new photo.
    std::copy_if(albumPhotos_->begin(), albumPhotos_->end(), std::back_inserter(photos),
                 [this](const Photo& photo) { return !albumDeletionsInFlight_.contains(photo.id); });
    QHash<qint64, int> copies;
    for (const Photo& photo : photos)
        ++copies[millisecondOf(photo)];
    for (const Photo& record : fileRecords_) {
        if (!kept(record) || !localFilePath(record))
            continue;
        if (int& count = copies[millisecondOf(record)]; count > 0) {
            --count;
            continue;
        }
        photos.push_back(record);
    }
    setPhotos(std::move(photos));
}

std::optional<Photo> PhotoStore::mostRecentPhoto() const
{
    // The first of the latest date wins, as a stable sort newest-first would give.
    const auto latest = std::max_element(photos_.begin(), photos_.end(),
                                         [](const Photo& a, const Photo& b) { return a.date < b.date; });
    if (latest == photos_.end())
        return std::nullopt;
    return *latest;
}

// --- settings file ---

void PhotoStore::loadSettings()
{
    if (!QFileInfo::exists(settingsPath_))
        return;
    QString error;
    std::optional<AppSettings> settings;
    if (const std::optional<QByteArray> bytes = readWholeFile(settingsPath_, &error))
        settings = decodeAppSettings(*bytes, &error);
    if (!settings) {
        logLine(QStringLiteral("Error loading settings: ") + error);
        return;
    }
    setTargetAlbum(settings->targetAlbum);
    setOverlayOpacity(settings->overlayOpacity);
    setUseNativeResolution(settings->useNativeResolution.value_or(false));
    setHidePhotosInGallery(settings->hidePhotosInGallery.value_or(settings->privacyBlurGalleryPreviews.value_or(false)));
    setDefaultCameraPosition(settings->defaultCameraPosition.value_or(defaults::defaultCameraPosition));
    setDailyReminderEnabled(settings->dailyReminderEnabled.value_or(defaults::dailyReminderEnabled));
    // A time that is not "HH:MM" counts as not set rather than spoiling the other settings.
    setDailyReminderTime(parseReminderTime(settings->dailyReminderTime.value_or(QString())).value_or(defaults::dailyReminderTime));
}

void PhotoStore::saveSettings()
{
    AppSettings settings{targetAlbum_,         overlayOpacity_, useNativeResolution_,
                         hidePhotosInGallery_, std::nullopt,    defaultCameraPosition_};
    // The reminder's pair is written once it differs from its defaults, so a file stays in the
    // five-member form for as long as the reminder is untouched.
    if (dailyReminderEnabled_ != defaults::dailyReminderEnabled || dailyReminderTime_ != defaults::dailyReminderTime) {
        settings.dailyReminderEnabled = dailyReminderEnabled_;
        settings.dailyReminderTime = reminderTimeText(dailyReminderTime_);
    }
    // JSON has no NaN or infinity: such a value would be written as null, and the next start
    // would reject the whole file.
    if (!std::isfinite(settings.overlayOpacity)) {
        logLine(QStringLiteral("Error saving settings: The overlay opacity is not a finite number."));
        return;
    }
    keepIfUnreadable(settingsPath_, [](const QByteArray& old) { return decodeAppSettings(old).has_value(); });
    QString error;
    if (writeFileAtomically(settingsPath_, encodeAppSettings(settings), &error)) {
        settingsProblemReported_ = false;
        return;
    }
    logLine(QStringLiteral("Error saving settings: ") + error);
    // Said once: a slider dragged on a full disk saves at every step.
    if (!std::exchange(settingsProblemReported_, true))
        emit problemReported(tr("Could not save the settings: %1").arg(error));
}

// --- adding, deleting, refreshing ---

void PhotoStore::savePhoto(const QImage& image, QObject* receiver, SaveDone done, std::optional<QDateTime> taken,
                           StillWanted stillWanted)
{
    const QDateTime when = taken.value_or(QDateTime::currentDateTime());
    saveJpeg([image, when] { return encodeJpeg(image, when); }, when, receiver, std::move(done), std::move(stillWanted));
}

void PhotoStore::savePhotoData(const QByteArray& jpeg, const QDateTime& taken, QObject* receiver, SaveDone done,
                               StillWanted stillWanted)
{
    saveJpeg([jpeg, taken] { return withExifDateTaken(jpeg, taken); }, taken, receiver, std::move(done),
             std::move(stillWanted));
}

void PhotoStore::saveJpeg(JpegMaker makeJpeg, const QDateTime& taken, QObject* receiver, SaveDone done,
                          StillWanted stillWanted)
{
    const QString fileName = uuidText(QUuid::createUuid()) + QStringLiteral(".jpg");
    const Photo record{QUuid::createUuid(), referenceSecondsFrom(taken), fileName};
    const QString path = QDir(photosDirectory_).filePath(fileName);
    struct Written {
        SaveResult result;
        QByteArray jpeg;
        MetadataFile::Commit commit;
    };
    QPointer<QObject> caller(receiver);

    runInBackground(
        writes_, TaskPriority::UserInitiated, this,
        [makeJpeg = std::move(makeJpeg), path, record, metadataFile = metadataFile_, deleted = deletedIDs_,
         stillWanted = std::move(stillWanted)] {
            Written out;
            out.jpeg = makeJpeg();
            if (out.jpeg.isEmpty()) {
                logLine(QStringLiteral("Error: Failed to generate JPEG data from image"));
                out.result.error = QStringLiteral("the image could not be encoded");
                return out;
            }
            if (!writeFileAtomically(path, out.jpeg, &out.result.error)) {
                logLine(QStringLiteral("Error saving image to disk: ") + out.result.error);
                return out;
            }
            logLine(QStringLiteral("Saved high-quality image locally: %1 bytes").arg(out.jpeg.size()));
            out.commit = metadataFile.commit(MetadataFile::adding({record}, stillWanted), deleted);
            if (out.commit.written) {
                out.result.outcome = SaveResult::Outcome::Saved;
                return out;
            }
            // A photo without its record is in no diary: take back the file just written.
            QFile::remove(path);
            if (out.commit.wanted)
                out.result.error = out.commit.error;
            else
                out.result.outcome = SaveResult::Outcome::AlreadyInDiary;
            return out;
        },
        [this, caller, done, record](const Written& out) {
            if (out.commit.written || !out.commit.wanted) {
                fileRecords_ = out.commit.records;
                lastMetadataBytes_ = out.commit.bytes;
                publishPhotoList();
            }
            if (out.result.saved()) {
                savedHere_.insert(record.id);
                requestAlbumCopy(AlbumCopy{record.id, out.jpeg, {}, false});
            }
            if (caller)
                done(out.result);
        });
}

// What a process killed halfway through a write left behind, cleared off the main thread (an
// album folder may hold years of photos): staging files whose writer is gone, and photo files of
// the storage folder that no record names (killed between writing a photo and its record). Those
// are taken back into the diary, dated by their EXIF date, decided under the lock; a file of the
// last minutes may still be waiting for its record from the process that wrote it, and is left
// to that process.
void PhotoStore::recoverInterruptedWrites()
{
    const QStringList stagingFolders = QStringList{QFileInfo(metadataFile_.path()).path(), photosDirectory_}
                                       + library_->foldersToWatch(targetAlbum_);
    runInBackground(
        writes_, TaskPriority::Utility, this,
        [stagingFolders, photosDirectory = photosDirectory_, metadataFile = metadataFile_, deleted = deletedIDs_] {
            for (const QString& folder : stagingFolders)
                removeAbandonedStagingFiles(folder);
            if (QDir(photosDirectory).entryList({QStringLiteral("*.jpg")}, QDir::Files).isEmpty())
                return MetadataFile::Commit{};
            const QDateTime settled = QDateTime::currentDateTime().addSecs(-120);
            return metadataFile.commit([&](const PhotoList& now) -> std::optional<PhotoList> {
                    QSet<QString> named;
                    for (const Photo& record : now)
                        named.insert(record.filename);
                    // Listed under the lock: a file another process is just saving, or has just
                    // taken back, is seen as it is now.
                    PhotoList orphans;
                    const QFileInfoList files = QDir(photosDirectory).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files);
                    for (const QFileInfo& file : files) {
                        const QDateTime modified = file.lastModified();
                        if (named.contains(file.fileName()) || !modified.isValid() || modified > settled)
                            continue;
                        const QDateTime taken = exifDateTakenOfFile(file.filePath()).value_or(modified);
                        orphans.push_back(Photo{QUuid::createUuid(), referenceSecondsFrom(taken), file.fileName()});
                        logLine(QStringLiteral("Adopted photo without a record: ") + file.fileName());
                    }
                    if (orphans.empty())
                        return std::nullopt;
                    return orphans;
                },
                deleted);
        },
        [this](const MetadataFile::Commit& commit) {
            if (!commit.written)
                return;
            fileRecords_ = commit.records;
            lastMetadataBytes_ = commit.bytes;
            publishPhotoList();
        });
}

// The album copy of the photo `recordID`: the very bytes of its local file, given (a new photo)
// or read from `path` (a photo whose copy is missing). Copies are made one at a time, so that
// the first one creates a missing album and the others find it.
void PhotoStore::requestAlbumCopy(const AlbumCopy& copy)
{
    albumCopiesInFlight_.insert(copy.recordID);
    albumCopyQueue_.push_back(copy);
    if (albumCopyQueue_.size() == 1)
        startAlbumCopy();
}

void PhotoStore::startAlbumCopy()
{
    const AlbumCopy copy = albumCopyQueue_.front();
    const QString albumName = targetAlbum_;
    QPointer<PhotoStore> store(this);
    auto finished = [store, copy](const QString& error) {
        if (!store)
            return;
        store->albumCopiesInFlight_.erase(copy.recordID);
        store->albumCopyQueue_.pop_front();
        if (!error.isEmpty()) {
            store->albumCopyFailed(error);
        } else {
            store->albumProblemReported_ = false;
            // A new photo's copy made, the album takes copies: those still missing can follow.
            if (!copy.mending)
                store->mendAfterLoad_ = true;
            store->refreshPhotos();
        }
        if (!copy.mending)
            emit store->albumSaveFinished();
        if (!store->albumCopyQueue_.empty())
            store->startAlbumCopy();
    };
    library_->requestAuthorization(PhotoLibraryAccess::AddOnly, [library = library_, copy, albumName, store,
                                                                 finished](PhotoLibraryAuthorization status) {
        // The library answers on a thread of its own; the store is reached on the main thread.
        if (!grantsAccess(status)) {
            logLine(QStringLiteral("Photos library authorization denied"));
            postToMain(store, [finished] { finished(QStringLiteral("the Pictures folder cannot be written")); });
            return;
        }
        library->performChanges(
            [library, copy, albumName](PhotoLibraryChangeRequest& request) {
                QByteArray jpeg = copy.jpeg;
                if (jpeg.isEmpty()) {
                    QFile file(copy.path);
                    if (file.open(QIODevice::ReadOnly))
                        jpeg = file.readAll();
                }
                const QString placeholder = request.createAssetFromImageData(jpeg);
                if (const std::optional<PhotoAlbum> album = library->findAlbum(albumName)) {
                    request.addAssets(*album, {placeholder});
                    logLine(QStringLiteral("Added photo to existing album: ") + albumName);
                } else {
                    request.createAlbum(albumName, {placeholder});
                    logLine(QStringLiteral("Created new album and added photo: ") + albumName);
                }
            },
            [albumName, store, finished](bool success, const QString& error) {
                if (!error.isEmpty())
                    logLine(QStringLiteral("Error saving to Photos library: ") + error);
                else if (success)
                    logLine(QStringLiteral("Successfully saved photo to Photos library album: ") + albumName);
                postToMain(store, [finished, error, success] {
                    finished(!error.isEmpty() ? error : success ? QString() : QStringLiteral("the album refused the photo"));
                });
            });
    });
}

void PhotoStore::albumCopyFailed(const QString& error)
{
    if (albumProblemReported_)
        return;
    albumProblemReported_ = true;
    // The library's own words start a sentence; here they continue one.
    const QString cause = error.left(1).toLower() + error.mid(1);
    emit problemReported(tr("Could not copy the photo to the album \u201c%1\u201d: %2. Dayloom keeps the photo and "
                            "copies it there as soon as the album can be written again.")
                             .arg(targetAlbum_, cause));
}

// Every photo of the storage folder without its album copy (the album was out of reach or full
// when it was saved) gets one, now that the album can be read. A file of the last minutes that
// another process saved is left alone: its copy may be on its way from that process.
void PhotoStore::copyMissingAlbumCopies(const PhotoList& album)
{
    const QDateTime settled = QDateTime::currentDateTime().addSecs(-120);
    QSet<qint64> albumMoments;
    for (const Photo& photo : album)
        albumMoments.insert(millisecondOf(photo));
    for (const Photo& record : std::as_const(fileRecords_)) {
        if (deletedIDs_.contains(record.id) || albumCopiesInFlight_.contains(record.id)
            || albumMoments.contains(millisecondOf(record)))
            continue;
        const std::optional<QString> path = localFilePath(record);
        if (!path || (!savedHere_.contains(record.id) && QFileInfo(*path).lastModified() > settled))
            continue;
        logLine(QStringLiteral("Copying photo missing from the album: ") + record.filename);
        requestAlbumCopy(AlbumCopy{record.id, {}, *path, true});
    }
}

void PhotoStore::deletePhoto(const Photo& photoToDelete, QObject* receiver, DeleteDone done, DeleteMode mode)
{
    // A copy: callers pass an element of photos(), which this replaces.
    const Photo photo = photoToDelete;
    const bool local = isLocalFileName(photo.filename);
    UuidSet ids{photo.id};
    std::optional<QString> localFile = localFilePath(photo);
    if (!local && albumPhotos_) {
        // An album photo's own file in the storage folder goes with it, or it would come back as
        // a photo without an album copy.
        for (const Photo& record : std::as_const(fileRecords_)) {
            if (!deletedIDs_.contains(record.id) && millisecondOf(record) == millisecondOf(photo)
                && isLocalFileName(record.filename)) {
                localFile = localFilePath(record);
                ids.insert(record.id);
                break;
            }
        }
    }
    if (local || !library_->asset(photo.filename)) {
        deleteRecordsAndFile(localFile, std::move(ids), receiver, std::move(done));
        return;
    }
    // The album copy first: once it is in the Trash, the rest cannot be refused for want of room,
    // and a photo whose copy stays keeps its record and file.
    albumDeletionsInFlight_.insert(photo.id);
    publishPhotoList();
    library_->performChanges(
        [identifier = photo.filename, mode](PhotoLibraryChangeRequest& request) {
            if (mode == DeleteMode::Permanently)
                request.deleteAssetsPermanently({identifier});
            else
                request.deleteAssets({identifier});
        },
        [store = QPointer<PhotoStore>(this), caller = QPointer<QObject>(receiver), photo, localFile, ids,
         done](bool success, const PhotoLibraryError& error) {
            if (!error.message.isEmpty())
                logLine(QStringLiteral("Error deleting from Photos library: ") + error.message);
            else if (success)
                logLine(QStringLiteral("Successfully deleted photo from Photos library"));
            postToMain(store, [store, caller, photo, localFile, ids, done, success, error] {
                store->albumDeletionsInFlight_.erase(photo.id);
                if (error.kind == PhotoLibraryErrorKind::NoTrash) {
                    // Nothing was deleted; only the person can decide to lose the photo for good.
                    store->publishPhotoList();
                    emit store->permanentDeletionNeeded(photo, error.message);
                    if (done && caller)
                        done(error.message);
                    return;
                }
                if (!success || !error.message.isEmpty()) {
                    store->publishPhotoList();
                    store->finishDelete(error.message.isEmpty() ? QStringLiteral("the album refused") : error.message,
                                        caller, done);
                    return;
                }
                if (store->albumPhotos_)
                    std::erase_if(*store->albumPhotos_, [&](const Photo& p) { return p.id == photo.id; });
                store->deleteRecordsAndFile(localFile, ids, caller, done);
            });
        });
}

// The record and the photo's own file go together, under the metadata lock: the record first, so
// that a crash in between leaves a file that the next start adopts again rather than a record
// without its photo; a file that cannot be removed brings its record back.
void PhotoStore::deleteRecordsAndFile(std::optional<QString> localFile, UuidSet ids, QObject* receiver, DeleteDone done)
{
    UuidSet deleted = deletedIDs_;
    deleted.insert(ids.begin(), ids.end());
    runInBackground(
        writes_, TaskPriority::UserInitiated, this,
        [metadataFile = metadataFile_, deleted, localFile] {
            return metadataFile.commit(MetadataFile::adding({}), deleted, [&localFile]() -> QString {
                if (!localFile)
                    return {};
                QFile file(*localFile);
                // A file someone else removed meanwhile is gone as it should be.
                if (file.remove() || !file.exists()) {
                    logLine(QStringLiteral("Successfully deleted local image file"));
                    return {};
                }
                logLine(QStringLiteral("Error deleting local image file: ") + file.errorString());
                return file.errorString();
            });
        },
        [this, ids, caller = QPointer<QObject>(receiver), done](const MetadataFile::Commit& commit) {
            if (commit.written) {
                if (commit.error.isEmpty())
                    deletedIDs_.insert(ids.begin(), ids.end());
                fileRecords_ = commit.records;
                lastMetadataBytes_ = commit.bytes;
            }
            publishPhotoList();
            finishDelete(commit.error, caller, done);
        });
}

void PhotoStore::finishDelete(const QString& error, QPointer<QObject> receiver, const DeleteDone& done)
{
    if (!error.isEmpty())
        emit problemReported(tr("Could not delete the photo: %1").arg(error));
    if (done && receiver)
        done(error);
}

void PhotoStore::refreshPhotos()
{
    logLine(QStringLiteral("Refreshing photos from album: ") + targetAlbum_);
    loadPhotos();
}

void PhotoStore::loadPhotosFromAlbum()
{
    const QString title = targetAlbum_;
    setIsLoadingPhotoList(true);
    runInBackground(
        reads_, TaskPriority::UserInitiated, this, [library = library_, title] { return fetchAlbum(*library, title); },
        [this](std::optional<PhotoList> photos) {
            setIsLoadingPhotoList(false);
            if (!photos) {
                loadLocalMetadata();
                // The album is missing but can be made: it takes every photo's copy.
                if (std::exchange(mendAfterLoad_, false))
                    copyMissingAlbumCopies(PhotoList{});
                return;
            }
            // The library's folders may exist only now (an authorization request creates them).
            watchSharedFiles();
            albumPhotos_ = std::move(photos);
            readMetadataFile();
            publishPhotoList();
            if (std::exchange(mendAfterLoad_, false))
                copyMissingAlbumCopies(*albumPhotos_);
        });
}

void PhotoStore::watchSharedFiles()
{
    watcher_->watch(QStringList{QFileInfo(metadataFile_.path()).path()} + library_->foldersToWatch(targetAlbum_), {metadataFile_.path()});
}

// The entries of the library's watched folders: enough to tell whether another program added,
// removed or renamed a photo there.
QStringList PhotoStore::librarySnapshot() const
{
    QStringList snapshot;
    for (const QString& folder : library_->foldersToWatch(targetAlbum_)) {
        snapshot << folder;
        snapshot << QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }
    return snapshot;
}

void PhotoStore::reloadIfChangedOutside()
{
    if (metadataFile_.read().bytes != lastMetadataBytes_ || librarySnapshot() != lastLibrarySnapshot_)
        loadPhotos();
}

void PhotoStore::createAlbum(const QString& name, QObject* receiver, std::function<void(bool)> done)
{
    if (!grantsAccess(library_->authorizationStatus(PhotoLibraryAccess::ReadWrite))) {
        postToMain(QPointer<QObject>(receiver), [done] { done(false); });
        return;
    }
    library_->performChanges([name](PhotoLibraryChangeRequest& request) { request.createAlbum(name); },
                             [callback = mainThreadCallback<bool>(receiver, done)](bool success, const QString&) {
                                 callback(success);
                             });
}

// --- images and caches ---

bool PhotoStore::isLocalFileName(const QString& filename) const
{
    if (!isPlainFileName(filename))
        return false;
    const bool storeForm = filename.endsWith(QLatin1String(".jpg")) && parseUuidText(filename.chopped(4)).has_value();
    return storeForm || QFileInfo::exists(QDir(photosDirectory_).filePath(filename));
}

std::optional<QString> PhotoStore::localFilePath(const Photo& photo) const
{
    if (!isPlainFileName(photo.filename))
        return std::nullopt;
    QString path = QDir(photosDirectory_).filePath(photo.filename);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

bool PhotoStore::photoExists(const Photo& photo) const
{
    if (isLocalFileName(photo.filename))
        return localFilePath(photo).has_value();
    return library_->asset(photo.filename).has_value();
}

void PhotoStore::aspectRatio(const Photo& photo, QObject* receiver, std::function<void(double)> done)
{
    const QString key = photo.idText();
    if (const auto cached = aspectRatioCache_.constFind(key); cached != aspectRatioCache_.constEnd()) {
        done(*cached);
        return;
    }
    QPointer<QObject> caller(receiver);
    runInBackground(
        reads_, TaskPriority::Utility, this,
        [library = library_, localPath = localFilePath(photo), local = isLocalFileName(photo.filename),
         filename = photo.filename]() -> std::optional<double> {
            if (local && !localPath)
                return std::nullopt;
            return computeAspectRatio(*library, localPath, filename);
        },
        [this, key, caller, done](std::optional<double> ratio) {
            const double value = ratio.value_or(1.0);
            aspectRatioCache_.insert(key, value);
            if (caller)
                done(value);
        });
}

int PhotoStore::thumbnailPixelDimension(double targetSize, double scale)
{
    return int(std::min(std::max(targetSize * scale, 96.0), 400.0 * scale));
}

QString PhotoStore::thumbnailCacheKey(const QUuid& photoID, int pixelDimension)
{
    return uuidText(photoID) + QLatin1Char('-') + QString::number(pixelDimension);
}

qint64 PhotoStore::thumbnailCacheCost(const QImage& image)
{
    return qint64(image.width()) * qint64(image.height()) * 4;
}

void PhotoStore::loadThumbnail(const Photo& photo, double targetSize, double scale, QObject* receiver,
                               std::function<void(QImage)> done)
{
    const int pixels = thumbnailPixelDimension(targetSize, scale);
    const QString key = thumbnailCacheKey(photo.id, pixels);
    if (const std::optional<QImage> cached = thumbnailCache_.object(key)) {
        done(*cached);
        return;
    }
    QPointer<QObject> caller(receiver);
    auto store = [this, key, caller, done](QImage image) {
        if (!image.isNull())
            thumbnailCache_.insert(key, image, thumbnailCacheCost(image));
        if (caller)
            done(image);
    };
    if (const std::optional<QString> path = localFilePath(photo)) {
        runInBackground(
            reads_, TaskPriority::UserInitiated, this,
            [path = *path, pixels] { return downsampledImageWithDiskCache(path, std::max(pixels, 64)); }, store);
        return;
    }
    if (isLocalFileName(photo.filename)) {
        postToMain(this, [store] { store(QImage()); });
        return;
    }
    loadThumbnailFromPhotosLibrary(photo.filename, photo.idText(), pixels, store);
}

void PhotoStore::loadThumbnailFromPhotosLibrary(const QString& identifier, const QString& photoIDText,
                                                int pixelDimension, std::function<void(QImage)> done)
{
    if (!library_->asset(identifier)) {
        postToMain(this, [done] { done(QImage()); });
        return;
    }
    auto requestID = std::make_shared<PhotoLibrary::ImageRequestID>(0);
    const PhotoLibrary::ImageRequestID id = library_->requestImage(
        identifier, pixelDimension,
        mainThreadCallback<QImage, bool>(this, [this, photoIDText, requestID, done](const QImage& image, bool cancelled) {
            // A newer request for the same photo may have replaced this one's entry.
            if (imageRequestIDs_.value(photoIDText) == *requestID)
                imageRequestIDs_.remove(photoIDText);
            done(cancelled ? QImage() : image);
        }));
    *requestID = id;
    imageRequestIDs_.insert(photoIDText, id);
}

void PhotoStore::cancelThumbnailRequest(const QUuid& photoID)
{
    const auto found = imageRequestIDs_.find(uuidText(photoID));
    if (found == imageRequestIDs_.end())
        return;
    const PhotoLibrary::ImageRequestID id = found.value();
    imageRequestIDs_.erase(found);
    library_->cancelImageRequest(id);
}

void PhotoStore::loadFullImage(const Photo& photo, QObject* receiver, std::function<void(QImage)> done)
{
    if (const std::optional<QString> path = localFilePath(photo)) {
        runInBackground(
            reads_, TaskPriority::UserInitiated, receiver,
            [path = *path] { return normalizedBitmapImage(decodeImageFile(path)); }, done);
        return;
    }
    if (isLocalFileName(photo.filename)) {
        postToMain(QPointer<QObject>(receiver), [done] { done(QImage()); });
        return;
    }
    loadFullImageFromPhotosLibrary(photo.filename, [caller = QPointer<QObject>(receiver), done](QImage image) {
        if (caller)
            done(image);
    });
}

void PhotoStore::loadFullImageFromPhotosLibrary(const QString& identifier, std::function<void(QImage)> done)
{
    if (!library_->asset(identifier)) {
        postToMain(this, [done] { done(QImage()); });
        return;
    }
    library_->requestImageData(identifier, [guard = QPointer<QObject>(this), done](const QByteArray& data) {
        // Decoding stays on the library's thread; only the result goes to the main thread.
        QImage image = data.isEmpty() ? QImage() : decodeImageData(data);
        postToMain(guard, [done, image] { done(image); });
    });
}

void PhotoStore::clearThumbnailCache()
{
    thumbnailCache_.clear();
}

void PhotoStore::observeAppDeactivation()
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive)
            clearThumbnailCache();
    });
}

}  // namespace dayloom
