#pragma once

#include "platform/album_folders.h"
#include "platform/async.h"

#include <QMutex>
#include <QString>

namespace dayloom {

// The album folders of a Linux desktop, in the user's Pictures folder. Any name Linux allows is
// listed: a backslash or a line break is part of a name. A name that is not UTF-8 stands in album
// paths (and as an album's name) as '.' and its bytes percent-encoded, which no listed name can
// be, since hidden files and folders are not listed; every other name stands for itself.
// Album paths that are absolute, contain "..", or resolve outside the Pictures folder name no
// photo. An album folder may be a link (a synced folder); its photos resolve inside where it
// leads, and links in it that lead elsewhere are not its photos. Trashing a photo moves its file
// to the desktop Trash (moveToDesktopTrash); where no Trash can take it, the file stays until a
// permanent deletion is asked for.
//
// Thread-safe. Photo reads write the freedesktop thumbnail cache on a pool of their own, which
// the object waits for when it goes.
class PicturesAlbumFolders : public AlbumFolders {
public:
    explicit PicturesAlbumFolders(QString picturesPath);
    ~PicturesAlbumFolders() override;

    QString picturesPath() const { return picturesPath_; }
    // The file of a photo, or empty when the album path names none. Its name may hold bytes that
    // are not UTF-8, in the form of decodeFileName(): it reaches the system through encodeFileName().
    QString filePathOf(const QString& albumPath) const;

    QString checkWritable() override;
    QStringList albumNames() const override;
    bool albumExists(const QString& album) const override;
    std::optional<std::vector<AlbumPhoto>> albumPhotos(const QString& album) const override;
    std::optional<AlbumPhoto> photo(const QString& albumPath) const override;
    AlbumError createAlbum(const QString& album) override;
    AlbumError addPhoto(const QString& album, const QByteArray& jpeg) override;
    AlbumError trash(const QString& albumPath) override;
    AlbumError deletePermanently(const QString& albumPath) override;
    QStringList foldersToWatch(const QString& album) const override;
    QByteArray readPhotoData(const QString& albumPath) const override;
    QImage readPhoto(const QString& albumPath, int pixels, DownsampleMode mode) const override;

private:
    QString picturesPath_;
    QMutex addMutex_;  // additions of this process pick their names one at a time
    // Thumbnail cache entries written after a read; last, so it is waited for first.
    mutable WorkerPool cacheWrites_{1, QStringLiteral("Dayloom thumbnail cache writes")};
};

}  // namespace dayloom
