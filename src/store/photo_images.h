#pragma once

#include "platform/album_folders.h"
#include "platform/async.h"
#include "store/photo.h"
#include "store/thumbnail_cache.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QString>
#include <QUuid>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace dayloom {

// The pictures of the diary's photos: thumbnails, full-size images and aspect ratios, from the
// storage folder's files or from the album folders, with the caches that spare decoding them
// again (the thumbnail cache in memory, freed whenever the application stops being active; the
// freedesktop thumbnail cache on disk; the aspect ratios).
//
// Main thread only; decoding runs on the readers of its own. Results are delivered on the main
// thread while this object and the receiver both live, except full images, which need only the
// receiver.
class PhotoImages : public QObject {
    Q_OBJECT

public:
    PhotoImages(QString photosDirectory, std::shared_ptr<AlbumFolders> albums, QObject* parent = nullptr);
    ~PhotoImages() override;

    // True when `filename` names a file of the storage folder: a plain file name that is there,
    // or that has the form the store gives its files. Such a name is never taken for an album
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
    // Blocks until the images asked for so far are decoded and their freedesktop thumbnail
    // cache entries written; the answers still arrive at the main thread's next turns. For
    // tests that must see a late answer land and benchmarks that read the cache back.
    void waitForImageReads() { reads_.waitForDone(); }

    static int thumbnailPixelDimension(double targetSize, double scale);
    static QString thumbnailCacheKey(const QUuid& photoID, int pixelDimension);
    static qint64 thumbnailCacheCost(const QImage& image);
    static constexpr int kThumbnailCacheCountLimit = 300;
    static constexpr qint64 kThumbnailCacheCostLimit = 125'829'120;

    // An album photo's thumbnail load that a tile may still cancel.
    struct AlbumThumbnailLoad {
        quint64 number = 0;
        std::shared_ptr<std::atomic_bool> cancelled;
    };
    // Observability for tests and the command line.
    const ThumbnailCache& thumbnailCache() const { return thumbnailCache_; }
    const QHash<QString, AlbumThumbnailLoad>& pendingAlbumThumbnails() const { return pendingAlbumThumbnails_; }
    const QHash<QString, double>& aspectRatioCache() const { return aspectRatioCache_; }

private:
    void loadThumbnailFromAlbum(const QString& albumPath, const QString& photoIDText, int pixelDimension,
                                std::function<void(QImage)> done);
    void loadFullImageFromAlbum(const QString& albumPath, QObject* receiver, std::function<void(QImage)> done);
    void observeAppDeactivation();

    QString photosDirectory_;
    std::shared_ptr<AlbumFolders> albums_;
    ThumbnailCache thumbnailCache_;
    QHash<QString, AlbumThumbnailLoad> pendingAlbumThumbnails_;
    quint64 albumThumbnailLoads_ = 0;
    QHash<QString, double> aspectRatioCache_;
    // Last, so that it is waited for before what its work uses goes.
    WorkerPool reads_{QThread::idealThreadCount(), QStringLiteral("Dayloom photo reads")};
};

}  // namespace dayloom
