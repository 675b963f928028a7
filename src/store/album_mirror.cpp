#include "store/album_mirror.h"

#include "platform/exif.h"
#include "platform/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace dayloom {
namespace {

// The name space of the ids of album photos: the same album path always gives the same id, in
// every load and every process.
const QUuid kAlbumPhotoNamespace(QStringLiteral("{E0BC2BF9-74B8-49C3-B263-43065AA3F295}"));

// A photo's moment to the millisecond, the precision that its album copy's date tags keep.
qint64 millisecondOf(const Photo& photo) { return photo.dateTime().toMSecsSinceEpoch(); }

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
        photos.push_back(Photo{AlbumMirror::albumPhotoID(photo.albumPath), referenceSecondsFrom(date), photo.albumPath});
    }
    return photos;
}

// The bytes of a copy read from its photo's file, dated `taken`: the album's photos are paired
// with the records by their date tags, and a copy that gave back another moment (a file without
// them, or with a wall time and no offset, read in another time zone) would be taken for another
// photo and copied again at every start. A file that already gives back `taken` wherever it is
// read is copied as it is. Empty when the file cannot be read as a JPEG.
QByteArray copyOfFile(const QString& path, const QDateTime& taken)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (const std::optional<QDateTime> dated = exifDateTaken(bytes);
        dated && dated->timeSpec() != Qt::LocalTime && dated->toMSecsSinceEpoch() == taken.toMSecsSinceEpoch())
        return bytes;
    return withExifDateTaken(bytes, taken.toLocalTime());
}

// Makes one copy; empty when it is in the album, otherwise why not. Runs on the album writer.
QString makeCopy(AlbumFolders& albums, const AlbumMirror::Copy& copy, const QString& albumName)
{
    if (!albums.checkWritable().isEmpty()) {
        logLine(QStringLiteral("Photos library authorization denied"));
        return QStringLiteral("the Pictures folder cannot be written");
    }
    const QByteArray jpeg = copy.jpeg.isEmpty() ? copyOfFile(copy.path, copy.taken) : copy.jpeg;
    if (jpeg.isEmpty()) {
        // Never an empty file in the album, taken there for a photo.
        const QString message = QStringLiteral("The photo file \u201c%1\u201d could not be read").arg(QFileInfo(copy.path).fileName());
        logLine(QStringLiteral("Error saving to Photos library: ") + message);
        return message;
    }
    if (albums.albumExists(albumName))
        logLine(QStringLiteral("Added photo to existing album: ") + albumName);
    else
        logLine(QStringLiteral("Created new album and added photo: ") + albumName);
    const AlbumError error = albums.addPhoto(albumName, jpeg);
    if (error.failed()) {
        logLine(QStringLiteral("Error saving to Photos library: ") + error.message);
        return error.message;
    }
    logLine(QStringLiteral("Successfully saved photo to Photos library album: ") + albumName);
    return {};
}

}  // namespace

AlbumMirror::AlbumMirror(std::shared_ptr<AlbumFolders> albums, QObject* parent)
    : QObject(parent), albums_(std::move(albums))
{
}

AlbumMirror::~AlbumMirror() = default;

bool AlbumMirror::isAvailable() const { return albums_->checkWritable().isEmpty(); }

QUuid AlbumMirror::albumPhotoID(const QString& albumPath)
{
    return parseUuidText(albumPath).value_or(QUuid::createUuidV5(kAlbumPhotoNamespace, albumPath));
}

void AlbumMirror::fetch(QObject* receiver, std::function<void(std::optional<PhotoList>)> done)
{
    QPointer<QObject> caller(receiver);
    runInBackground(
        reads_, TaskPriority::UserInitiated, this,
        [albums = albums_.get(), name = albumName_] { return fetchAlbum(*albums, name); },
        [caller, done = std::move(done)](std::optional<PhotoList> photos) {
            if (caller)
                done(std::move(photos));
        });
}

QStringList AlbumMirror::foldersToWatch() const { return albums_->foldersToWatch(albumName_); }

QStringList AlbumMirror::snapshot() const
{
    QStringList snapshot;
    for (const QString& folder : foldersToWatch()) {
        snapshot << folder;
        snapshot << QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    }
    return snapshot;
}

