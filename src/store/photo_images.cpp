/*
 * Resolves each diary photo either to a file in the storage folder or to an album photo, then
 * delivers its thumbnail, full image or aspect ratio asynchronously. Every load first tries
 * localFilePath, which needs a plain name and an existing file; isLocalFileName then keeps a
 * missing store-form name from being looked up among album paths, so such a photo gets a null
 * image. Decodes run on the reads_ pool, and answers reach the main thread through runInBackground
 * or postToMain. Thumbnails and aspect ratios are cached in memory by key. Album thumbnail loads
 * are recorded in pendingAlbumThumbnails_ so that cancelThumbnailRequest can flag them.
 */
#include "store/photo_images.h"

#include "platform/image_io.h"
#include "platform/thumbnail_disk_cache.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>

namespace dayloom {
namespace {

// A local file's ratio comes from its decoded pixel size, an album photo's from its recorded size,
// and a zero dimension gives none; for example, 4000x3000 gives 1.333.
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

PhotoImages::PhotoImages(QString photosDirectory, std::shared_ptr<AlbumFolders> albums, QObject* parent)
    : QObject(parent),
      photosDirectory_(std::move(photosDirectory)),
      albums_(std::move(albums)),
      thumbnailCache_(kThumbnailCacheCountLimit, kThumbnailCacheCostLimit)
{
    observeAppDeactivation();
}

PhotoImages::~PhotoImages() = default;

bool PhotoImages::isLocalFileName(const QString& filename) const
{
    if (!isPlainFileName(filename))
        return false;
    // A name of the form "<uuid>.jpg" counts as local even when its file is gone, so a deleted
    // store photo is never mistaken for an album path; chopped(4) drops the ".jpg".
    const bool storeForm = filename.endsWith(QLatin1String(".jpg")) && parseUuidText(filename.chopped(4)).has_value();
    return storeForm || QFileInfo::exists(QDir(photosDirectory_).filePath(filename));
}

std::optional<QString> PhotoImages::localFilePath(const Photo& photo) const
{
    if (!isPlainFileName(photo.filename))
        return std::nullopt;
    QString path = QDir(photosDirectory_).filePath(photo.filename);
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    return path;
}

bool PhotoImages::photoExists(const Photo& photo) const
{
    // A local name is never tried as an album path, even when its file is missing.
    if (isLocalFileName(photo.filename))
        return localFilePath(photo).has_value();
    return albums_->photo(photo.filename).has_value();
}

void PhotoImages::aspectRatio(const Photo& photo, QObject* receiver, std::function<void(double)> done)
{
    const QString key = photo.idText();
    // A cache hit answers synchronously, before aspectRatio returns; a miss answers later on the
    // main thread.
    if (const auto cached = aspectRatioCache_.constFind(key); cached != aspectRatioCache_.constEnd()) {
        done(*cached);
        return;
    }
    QPointer<QObject> caller(receiver);
    runInBackground(
        reads_, TaskPriority::Utility, this,
        [albums = albums_.get(), localPath = localFilePath(photo), local = isLocalFileName(photo.filename),
         filename = photo.filename]() -> std::optional<double> {
            // A local name whose file is missing gets no ratio instead of an album lookup.
            if (local && !localPath)
                return std::nullopt;
            return computeAspectRatio(*albums, localPath, filename);
        },
        [this, key, caller, done](std::optional<double> ratio) {
            // An unknown ratio becomes 1.0 (square) and is cached, so that photo id is not probed
            // again.
            const double value = ratio.value_or(1.0);
            // The ratio is cached even when the receiver is gone, so a later request is answered
            // at once.
            aspectRatioCache_.insert(key, value);
            if (caller)
                done(value);
        });
}

int PhotoImages::thumbnailPixelDimension(double targetSize, double scale)
{
    // The size is raised to at least 96, then capped at 400 per unit of scale: target 50 at scale
    // 2 gives 100, target 500 at scale 1 gives 400, and target 30 at scale 1 gives 96.
    return int(std::min(std::max(targetSize * scale, 96.0), 400.0 * scale));
}

QString PhotoImages::thumbnailCacheKey(const QUuid& photoID, int pixelDimension)
{
    return uuidText(photoID) + QLatin1Char('-') + QString::number(pixelDimension);
}

qint64 PhotoImages::thumbnailCacheCost(const QImage& image)
{
    // The cost counts 4 bytes per pixel, so 400x300 costs 480,000, which is weighed against
    // kThumbnailCacheCostLimit.
    return qint64(image.width()) * qint64(image.height()) * 4;
}

void PhotoImages::loadThumbnail(const Photo& photo, double targetSize, double scale, QObject* receiver,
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
        // A null image is not cached, so a failed decode is tried again on the next request.
        if (!image.isNull())
            thumbnailCache_.insert(key, image, thumbnailCacheCost(image));
        if (caller)
            done(image);
    };
    if (const std::optional<QString> path = localFilePath(photo)) {
        runInBackground(
            reads_, TaskPriority::UserInitiated, this,
            [path = *path, pixels, readers = &reads_] {
                // The disk cache entry is written by the readers too, behind the decodes: a
                // thread of its own would keep a malloc arena of its own, tens of megabytes.
                return downsampledImageWithDiskCache(path, std::max(pixels, 64), *readers);
            },
            store);
        return;
    }
    if (isLocalFileName(photo.filename)) {
        // A missing local file is answered with a null image through the event loop, so done runs
        // after loadThumbnail has returned.
        postToMain(this, [store] { store(QImage()); });
        return;
    }
    loadThumbnailFromAlbum(photo.filename, photo.idText(), pixels, store);
}

// An album photo's thumbnail, decoded on the readers. Until it is delivered it can be
// cancelled (a tile scrolled away): a cancelled load skips the read when it has not started and
// ends with none either way.
void PhotoImages::loadThumbnailFromAlbum(const QString& albumPath, const QString& photoIDText, int pixelDimension,
                                        std::function<void(QImage)> done)
{
    if (!albums_->photo(albumPath)) {
        postToMain(this, [done] { done(QImage()); });
        return;
    }
    // Each load takes a fresh number, so a finishing load can tell whether a newer load of the
    // same photo has replaced its pending entry; the cancelled flag is shared with the background
    // task.
    const AlbumThumbnailLoad load{++albumThumbnailLoads_, std::make_shared<std::atomic_bool>(false)};
    // Inserting replaces any earlier pending load of this photo; that earlier load is not
    // cancelled and still delivers.
    pendingAlbumThumbnails_.insert(photoIDText, load);
    runInBackground(
        reads_, TaskPriority::UserInitiated, this,
        [albums = albums_.get(), albumPath, pixelDimension, cancelled = load.cancelled] {
            // Cancellation is checked only before the read starts; a read already under way runs
            // to the end.
            return *cancelled ? QImage() : albums->readPhoto(albumPath, pixelDimension, DownsampleMode::ShortSideAtLeast);
        },
        [this, photoIDText, load, done](QImage image) {
            // A newer load of the same photo may have replaced this one's entry.
            if (const auto entry = pendingAlbumThumbnails_.constFind(photoIDText);
                entry != pendingAlbumThumbnails_.constEnd() && entry->number == load.number)
                pendingAlbumThumbnails_.erase(entry);
            // A load cancelled during its read still calls done, but with a null image, which
            // store does not cache.
            done(*load.cancelled ? QImage() : image);
        });
}

void PhotoImages::cancelThumbnailRequest(const QUuid& photoID)
{
    // Only album loads are recorded, so a local thumbnail cannot be cancelled here.
    const auto found = pendingAlbumThumbnails_.find(uuidText(photoID));
    if (found == pendingAlbumThumbnails_.end())
        return;
    *found->cancelled = true;
    // The shared flag stays set after the entry goes, so both the task and its delivery still see
    // it.
    pendingAlbumThumbnails_.erase(found);
}

void PhotoImages::loadFullImage(const Photo& photo, QObject* receiver, std::function<void(QImage)> done)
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

void PhotoImages::loadFullImageFromAlbum(const QString& albumPath, QObject* receiver, std::function<void(QImage)> done)
{
    if (!albums_->photo(albumPath)) {
        postToMain(QPointer<QObject>(receiver), [done] { done(QImage()); });
        return;
    }
    runInBackground(
        reads_, TaskPriority::UserInitiated, receiver,
        [albums = albums_.get(), albumPath] {
            // Empty data means the album photo could not be read, which gives a null image.
            const QByteArray data = albums->readPhotoData(albumPath);
            return data.isEmpty() ? QImage() : decodeImageData(data);
        },
        std::move(done));
}

void PhotoImages::clearThumbnailCache()
{
    thumbnailCache_.clear();
}

void PhotoImages::observeAppDeactivation()
{
    // Without a QGuiApplication there is no application state signal, so the thumbnail cache is
    // never freed automatically.
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!application)
        return;
    connect(application, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        // Any state other than active frees the thumbnails; the aspect ratios and the disk cache
        // stay.
        if (state != Qt::ApplicationActive)
            clearThumbnailCache();
    });
}

}  // namespace dayloom
