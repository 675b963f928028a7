#pragma once

#include "platform/album_folders.h"

#include <QHash>
#include <QMutex>
#include <QWaitCondition>

#include <vector>

namespace dayloom::test {

// Album folders kept in memory, whose every answer a test can script: a Pictures folder that
// cannot be written, an addition that fails, a Trash that is missing, reads that wait.
class FakeAlbumFolders : public AlbumFolders {
public:
    struct Photo {
        QString name;  // its file name in the album
        std::optional<QDateTime> date;
        QImage image;
        QByteArray data;  // encoded bytes, when added as data
    };

    // --- scripting ---
    // What checkWritable() answers; empty (the default) when the Pictures folder can be written.
    void setWriteProblem(const QString& problem);
    void addAlbum(const QString& name);
    // Puts a photo into the album (made when missing; an empty name stands for the Pictures folder
    // itself) as another program would; returns its path.
    QString putPhoto(const QString& album, const Photo& photo);
    // The next addition, new album, trashing or deletion fails with this message.
    void failNextWrite(const QString& error);
    // Whether a Trash takes trashed photos; without one, trash() fails with
    // AlbumErrorKind::NoTrash and changes nothing.
    void setTrashAvailable(bool available);
    // While held, readPhoto() and readPhotoData() wait until releaseReads().
    void setHoldReads(bool hold);
    void releaseReads();

    // --- observations ---
    // Calls of addPhoto(), failed ones included.
    int photoAdditions() const;
    // Calls of anything that changes the folders (add, create, trash, delete), failed ones included.
    int writes() const;
    QStringList trashedPhotos() const;
    QStringList permanentlyDeletedPhotos() const;
    QStringList albumPhotoPaths(const QString& album) const;  // in the order they came
    QStringList albumsInOrderMade() const;
    std::optional<Photo> photoAt(const QString& albumPath) const;
    // Reads waiting for releaseReads().
    int heldReads() const;

    // --- AlbumFolders ---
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
    struct Album {
        QString name;
        QStringList photos;  // album paths
    };
    Album* albumNamed(const QString& name);
    const Album* albumNamed(const QString& name) const;
    QString insertPhoto(const QString& album, const Photo& photo);
    AlbumError takeFailure();
    void waitWhileHeld() const;
    AlbumError remove(const QString& albumPath, QStringList& into);

    mutable QMutex mutex_;
    mutable QWaitCondition readsReleased_;
    QString writeProblem_;
    std::vector<Album> albums_;
    QHash<QString, Photo> photos_;
    QString nextWriteError_;
    bool trashAvailable_ = true;
    bool holdReads_ = false;
    mutable int heldReads_ = 0;
    int nextPhoto_ = 1;
    int photoAdditions_ = 0;
    int writes_ = 0;
    QStringList trashed_;
    QStringList permanentlyDeleted_;
};

}  // namespace dayloom::test
