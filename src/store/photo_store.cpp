#include "store/photo_store.h"

#include "platform/async.h"
#include "platform/atomic_file.h"
#include "platform/exif.h"
#include "platform/image_io.h"
#include "platform/thumbnail_disk_cache.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "store/json_codecs.h"
#include "store/outside_change_watcher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>

#include <algorithm>
#include <cmath>

namespace dayloom {
namespace {

// Reads a whole file; none with `error` set when it cannot be read.
std::optional<QByteArray> readWholeFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

// A JSON file that exists but does not decode is kept beside itself before it is replaced.
template <typename Decode>
void keepIfUnreadable(const QString& path, Decode decode)
{
    if (!QFileInfo::exists(path))
        return;
    QString error;
    const std::optional<QByteArray> bytes = readWholeFile(path, &error);
    if (!bytes || !decode(*bytes))
        keepUnreadableFile(path);
}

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

// The album copy of a new photo, the very bytes of its local file. Runs on the thread of the
// library's authorization answer and uses only what it was given; the store is reached through
// `store` on the main thread.
void saveToPhotosAlbum(const std::shared_ptr<PhotoLibrary>& library, QPointer<PhotoStore> store,
                       PhotoLibraryAuthorization status, const QByteArray& jpeg, const QString& albumName)
{
    if (!grantsAccess(status)) {
        logLine(QStringLiteral("Photos library authorization denied"));
        postToMain(store, [store] { emit store->albumSaveFinished(); });
        return;
    }
    library->performChanges(
        [library, jpeg, albumName](PhotoLibraryChangeRequest& request) {
            const QString placeholder = request.createAssetFromImageData(jpeg);
            if (const std::optional<PhotoAlbum> album = library->findAlbum(albumName)) {
                request.addAssets(*album, {placeholder});
                logLine(QStringLiteral("Added photo to existing album: ") + albumName);
            } else {
                request.createAlbum(albumName, {placeholder});
                logLine(QStringLiteral("Created new album and added photo: ") + albumName);
            }
        },
        [store, albumName](bool success, const QString& error) {
            runOnMain([store, albumName, success, error] {
                if (!error.isEmpty()) {
                    logLine(QStringLiteral("Error saving to Photos library: ") + error);
                } else if (success) {
                    logLine(QStringLiteral("Successfully saved photo to Photos library album: ") + albumName);
                    if (store)
                        store->refreshPhotos();
                }
                if (store)
                    emit store->albumSaveFinished();
            });
        });
}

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
    metadataPath_ = documents.filePath(QStringLiteral("photos_metadata.json"));
    settingsPath_ = documents.filePath(QStringLiteral("app_settings.json"));
    // A folder that cannot be created shows up later as failed writes, reported where they happen.
    QDir().mkpath(photosDirectory_);
    // Another process's burst of writes (an import) settles into one reload.
    watcher_ = new OutsideChangeWatcher(300, this);
    connect(watcher_, &OutsideChangeWatcher::changed, this, &PhotoStore::reloadIfChangedOutside);
    loadSettings();
    loadPhotos();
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
    // The file is replaced by a rename, never written in place, so it reads whole without a lock.
    fileRecords_.clear();
    lastMetadataBytes_.clear();
    if (!QFileInfo::exists(metadataPath_))
        return;
    QString error;
    if (const std::optional<QByteArray> bytes = readWholeFile(metadataPath_, &error)) {
        lastMetadataBytes_ = *bytes;
        // An unreadable file stays where it is; the next save keeps a copy before replacing it.
        fileRecords_ = decodePhotoList(*bytes).value_or(PhotoList{});
    }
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
    std::copy_if(albumPhotos_->begin(), albumPhotos_->end(), std::back_inserter(photos), kept);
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

bool PhotoStore::savePhotosMetadata()
{
    return updateMetadata({}, {});
}

bool PhotoStore::updateMetadata(const PhotoList& added, const QSet<QUuid>& deleted)
{
    deletedIDs_.unite(deleted);
    // Every process that writes the file holds this lock from its read to its write, so none
    // replaces a record that another has just added.
    QLockFile lock(metadataPath_ + QStringLiteral(".lock"));
    if (!lock.tryLock(10000)) {
        logLine(QStringLiteral("Error saving photos metadata: ")
                + (lock.error() == QLockFile::LockFailedError ? QStringLiteral("The file is locked by another process.")
                                                              : QStringLiteral("The lock file could not be created.")));
        publishPhotoList();
        return false;
    }
    keepIfUnreadable(metadataPath_, [](const QByteArray& old) { return decodePhotoList(old).has_value(); });
    // A failed write leaves the list as it was.
    PhotoList knownRecords = fileRecords_;
    QByteArray knownBytes = lastMetadataBytes_;
    readMetadataFile();
    PhotoList merged;
    QSet<QUuid> present;
    for (const Photo& record : std::as_const(fileRecords_)) {
        if (!deletedIDs_.contains(record.id) && !present.contains(record.id)) {
            merged.push_back(record);
            present.insert(record.id);
        }
    }
    for (const Photo& record : added) {
        if (!present.contains(record.id))
            merged.push_back(record);
    }
    const QByteArray bytes = encodePhotoList(merged);
    QString error;
    const bool written = writeFileAtomically(metadataPath_, bytes, &error);
    if (written) {
        fileRecords_ = std::move(merged);
        lastMetadataBytes_ = bytes;
    } else {
        logLine(QStringLiteral("Error saving photos metadata: ") + error);
        fileRecords_ = std::move(knownRecords);
        lastMetadataBytes_ = std::move(knownBytes);
    }
    publishPhotoList();
    return written;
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
    if (!writeFileAtomically(settingsPath_, encodeAppSettings(settings), &error))
        logLine(QStringLiteral("Error saving settings: ") + error);
}

// --- adding, deleting, refreshing ---

void PhotoStore::savePhoto(const QImage& image, QObject* receiver, std::function<void(bool)> done,
                           std::optional<QDateTime> taken)
{
    const QDateTime when = taken.value_or(QDateTime::currentDateTime());
    saveJpeg([image, when] { return encodeJpeg(image, when); }, when, receiver, std::move(done));
}

void PhotoStore::savePhotoData(const QByteArray& jpeg, const QDateTime& taken, QObject* receiver,
                               std::function<void(bool)> done)
{
    saveJpeg([jpeg, taken] { return withExifDateTaken(jpeg, taken); }, taken, receiver, std::move(done));
}

void PhotoStore::saveJpeg(JpegMaker makeJpeg, const QDateTime& taken, QObject* receiver,
                          std::function<void(bool)> done)
{
    const QString fileName = uuidText(QUuid::createUuid()) + QStringLiteral(".jpg");
    const Photo record{QUuid::createUuid(), referenceSecondsFrom(taken), fileName};
    const QString path = QDir(photosDirectory_).filePath(fileName);
    QPointer<QObject> caller(receiver);

    runInBackground(
        TaskPriority::UserInitiated, this,
        [makeJpeg = std::move(makeJpeg), path] {
            const QByteArray jpeg = makeJpeg();
            if (jpeg.isEmpty()) {
                logLine(QStringLiteral("Error: Failed to generate JPEG data from image"));
                return QByteArray();
            }
            QString error;
            if (!writeFileAtomically(path, jpeg, &error)) {
                logLine(QStringLiteral("Error saving image to disk: ") + error);
                return QByteArray();
            }
            logLine(QStringLiteral("Saved high-quality image locally: %1 bytes").arg(jpeg.size()));
            return jpeg;
        },
        [this, record, path, caller, done](const QByteArray& jpeg) {
            bool saved = !jpeg.isEmpty();
            if (saved && !updateMetadata({record}, {})) {
                // A photo without its record is in no diary: take back the file just written.
                QFile::remove(path);
                saved = false;
            }
            if (saved) {
                library_->requestAuthorization(
                    PhotoLibraryAccess::AddOnly,
                    [library = library_, store = QPointer<PhotoStore>(this), jpeg,
                     albumName = targetAlbum_](PhotoLibraryAuthorization status) {
                        saveToPhotosAlbum(library, store, status, jpeg, albumName);
                    });
            }
            if (caller)
                done(saved);
        });
}

void PhotoStore::deletePhoto(const Photo& photo)
{
    const bool local = isLocalFileName(photo.filename);
    if (!local && library_->asset(photo.filename)) {
        library_->performChanges(
            [identifier = photo.filename](PhotoLibraryChangeRequest& request) { request.deleteAssets({identifier}); },
            [](bool success, const QString& error) {
                if (!error.isEmpty())
                    logLine(QStringLiteral("Error deleting from Photos library: ") + error);
                else if (success)
                    logLine(QStringLiteral("Successfully deleted photo from Photos library"));
            });
    }

    QSet<QUuid> deleted{photo.id};
    std::optional<QString> localFile = localFilePath(photo);
    if (!local && albumPhotos_) {
        // An album photo's own file in the storage folder goes with it, or it would come back as
        // a photo without an album copy.
        for (const Photo& record : std::as_const(fileRecords_)) {
            if (!deletedIDs_.contains(record.id) && millisecondOf(record) == millisecondOf(photo)
                && isLocalFileName(record.filename)) {
                localFile = localFilePath(record);
                deleted.insert(record.id);
                break;
            }
        }
        std::erase_if(*albumPhotos_, [&](const Photo& p) { return p.id == photo.id; });
    }
    if (localFile) {
        QFile file(*localFile);
        if (file.remove())
            logLine(QStringLiteral("Successfully deleted local image file"));
        else
            logLine(QStringLiteral("Error deleting local image file: ") + file.errorString());
    }
    updateMetadata({}, deleted);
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
        TaskPriority::UserInitiated, this, [library = library_, title] { return fetchAlbum(*library, title); },
        [this](std::optional<PhotoList> photos) {
            setIsLoadingPhotoList(false);
            if (!photos) {
                loadLocalMetadata();
                return;
            }
            // The library's folders may exist only now (an authorization request creates them).
            watchSharedFiles();
            albumPhotos_ = std::move(photos);
            readMetadataFile();
            publishPhotoList();
        });
}

void PhotoStore::watchSharedFiles()
{
    watcher_->watch(QStringList{QFileInfo(metadataPath_).path()} + library_->foldersToWatch(targetAlbum_), {metadataPath_});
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
    QString error;
    const QByteArray metadata = QFileInfo::exists(metadataPath_) ? readWholeFile(metadataPath_, &error).value_or(QByteArray())
                                                                 : QByteArray();
    if (metadata != lastMetadataBytes_ || librarySnapshot() != lastLibrarySnapshot_)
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
        TaskPriority::Utility, this,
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
            TaskPriority::UserInitiated, this,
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
            TaskPriority::UserInitiated, receiver,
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
