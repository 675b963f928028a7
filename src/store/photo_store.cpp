#include "store/photo_store.h"

#include "platform/async.h"
#include "platform/atomic_file.h"
#include "platform/image_io.h"
#include "platform/thumbnail_disk_cache.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "store/json_codecs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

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
        const QUuid id = parseUuidText(asset.localIdentifier).value_or(QUuid::createUuid());
        const QDateTime date = asset.creationDate.value_or(QDateTime::currentDateTime());
        photos.push_back(Photo{id, referenceSecondsFrom(date), asset.localIdentifier});
    }
    return photos;
}

// The album copy of a new photo. Runs on the thread of the library's authorization answer and
// uses only what it was given; the store is reached through `store` on the main thread.
void saveToPhotosAlbum(const std::shared_ptr<PhotoLibrary>& library, QPointer<PhotoStore> store,
                       PhotoLibraryAuthorization status, const QImage& image, const QDateTime& taken,
                       const QString& albumName)
{
    auto finished = [store] {
        postToMain(store, [store] { emit store->albumSaveFinished(); });
    };
    if (!grantsAccess(status)) {
        logLine(QStringLiteral("Photos library authorization denied"));
        finished();
        return;
    }
    const QByteArray jpeg = encodeJpeg(image, taken);
    if (jpeg.isEmpty()) {
        logLine(QStringLiteral("Error: Failed to generate image data for Photos library"));
        finished();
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
      thumbnailCache_(kThumbnailCacheCountLimit, kThumbnailCacheCostLimit)
{
    const QDir documents(documentsDirectory());
    photosDirectory_ = documents.filePath(QStringLiteral("DayloomPhotos"));
    metadataPath_ = documents.filePath(QStringLiteral("photos_metadata.json"));
    settingsPath_ = documents.filePath(QStringLiteral("app_settings.json"));
    // A folder that cannot be created shows up later as failed writes, reported where they happen.
    QDir().mkpath(photosDirectory_);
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

void PhotoStore::setIsLoadingPhotoList(bool loading)
{
    isLoadingPhotoList_ = loading;
    emit isLoadingPhotoListChanged();
}

// --- photo list and metadata file ---

void PhotoStore::loadPhotos()
{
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
    if (!QFileInfo::exists(metadataPath_)) {
        setPhotos({});
        return;
    }
    QString error;
    std::optional<PhotoList> photos;
    if (const std::optional<QByteArray> bytes = readWholeFile(metadataPath_, &error))
        photos = decodePhotoList(*bytes);
    // An unreadable file stays where it is; the next save keeps a copy before replacing it.
    setPhotos(photos.value_or(PhotoList{}));
}

void PhotoStore::savePhotosMetadata()
{
    const QByteArray bytes = encodePhotoList(photos_);
    keepIfUnreadable(metadataPath_, [](const QByteArray& old) { return decodePhotoList(old).has_value(); });
    QString error;
    if (!writeFileAtomically(metadataPath_, bytes, &error))
        logLine(QStringLiteral("Error saving photos metadata: ") + error);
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
}

void PhotoStore::saveSettings()
{
    const AppSettings settings{targetAlbum_,         overlayOpacity_, useNativeResolution_,
                               hidePhotosInGallery_, std::nullopt,    defaultCameraPosition_};
    keepIfUnreadable(settingsPath_, [](const QByteArray& old) { return decodeAppSettings(old).has_value(); });
    QString error;
    if (!writeFileAtomically(settingsPath_, encodeAppSettings(settings), &error))
        logLine(QStringLiteral("Error saving settings: ") + error);
}

// --- adding, deleting, refreshing ---

void PhotoStore::savePhoto(const QImage& image, QObject* receiver, std::function<void(bool)> done,
                           std::optional<QDateTime> taken)
{
    const QString fileName = uuidText(QUuid::createUuid()) + QStringLiteral(".jpg");
    const QDateTime when = taken.value_or(QDateTime::currentDateTime());
    const Photo record{QUuid::createUuid(), referenceSecondsFrom(when), fileName};
    const QString path = QDir(photosDirectory_).filePath(fileName);
    QPointer<QObject> caller(receiver);

    runInBackground(
        TaskPriority::UserInitiated, this,
        [image, path, when] {
            const QByteArray jpeg = encodeJpeg(image, when);
            if (jpeg.isEmpty()) {
                logLine(QStringLiteral("Error: Failed to generate JPEG data from image"));
                return false;
            }
            QString error;
            if (!writeFileAtomically(path, jpeg, &error)) {
                logLine(QStringLiteral("Error saving image to disk: ") + error);
                return false;
            }
            logLine(QStringLiteral("Saved high-quality image locally: %1 bytes").arg(jpeg.size()));
            return true;
        },
        [this, record, image, when, caller, done](bool saved) {
            if (saved) {
                PhotoList photos = photos_;
                photos.push_back(record);
                setPhotos(std::move(photos));
                savePhotosMetadata();
                library_->requestAuthorization(
                    PhotoLibraryAccess::AddOnly,
                    [library = library_, store = QPointer<PhotoStore>(this), image, when,
                     albumName = targetAlbum_](PhotoLibraryAuthorization status) {
                        saveToPhotosAlbum(library, store, status, image, when, albumName);
                    });
            }
            if (caller)
                done(saved);
        });
}

void PhotoStore::deletePhoto(const Photo& photo)
{
    if (library_->asset(photo.filename)) {
        library_->performChanges(
            [identifier = photo.filename](PhotoLibraryChangeRequest& request) { request.deleteAssets({identifier}); },
            [](bool success, const QString& error) {
                if (!error.isEmpty())
                    logLine(QStringLiteral("Error deleting from Photos library: ") + error);
                else if (success)
                    logLine(QStringLiteral("Successfully deleted photo from Photos library"));
            });
    }

    if (isPlainFileName(photo.filename)) {
        QFile file(QDir(photosDirectory_).filePath(photo.filename));
        if (file.exists()) {
            if (file.remove())
                logLine(QStringLiteral("Successfully deleted local image file"));
            else
                logLine(QStringLiteral("Error deleting local image file: ") + file.errorString());
        }
    }

    PhotoList photos = photos_;
    std::erase_if(photos, [&](const Photo& p) { return p.id == photo.id; });
    setPhotos(std::move(photos));
    savePhotosMetadata();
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
            if (photos)
                setPhotos(std::move(*photos));
            else
                loadLocalMetadata();
        });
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
    return localFilePath(photo).has_value() || library_->asset(photo.filename).has_value();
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
        [library = library_, localPath = localFilePath(photo), filename = photo.filename] {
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
