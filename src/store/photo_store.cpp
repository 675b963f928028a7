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

// The name space of the ids of album photos: the same album path always gives the same id, in
// every load and every process.
const QUuid kAlbumPhotoNamespace(QStringLiteral("{E0BC2BF9-74B8-49C3-B263-43065AA3F295}"));

QUuid albumPhotoID(const QString& albumPath)
{
    return parseUuidText(albumPath).value_or(QUuid::createUuidV5(kAlbumPhotoNamespace, albumPath));
}

// The album as a photo list, newest first; none when there is no album of that name.
std::optional<PhotoList> fetchAlbum(const AlbumFolders& albums, const QString& name)
{
    const std::optional<std::vector<AlbumPhoto>> album = albums.albumPhotos(name);
    if (!album)
        return std::nullopt;
    PhotoList photos;
    photos.reserve(album->size());
    for (const AlbumPhoto& photo : *album) {
        const QDateTime date = photo.date.value_or(QDateTime::currentDateTime());
        photos.push_back(Photo{albumPhotoID(photo.albumPath), referenceSecondsFrom(date), photo.albumPath});
    }
    return photos;
}

// A photo's moment to the millisecond, the precision that its album copy's date tags keep.
qint64 millisecondOf(const Photo& photo) { return photo.dateTime().toMSecsSinceEpoch(); }


std::optional<double> computeAspectRatio(const AlbumFolders& albums, const std::optional<QString>& localPath,
                                         const QString& filename)
{
    if (localPath) {
        const QSize size = imagePixelSize(*localPath);
        if (size.width() > 0 && size.height() > 0)
            return double(size.width()) / double(size.height());
        return std::nullopt;
    }
    const std::optional<AlbumPhoto> photo = albums.photo(filename);
    if (!photo || photo->pixelSize.width() < 1 || photo->pixelSize.height() < 1)
        return std::nullopt;
    return double(photo->pixelSize.width()) / double(photo->pixelSize.height());
}

}  // namespace

PhotoStore::PhotoStore(std::shared_ptr<AlbumFolders> albums, QObject* parent)
    : QObject(parent),
      albums_(std::move(albums)),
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
    lastAlbumSnapshot_ = albumSnapshot();
    watchSharedFiles();
    // The album is the diary's source whenever the Pictures folder can be written, so that the
    // photos saved from now on go where the list comes from.
    if (albums_->checkWritable().isEmpty())
        loadPhotosFromAlbum();
    else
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
// the album was out of reach, or whose copy is still on its way), so that no photo whose file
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
    // An album photo being deleted stays out of a list fetched before its trashing is done; once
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
                                       + albums_->foldersToWatch(targetAlbum_);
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
    // Runs on the main thread, while the store lives: the store's own pool delivers it.
    auto finished = [store = this, copy](const QString& error) {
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
    runInBackground(
        albumWrites_, TaskPriority::Utility, this,
        [albums = albums_.get(), copy, albumName]() -> QString {
            if (!albums->checkWritable().isEmpty()) {
                logLine(QStringLiteral("Photos library authorization denied"));
                return QStringLiteral("the Pictures folder cannot be written");
            }
            QByteArray jpeg = copy.jpeg;
            if (jpeg.isEmpty()) {
                QFile file(copy.path);
                if (file.open(QIODevice::ReadOnly))
                    jpeg = file.readAll();
            }
            if (albums->albumExists(albumName))
                logLine(QStringLiteral("Added photo to existing album: ") + albumName);
            else
                logLine(QStringLiteral("Created new album and added photo: ") + albumName);
            const AlbumError error = albums->addPhoto(albumName, jpeg);
            if (error.failed()) {
                logLine(QStringLiteral("Error saving to Photos library: ") + error.message);
                return error.message;
            }
            logLine(QStringLiteral("Successfully saved photo to Photos library album: ") + albumName);
            return {};
        },
        finished);
}

