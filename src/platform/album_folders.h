#pragma once

#include "platform/image_io.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace dayloom {

// One photo of an album folder.
struct AlbumPhoto {
    // Where it is, relative to the Pictures folder with '/' separators
    // ("Dayloom/Dayloom 2026-12-15 08.30.12.jpg"). Stable for as long as the file keeps its name;
    // a photo's id is made of it.
    QString albumPath;
    // When it was taken; none when nothing tells.
    std::optional<QDateTime> date;
    // As displayed (orientation applied); empty when unknown or not asked for.
    QSize pixelSize;
};

enum class AlbumErrorKind {
    None,
    Other,    // the message says what went wrong
    NoTrash,  // no Trash can take the photo's file and nothing of it was deleted;
              // deletePermanently() would remove it for good
};

// Why a change to an album folder failed: a message for people and logs, and a kind for callers
// that answer some failures differently.
struct AlbumError {
    AlbumErrorKind kind = AlbumErrorKind::None;
    QString message;

    AlbumError() = default;
    AlbumError(AlbumErrorKind kind, QString message) : kind(kind), message(std::move(message)) {}
    // A failure told by its message alone; no failure when the message is empty.
    explicit AlbumError(QString message)
        : kind(message.isEmpty() ? AlbumErrorKind::None : AlbumErrorKind::Other), message(std::move(message))
    {
    }

    bool failed() const { return kind != AlbumErrorKind::None; }
};

// The album folders of the user's Pictures folder: where photo managers and file managers find
// photos on Linux. An album is a direct, non-hidden sub-folder, named by its folder name; its
// photos are the image and video files in it.
//
// Every operation is synchronous and thread-safe, and may block on the disk: callers run all but
// the cheapest (checkWritable(), foldersToWatch()) on worker threads of their own.
class AlbumFolders {
public:
    virtual ~AlbumFolders() = default;

    // Empty when photos can be added: the Pictures folder, made when it is missing, is a folder
    // this user can read and write. Otherwise why not, in words for people.
    virtual QString checkWritable() = 0;

    // --- list ---
    // The albums' names, ascending.
    virtual QStringList albumNames() const = 0;
    virtual bool albumExists(const QString& album) const = 0;
    // The album's photos, newest first (no pixel sizes); none when there is no such album.
    virtual std::optional<std::vector<AlbumPhoto>> albumPhotos(const QString& album) const = 0;
    // One photo with its pixel size; none when `albumPath` names no photo.
    virtual std::optional<AlbumPhoto> photo(const QString& albumPath) const = 0;

    // --- add ---
    // Makes the album's folder; an album that exists already is no failure.
    virtual AlbumError createAlbum(const QString& album) = 0;
    // Copies a JPEG into the album, making its folder when missing, under a new name made of the
    // photo's EXIF date; never replaces a file. Nothing is left behind when it fails.
    virtual AlbumError addPhoto(const QString& album, const QByteArray& jpeg) = 0;

    // --- trash ---
    // Moves the photo's file to the desktop Trash; where no Trash can take it, fails with
    // AlbumErrorKind::NoTrash and the file stays.
    virtual AlbumError trash(const QString& albumPath) = 0;
    // Deletes the photo's file for good: only once the person has agreed to lose it.
    virtual AlbumError deletePermanently(const QString& albumPath) = 0;

    // --- watch ---
    // The folders whose entries change when the album appears, goes, or gains or loses photos;
    // their owner watches them (see OutsideChangeWatcher), since other programs change them too.
    virtual QStringList foldersToWatch(const QString& album) const = 0;

    // --- read ---
    // The photo's encoded bytes; empty when there are none.
    virtual QByteArray readPhotoData(const QString& albumPath) const = 0;
    // The photo decoded down-sampled to `pixels` by `mode`, orientation applied; null when it
    // cannot be read.
    virtual QImage readPhoto(const QString& albumPath, int pixels, DownsampleMode mode) const = 0;
};

}  // namespace dayloom
