#pragma once

#include "platform/album_folders.h"
#include "platform/async.h"
#include "store/photo.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dayloom {

// Whether an album copy goes to the Trash or, once the person has agreed, is deleted for good.
enum class DeleteMode { ToTrash, Permanently };

// The diary's album folder (the store's target album): the photo list read from it, what tells
// that others changed it, the copy of every photo of the storage folder that goes into it, and
// the trashing of its photos.
//
// Main thread only; the album folders are read and written on pools of its own, and answers
// come on the main thread while this object and the receiver both live.
class AlbumMirror : public QObject {
    Q_OBJECT

public:
    explicit AlbumMirror(std::shared_ptr<AlbumFolders> albums, QObject* parent = nullptr);
    ~AlbumMirror() override;

    AlbumFolders& folders() const { return *albums_; }
    const std::shared_ptr<AlbumFolders>& sharedFolders() const { return albums_; }

    // The album photos are copied into and read from; its name follows the store's targetAlbum.
    QString albumName() const { return albumName_; }
    void setAlbumName(const QString& name) { albumName_ = name; }

    // Whether the diary lives in the album: the Pictures folder (made when missing) can be
    // written, so that the photos saved from now on go where the list comes from.
    bool isAvailable() const;

    // --- the album as a photo list ---
    // The album's photos, newest first, each with the id its album path always gives; none when
    // there is no such album.
    void fetch(QObject* receiver, std::function<void(std::optional<PhotoList>)> done);
    static QUuid albumPhotoID(const QString& albumPath);

    // --- what tells that others changed it ---
    QStringList foldersToWatch() const;
    // The entries of the watched folders: enough to tell whether another program added, removed
    // or renamed a photo there.
    QStringList snapshot() const;

    // --- copies ---
    // One photo's album copy: its bytes, or the file to read them from.
    struct Copy {
        QUuid recordID;
        QByteArray jpeg;
        QString path;
        // Made for a photo that had none, rather than for a save that waits for it.
        bool mending = false;
        // With `path`: the record's moment, which the copy's date tags must give back.
        QDateTime taken;
    };
    // Copies are made one at a time, in the order asked, so that the first one creates a missing
    // album and the others find it. A save's copy is made for a record written here, whose copy no
    // other process is making.
    void requestCopy(const Copy& copy);
    // Gives up the copies of these records that have not started: their photos were deleted.
    void dropWaitingCopies(const UuidSet& recordIDs);
    // A photo of the storage folder that the album may lack: its record and its file.
    struct StoredPhoto {
        Photo record;
        QString path;
    };
    // Whether the missing copies are due: after the first album load, and after a save's copy
    // shows that the album takes copies again. Taken once.
    bool takeMendingDue() { return std::exchange(mendingDue_, false); }
    // Asks for the copy of every stored photo without one in `album` (recognised by its date,
    // kept to the millisecond). A file of the last minutes that another process saved is left
    // alone: its copy may be on its way from that process.
    void mendMissingCopies(const PhotoList& album, const std::vector<StoredPhoto>& stored);

    // --- trashing ---
    void trash(const QString& albumPath, DeleteMode mode, QObject* receiver, std::function<void(AlbumError)> done);
    // Creates an album of exactly this name; `done(success)`.
    void createAlbum(const QString& name, QObject* receiver, std::function<void(bool)> done);

signals:
    // A copy was made: the album changed.
    void copyMade();
    // The copy of a save ended, whatever its outcome (after copyMade() when it was made).
    void saveCopyFinished();
    // Copies fail; said once until one is made again.
    void problemReported(const QString& message);

private:
    void startCopy();
    void copyEnded(const Copy& copy, const QString& error);

    std::shared_ptr<AlbumFolders> albums_;
    QString albumName_;
    std::deque<Copy> copyQueue_;
    // Photos whose copy is asked for, and records saved here (their copies no other process makes).
    UuidSet copiesInFlight_;
    UuidSet savedHere_;
    bool problemReported_ = false;
    bool mendingDue_ = true;
    // Last, so that they are waited for before what their work uses goes. Copies, trashing and
    // new albums, one at a time; a copy asked for is finished.
    WorkerPool writes_{1, QStringLiteral("Dayloom album writes"), WorkerPool::Queued::FinishedAtEnd};
    WorkerPool reads_{2, QStringLiteral("Dayloom album reads")};
};

}  // namespace dayloom