void AlbumMirror::requestCopy(const Copy& copy)
{
    if (!copy.mending)
        savedHere_.insert(copy.recordID);
    copiesInFlight_.insert(copy.recordID);
    copyQueue_.push_back(copy);
    if (copyQueue_.size() == 1)
        startCopy();
}

void AlbumMirror::dropWaitingCopies(const UuidSet& recordIDs)
{
    // The first copy of the queue is being made.
    for (auto copy = copyQueue_.size() > 1 ? std::next(copyQueue_.begin()) : copyQueue_.end(); copy != copyQueue_.end();) {
        if (!recordIDs.contains(copy->recordID)) {
            ++copy;
            continue;
        }
        copiesInFlight_.erase(copy->recordID);
        if (!copy->mending)
            emit saveCopyFinished();
        copy = copyQueue_.erase(copy);
    }
}

void AlbumMirror::startCopy()
{
    const Copy copy = copyQueue_.front();
    runInBackground(
        writes_, TaskPriority::Utility, this,
        [albums = albums_.get(), copy, name = albumName_] { return makeCopy(*albums, copy, name); },
        [this, copy](const QString& error) { copyEnded(copy, error); });
}

void AlbumMirror::copyEnded(const Copy& copy, const QString& error)
{
    copiesInFlight_.erase(copy.recordID);
    copyQueue_.pop_front();
    if (!error.isEmpty()) {
        if (!std::exchange(problemReported_, true)) {
            // The album's own words start a sentence; here they continue one.
            const QString cause = error.left(1).toLower() + error.mid(1);
            emit problemReported(tr("Could not copy the photo to the album \u201c%1\u201d: %2. Dayloom keeps the photo and "
                                    "copies it there as soon as the album can be written again.")
                                     .arg(albumName_, cause));
        }
    } else {
        problemReported_ = false;
        // A new photo's copy made, the album takes copies: those still missing can follow.
        if (!copy.mending)
            mendingDue_ = true;
        emit copyMade();
    }
    if (!copy.mending)
        emit saveCopyFinished();
    if (!copyQueue_.empty())
        startCopy();
}

void AlbumMirror::mendMissingCopies(const PhotoList& album, const std::vector<StoredPhoto>& stored)
{
    const QDateTime settled = QDateTime::currentDateTime().addSecs(-120);
    // Copies counted by moment: two photos of one moment (a burst) need two copies.
    QHash<qint64, int> albumMoments;
    for (const Photo& photo : album)
        ++albumMoments[millisecondOf(photo)];
    for (const StoredPhoto& photo : stored) {
        if (copiesInFlight_.contains(photo.record.id))
            continue;
        if (int& copies = albumMoments[millisecondOf(photo.record)]; copies > 0) {
            --copies;
            continue;
        }
        if (!savedHere_.contains(photo.record.id) && QFileInfo(photo.path).lastModified() > settled)
            continue;
        logLine(QStringLiteral("Copying photo missing from the album: ") + photo.record.filename);
        requestCopy(Copy{photo.record.id, {}, photo.path, true, photo.record.dateTime()});
    }
}

void AlbumMirror::trash(const QString& albumPath, DeleteMode mode, QObject* receiver, std::function<void(AlbumError)> done)
{
    QPointer<QObject> caller(receiver);
    runInBackground(
        writes_, TaskPriority::UserInitiated, this,
        [albums = albums_.get(), albumPath, mode] {
            const AlbumError error =
                mode == DeleteMode::Permanently ? albums->deletePermanently(albumPath) : albums->trash(albumPath);
            if (error.failed())
                logLine(QStringLiteral("Error deleting from Photos library: ") + error.message);
            else
                logLine(QStringLiteral("Successfully deleted photo from Photos library"));
            return error;
        },
        [caller, done = std::move(done)](const AlbumError& error) {
            if (caller)
                done(error);
        });
}

void AlbumMirror::createAlbum(const QString& name, QObject* receiver, std::function<void(bool)> done)
{
    if (!isAvailable()) {
        postToMain(QPointer<QObject>(receiver), [done] { done(false); });
        return;
    }
    runInBackground(
        writes_, TaskPriority::UserInitiated, receiver,
        [albums = albums_.get(), name] { return !albums->createAlbum(name).failed(); }, std::move(done));
}

}  // namespace dayloom