void PhotoStore::albumCopyFailed(const QString& error)
{
    if (albumProblemReported_)
        return;
    albumProblemReported_ = true;
    // The album's own words start a sentence; here they continue one.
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
    if (local || !albums_->photo(photo.filename)) {
        deleteRecordsAndFile(localFile, std::move(ids), receiver, std::move(done));
        return;
    }
    // The album copy first: once it is in the Trash, the rest cannot be refused for want of room,
    // and a photo whose copy stays keeps its record and file.
    albumDeletionsInFlight_.insert(photo.id);
    publishPhotoList();
    runInBackground(
        albumWrites_, TaskPriority::UserInitiated, this,
        [albums = albums_.get(), albumPath = photo.filename, mode] {
            const AlbumError error =
                mode == DeleteMode::Permanently ? albums->deletePermanently(albumPath) : albums->trash(albumPath);
            if (error.failed())
                logLine(QStringLiteral("Error deleting from Photos library: ") + error.message);
            else
                logLine(QStringLiteral("Successfully deleted photo from Photos library"));
            return error;
        },
        [this, caller = QPointer<QObject>(receiver), photo, localFile, ids, done](const AlbumError& error) {
            albumDeletionsInFlight_.erase(photo.id);
            if (error.kind == AlbumErrorKind::NoTrash) {
                // Nothing was deleted; only the person can decide to lose the photo for good.
                publishPhotoList();
                emit permanentDeletionNeeded(photo, error.message);
                if (done && caller)
                    done(error.message);
                return;
            }
            if (error.failed()) {
                publishPhotoList();
                finishDelete(error.message, caller, done);
                return;
            }
            if (albumPhotos_)
                std::erase_if(*albumPhotos_, [&](const Photo& p) { return p.id == photo.id; });
            deleteRecordsAndFile(localFile, ids, caller, done);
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
        reads_, TaskPriority::UserInitiated, this, [albums = albums_.get(), title] { return fetchAlbum(*albums, title); },
        [this](std::optional<PhotoList> photos) {
            setIsLoadingPhotoList(false);
            if (!photos) {
                loadLocalMetadata();
                // The album is missing but can be made: it takes every photo's copy.
                if (std::exchange(mendAfterLoad_, false))
                    copyMissingAlbumCopies(PhotoList{});
                return;
            }
            // The album's folder may exist only now.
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
    watcher_->watch(QStringList{QFileInfo(metadataFile_.path()).path()} + albums_->foldersToWatch(targetAlbum_), {metadataFile_.path()});
}

// The entries of the album's watched folders: enough to tell whether another program added,
// removed or renamed a photo there.
QStringList PhotoStore::albumSnapshot() const
{
    QStringList snapshot;
    for (const QString& folder : albums_->foldersToWatch(targetAlbum_)) {
        snapshot << folder;
        snapshot << QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }
    return snapshot;
}

void PhotoStore::reloadIfChangedOutside()
{
    if (metadataFile_.read().bytes != lastMetadataBytes_ || albumSnapshot() != lastAlbumSnapshot_)
        loadPhotos();
}

void PhotoStore::createAlbum(const QString& name, QObject* receiver, std::function<void(bool)> done)
{
    if (!albums_->checkWritable().isEmpty()) {
        postToMain(QPointer<QObject>(receiver), [done] { done(false); });
        return;
    }
    runInBackground(
        albumWrites_, TaskPriority::UserInitiated, receiver,
        [albums = albums_.get(), name] { return !albums->createAlbum(name).failed(); }, std::move(done));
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
    return albums_->photo(photo.filename).has_value();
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
        [albums = albums_.get(), localPath = localFilePath(photo), local = isLocalFileName(photo.filename),
         filename = photo.filename]() -> std::optional<double> {
            if (local && !localPath)
                return std::nullopt;
            return computeAspectRatio(*albums, localPath, filename);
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
            [path = *path, pixels, cacheWrites = &cacheWrites_] {
                return downsampledImageWithDiskCache(path, std::max(pixels, 64), *cacheWrites);
            },
            store);
        return;
    }
    if (isLocalFileName(photo.filename)) {
        postToMain(this, [store] { store(QImage()); });
        return;
    }
    loadThumbnailFromAlbum(photo.filename, photo.idText(), pixels, store);
}

// An album photo's thumbnail, decoded on the store's readers. Until it is delivered it can be
// cancelled (a tile scrolled away): a cancelled load skips the read when it has not started and
// ends with none either way.
void PhotoStore::loadThumbnailFromAlbum(const QString& albumPath, const QString& photoIDText, int pixelDimension,
                                        std::function<void(QImage)> done)
{
    if (!albums_->photo(albumPath)) {
        postToMain(this, [done] { done(QImage()); });
        return;
    }
    const AlbumThumbnailLoad load{++albumThumbnailLoads_, std::make_shared<std::atomic_bool>(false)};
    pendingAlbumThumbnails_.insert(photoIDText, load);
    runInBackground(
        reads_, TaskPriority::UserInitiated, this,
        [albums = albums_.get(), albumPath, pixelDimension, cancelled = load.cancelled] {
            return *cancelled ? QImage() : albums->readPhoto(albumPath, pixelDimension, DownsampleMode::ShortSideAtLeast);
        },
        [this, photoIDText, load, done](QImage image) {
            // A newer load of the same photo may have replaced this one's entry.
            if (const auto entry = pendingAlbumThumbnails_.constFind(photoIDText);
                entry != pendingAlbumThumbnails_.constEnd() && entry->number == load.number)
                pendingAlbumThumbnails_.erase(entry);
            done(*load.cancelled ? QImage() : image);
        });
}

void PhotoStore::cancelThumbnailRequest(const QUuid& photoID)
{
    const auto found = pendingAlbumThumbnails_.find(uuidText(photoID));
    if (found == pendingAlbumThumbnails_.end())
        return;
    *found->cancelled = true;
    pendingAlbumThumbnails_.erase(found);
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
    loadFullImageFromAlbum(photo.filename, receiver, std::move(done));
}

void PhotoStore::loadFullImageFromAlbum(const QString& albumPath, QObject* receiver, std::function<void(QImage)> done)
{
    if (!albums_->photo(albumPath)) {
        postToMain(QPointer<QObject>(receiver), [done] { done(QImage()); });
        return;
    }
    runInBackground(
        reads_, TaskPriority::UserInitiated, receiver,
        [albums = albums_.get(), albumPath] {
            const QByteArray data = albums->readPhotoData(albumPath);
            return data.isEmpty() ? QImage() : decodeImageData(data);
        },
        std::move(done));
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
