#include "store/photo_store.h"

#include "platform/async.h"
#include "platform/atomic_file.h"
#include "platform/exif.h"
#include "platform/image_io.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "store/json_file.h"
#include "store/outside_change_watcher.h"
#include "store/photo_content.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace dayloom {
namespace {

// A photo's moment to the millisecond, the precision that its album copy's date tags keep.
qint64 millisecondOf(const Photo& photo) { return photo.dateTime().toMSecsSinceEpoch(); }

}  // namespace

PhotoStore::PhotoStore(std::shared_ptr<AlbumFolders> albums, QObject* parent)
    : QObject(parent),
      targetAlbum_(defaults::targetAlbum),
      overlayOpacity_(defaults::overlayOpacity),
      useNativeResolution_(defaults::useNativeResolution),
      hidePhotosInGallery_(defaults::hidePhotosInGallery),
      defaultCameraPosition_(defaults::defaultCameraPosition),
      dailyReminderEnabled_(defaults::dailyReminderEnabled),
      dailyReminderTime_(defaults::dailyReminderTime),
      photosDirectory_(QDir(documentsDirectory()).filePath(QStringLiteral("DayloomPhotos"))),
      metadataFile_(QDir(documentsDirectory()).filePath(QStringLiteral("photos_metadata.json"))),
      settingsFile_(QDir(documentsDirectory()).filePath(QStringLiteral("app_settings.json"))),
      adjustmentsFile_(QDir(documentsDirectory()).filePath(QStringLiteral("photo_adjustments.json"))),
      albumMirror_(std::move(albums)),
      images_(photosDirectory_, albumMirror_.sharedFolders())
{
    albumMirror_.setAlbumName(targetAlbum_);
    // A copy made changes the album, which the list then shows; a save's album part has ended
    // once its copy has, and then the list is already being refreshed.
    connect(&albumMirror_, &AlbumMirror::copyMade, this, &PhotoStore::refreshPhotos);
    connect(&albumMirror_, &AlbumMirror::saveCopyFinished, this, &PhotoStore::albumSaveFinished);
    connect(&albumMirror_, &AlbumMirror::problemReported, this, &PhotoStore::problemReported);
    // A folder that cannot be created shows up later as failed writes, reported where they happen.
    QDir().mkpath(photosDirectory_);
    // Another process's burst of writes (an import) settles into one reload.
    watcher_ = new OutsideChangeWatcher(300, this);
    connect(watcher_, &OutsideChangeWatcher::changed, this, &PhotoStore::reloadIfChangedOutside);
    loadSettings();
    loadPhotos();
    recoverInterruptedWrites();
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
    albumMirror_.setAlbumName(title);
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

void PhotoStore::setExportChoices(const ExportChoices& choices)
{
    exportChoices_ = choices;
    emit exportChoicesChanged();
}

void PhotoStore::setCaptureTimerSeconds(int seconds)
{
    captureTimerSeconds_ = std::max(0, seconds);
    emit captureTimerSecondsChanged();
}

void PhotoStore::setShutterSoundEnabled(bool enabled)
{
    shutterSoundEnabled_ = enabled;
    emit shutterSoundEnabledChanged();
}

void PhotoStore::setCameraResolutions(const QMap<QString, QSize>& resolutions)
{
    cameraResolutions_.clear();
    for (auto entry = resolutions.cbegin(); entry != resolutions.cend(); ++entry) {
        if (entry.value().isValid() && !entry.value().isEmpty())
            cameraResolutions_.insert(entry.key(), entry.value());
    }
    emit cameraResolutionsChanged();
}

void PhotoStore::setCameraResolution(const QString& cameraID, const QSize& resolution)
{
    QMap<QString, QSize> resolutions = cameraResolutions_;
    resolutions.insert(cameraID, resolution);
    setCameraResolutions(resolutions);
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
    lastAlbumSnapshot_ = albumMirror_.snapshot();
    watchSharedFiles();
    if (albumMirror_.isAvailable())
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
    readAdjustmentsFile();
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
    const std::optional<AppSettings> settings = settingsFile_.load();
    if (!settings)
        return;
    setTargetAlbum(settings->targetAlbum);
    setOverlayOpacity(settings->overlayOpacity);
    setUseNativeResolution(settings->useNativeResolution.value_or(false));
    setHidePhotosInGallery(settings->hidePhotosInGallery.value_or(settings->privacyBlurGalleryPreviews.value_or(false)));
    setDefaultCameraPosition(settings->defaultCameraPosition.value_or(defaults::defaultCameraPosition));
    setDailyReminderEnabled(settings->dailyReminderEnabled.value_or(defaults::dailyReminderEnabled));
    // A time that is not "HH:MM" counts as not set rather than spoiling the other settings.
    setDailyReminderTime(parseReminderTime(settings->dailyReminderTime.value_or(QString())).value_or(defaults::dailyReminderTime));
    setExportChoices(settings->exportChoices);
    setCaptureTimerSeconds(settings->captureTimerSeconds.value_or(defaults::captureTimerSeconds));
    setShutterSoundEnabled(settings->shutterSoundEnabled.value_or(defaults::shutterSoundEnabled));
    // A size that cannot be read leaves its camera at the automatic format.
    QMap<QString, QSize> resolutions;
    const QMap<QString, QString> texts = settings->cameraResolutions.value_or(QMap<QString, QString>());
    for (auto entry = texts.cbegin(); entry != texts.cend(); ++entry) {
        if (const std::optional<QSize> size = parseCameraResolution(entry.value()))
            resolutions.insert(entry.key(), *size);
    }
    setCameraResolutions(resolutions);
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
    // Set only while they differ from the export's defaults.
    settings.exportChoices = exportChoices_;
    if (captureTimerSeconds_ != defaults::captureTimerSeconds)
        settings.captureTimerSeconds = captureTimerSeconds_;
    if (shutterSoundEnabled_ != defaults::shutterSoundEnabled)
        settings.shutterSoundEnabled = shutterSoundEnabled_;
    if (!cameraResolutions_.isEmpty()) {
        QMap<QString, QString> texts;
        for (auto entry = cameraResolutions_.cbegin(); entry != cameraResolutions_.cend(); ++entry)
            texts.insert(entry.key(), cameraResolutionText(entry.value()));
        settings.cameraResolutions = texts;
    }
    // JSON has no NaN or infinity: such a value would be written as null, and the next start
    // would reject the whole file.
    if (!std::isfinite(settings.overlayOpacity)) {
        logLine(QStringLiteral("Error saving settings: The overlay opacity is not a finite number."));
        return;
    }
    QString error;
    if (settingsFile_.save(settings, &error)) {
        settingsProblemReported_ = false;
        return;
    }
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
            if (out.result.saved())
                albumMirror_.requestCopy(AlbumMirror::Copy{record.id, out.jpeg, {}, false});
            if (caller)
                done(out.result);
            else if (out.result.outcome == SaveResult::Outcome::Failed)
                // The screen that asked is gone (the tray panel closed, another section chosen),
                // and with it the place to say so: the person still hears that the photo they
                // took was not kept.
                emit problemReported(tr("Could not save the photo: %1").arg(out.result.error));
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
                                       + albumMirror_.foldersToWatch();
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

// Every photo of the storage folder without its album copy (the album was out of reach or full
// when it was saved) gets one, now that the album can be read.
void PhotoStore::mendMissingAlbumCopies(const PhotoList& album)
{
    std::vector<AlbumMirror::StoredPhoto> stored;
    for (const Photo& record : std::as_const(fileRecords_)) {
        if (deletedIDs_.contains(record.id))
            continue;
        if (const std::optional<QString> path = localFilePath(record))
            stored.push_back({record, *path});
    }
    albumMirror_.mendMissingCopies(album, stored);
}

const Photo* PhotoStore::ownRecordOf(const Photo& albumPhoto) const
{
    // Known by its moment; photos of one moment (a burst, files whose dates have no fractions of
    // a second) share it, and then only the file with the copy's very image data is its own. None
    // when that cannot be told: another photo's file must never go in its place.
    std::vector<const Photo*> sameMoment;
    for (const Photo& record : std::as_const(fileRecords_)) {
        if (!deletedIDs_.contains(record.id) && millisecondOf(record) == millisecondOf(albumPhoto)
            && isLocalFileName(record.filename))
            sameMoment.push_back(&record);
    }
    if (sameMoment.size() <= 1)
        return sameMoment.empty() ? nullptr : sameMoment.front();
    const QByteArray copy = jpegImageDataDigest(albumMirror_.folders().readPhotoData(albumPhoto.filename));
    for (const Photo* record : sameMoment) {
        const std::optional<QString> path = localFilePath(*record);
        if (!copy.isEmpty() && path && jpegImageDataDigestOfFile(*path) == copy)
            return record;
    }
    return nullptr;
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
        if (const Photo* own = ownRecordOf(photo)) {
            localFile = localFilePath(*own);
            ids.insert(own->id);
        }
    }
    if (local || !albumMirror_.folders().photo(photo.filename)) {
        // A copy still waiting to be made would bring the photo back into the album.
        albumMirror_.dropWaitingCopies(ids);
        deleteRecordsAndFile(localFile, std::move(ids), receiver, std::move(done));
        return;
    }
    // The album copy first: once it is in the Trash, the rest cannot be refused for want of room,
    // and a photo whose copy stays keeps its record and file.
    albumDeletionsInFlight_.insert(photo.id);
    publishPhotoList();
    albumMirror_.trash(
        photo.filename, mode, this,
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
    struct Deleted {
        MetadataFile::Commit records;
        std::optional<PhotoAdjustmentsFile::Commit> adjustments;
    };
    runInBackground(
        writes_, TaskPriority::UserInitiated, this,
        [metadataFile = metadataFile_, adjustmentsFile = adjustmentsFile_, deleted, localFile] {
            Deleted out;
            out.records = metadataFile.commit(MetadataFile::adding({}), deleted, [&localFile]() -> QString {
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
            // Once the photo is gone, its adjustment goes too. One left behind (the adjustments
            // file could not be written) is never shown and goes with the next delete.
            if (out.records.written && out.records.error.isEmpty())
                out.adjustments = adjustmentsFile.commit({}, deleted);
            return out;
        },
        [this, ids, caller = QPointer<QObject>(receiver), done](const Deleted& out) {
            const MetadataFile::Commit& commit = out.records;
            if (commit.written) {
                if (commit.error.isEmpty())
                    deletedIDs_.insert(ids.begin(), ids.end());
                fileRecords_ = commit.records;
                lastMetadataBytes_ = commit.bytes;
            }
            if (out.adjustments)
                takeAdjustmentsCommit(*out.adjustments);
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
    setIsLoadingPhotoList(true);
    albumMirror_.fetch(this, [this](std::optional<PhotoList> photos) {
        setIsLoadingPhotoList(false);
        if (!photos) {
            loadLocalMetadata();
            // The album is missing but can be made: it takes every photo's copy.
            if (albumMirror_.takeMendingDue())
                mendMissingAlbumCopies(PhotoList{});
            return;
        }
        // The album's folder may exist only now.
        watchSharedFiles();
        albumPhotos_ = std::move(photos);
        readMetadataFile();
        publishPhotoList();
        if (albumMirror_.takeMendingDue())
            mendMissingAlbumCopies(*albumPhotos_);
    });
}

void PhotoStore::watchSharedFiles()
{
    watcher_->watch(QStringList{QFileInfo(metadataFile_.path()).path()} + albumMirror_.foldersToWatch(),
                    {metadataFile_.path(), adjustmentsFile_.path()});
}

void PhotoStore::reloadIfChangedOutside()
{
    if (metadataFile_.read().bytes != lastMetadataBytes_ || albumMirror_.snapshot() != lastAlbumSnapshot_) {
        loadPhotos();
        return;
    }
    // Only the adjustments changed: the photo list stands.
    if (readSharedFile(adjustmentsFile_.path()) != lastAdjustmentsBytes_)
        readAdjustmentsFile();
}

// --- photo adjustments ---

std::optional<PhotoAdjustment> PhotoStore::adjustment(const QUuid& photoID) const
{
    const auto found = adjustments_.find(photoID);
    if (found == adjustments_.end())
        return std::nullopt;
    return found->second;
}

void PhotoStore::setAdjustment(const PhotoAdjustment& asked, QObject* receiver, AdjustmentDone done)
{
    // Made storable once, so what cannot be stored is logged once.
    changeAdjustment(
        asked.id, [adjustment = storableAdjustment(asked)](const PhotoAdjustment&) { return adjustment; }, receiver,
        std::move(done));
}

void PhotoStore::changeAdjustment(const QUuid& photoID, AdjustmentChange change, QObject* receiver, AdjustmentDone done)
{
    pendingAdjustments_.push_back({photoID, change});
    publishAdjustments();
    const bool anyReceiver = receiver == nullptr;
    runInBackground(
        writes_, TaskPriority::UserInitiated, this,
        [file = adjustmentsFile_, photoID, change] { return file.update(photoID, change); },
        [this, anyReceiver, caller = QPointer<QObject>(receiver), done = std::move(done)](const PhotoAdjustmentsFile::Commit& commit) {
            // The write queue runs in order: this change is the first still pending.
            if (!pendingAdjustments_.empty())
                pendingAdjustments_.erase(pendingAdjustments_.begin());
            takeAdjustmentsCommit(commit);
            if (!commit.error.isEmpty())
                emit problemReported(tr("Could not save the photo's adjustment: %1").arg(commit.error));
            if (done && (anyReceiver || caller))
                done(commit.error);
        });
}

void PhotoStore::readAdjustmentsFile()
{
    // An unreadable file reads as no adjustments and stays where it is; the next change keeps a
    // copy of it before replacing it.
    takeAdjustmentsCommit(adjustmentsFile_.read());
}

// The file as a commit found or left it, unless the commit failed before reading it.
void PhotoStore::takeAdjustmentsCommit(const PhotoAdjustmentsFile::Commit& commit)
{
    if (commit.error.isEmpty() || commit.written) {
        fileAdjustments_ = commit.adjustments;
        lastAdjustmentsBytes_ = commit.bytes;
    }
    publishAdjustments();
}

void PhotoStore::publishAdjustments()
{
    PhotoAdjustments adjustments = fileAdjustments_;
    for (const PendingAdjustment& pending : pendingAdjustments_)
        applyAdjustmentChange(adjustments, pending.photoID, pending.change);
    for (const QUuid& id : deletedIDs_)
        adjustments.erase(id);
    if (adjustments == adjustments_)
        return;
    adjustments_ = std::move(adjustments);
    emit adjustmentsChanged();
}

void PhotoStore::createAlbum(const QString& name, QObject* receiver, std::function<void(bool)> done)
{
    albumMirror_.createAlbum(name, receiver, std::move(done));
}

}  // namespace dayloom
