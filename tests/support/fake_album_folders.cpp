/*
 * Keeps album folders in memory for tests: scripting calls set up albums, photos and failures, and
 * the AlbumFolders overrides answer from that same state. One mutex guards every field, and the
 * private helpers albumNamed, insertPhoto, takeFailure and remove expect the caller to hold it
 * already. Photos live in a hash keyed by album path, while each album keeps its own list of those
 * paths in arrival order, so the two must always change together. Each write counts itself before
 * taking the one-shot scripted failure, and reads can park in waitWhileHeld until a test releases
 * them.
 */
#include "support/fake_album_folders.h"

#include "platform/exif.h"
#include "platform/image_io.h"

#include <algorithm>

namespace dayloom::test {

void FakeAlbumFolders::setWriteProblem(const QString& problem)
{
    QMutexLocker lock(&mutex_);
    writeProblem_ = problem;
}

void FakeAlbumFolders::addAlbum(const QString& name)
{
    QMutexLocker lock(&mutex_);
    // Adding a name that already exists does nothing, so each album appears once in albums_ and
    // keeps its place in creation order.
    if (!albumNamed(name))
        albums_.push_back(Album{name, {}});
}

QString FakeAlbumFolders::putPhoto(const QString& album, const Photo& photo)
{
    QMutexLocker lock(&mutex_);
    return insertPhoto(album, photo);
}

void FakeAlbumFolders::failNextWrite(const QString& error)
{
    QMutexLocker lock(&mutex_);
    nextWriteError_ = error;
}

void FakeAlbumFolders::setTrashAvailable(bool available)
{
    QMutexLocker lock(&mutex_);
    trashAvailable_ = available;
}

void FakeAlbumFolders::setHoldReads(bool hold)
{
    QMutexLocker lock(&mutex_);
    // Clearing the hold wakes every read blocked in waitWhileHeld, and each one re-checks the
    // flag. Setting it to true only affects reads that start afterwards.
    holdReads_ = hold;
    if (!hold)
        readsReleased_.wakeAll();
}

void FakeAlbumFolders::releaseReads() { setHoldReads(false); }

int FakeAlbumFolders::photoAdditions() const
{
    QMutexLocker lock(&mutex_);
    return photoAdditions_;
}

int FakeAlbumFolders::writes() const
{
    QMutexLocker lock(&mutex_);
    return writes_;
}

QStringList FakeAlbumFolders::trashedPhotos() const
{
    QMutexLocker lock(&mutex_);
    return trashed_;
}

QStringList FakeAlbumFolders::permanentlyDeletedPhotos() const
{
    QMutexLocker lock(&mutex_);
    return permanentlyDeleted_;
}

QStringList FakeAlbumFolders::albumPhotoPaths(const QString& album) const
{
    QMutexLocker lock(&mutex_);
    const Album* found = albumNamed(album);
    return found ? found->photos : QStringList();
}

QStringList FakeAlbumFolders::albumsInOrderMade() const
{
    QMutexLocker lock(&mutex_);
    QStringList names;
    for (const Album& album : albums_)
        names << album.name;
    return names;
}

std::optional<FakeAlbumFolders::Photo> FakeAlbumFolders::photoAt(const QString& albumPath) const
{
    QMutexLocker lock(&mutex_);
    const auto found = photos_.constFind(albumPath);
    if (found == photos_.constEnd())
        return std::nullopt;
    return *found;
}

int FakeAlbumFolders::heldReads() const
{
    QMutexLocker lock(&mutex_);
    return heldReads_;
}

QString FakeAlbumFolders::checkWritable()
{
    QMutexLocker lock(&mutex_);
    return writeProblem_;
}

QStringList FakeAlbumFolders::albumNames() const
{
    // Copies the creation-order list under the lock and sorts the copy. QStringList::sort compares
    // case-sensitively by default, so "Zoo" sorts before "apple".
    QStringList names = albumsInOrderMade();
    names.sort();
    return names;
}

bool FakeAlbumFolders::albumExists(const QString& album) const
{
    QMutexLocker lock(&mutex_);
    return albumNamed(album) != nullptr;
}

std::optional<std::vector<AlbumPhoto>> FakeAlbumFolders::albumPhotos(const QString& name) const
{
    QMutexLocker lock(&mutex_);
    const Album* album = albumNamed(name);
    if (!album)
        return std::nullopt;
    std::vector<AlbumPhoto> result;
    for (const QString& path : album->photos)
        result.push_back(AlbumPhoto{path, photos_[path].date, {}});
    // Newest first; photos without a date last.
    std::stable_sort(result.begin(), result.end(), [](const AlbumPhoto& a, const AlbumPhoto& b) {
        // stable_sort keeps arrival order among photos with equal dates, including all the undated
        // ones.
        return a.date.value_or(QDateTime()) > b.date.value_or(QDateTime());
    });
    return result;
}

std::optional<AlbumPhoto> FakeAlbumFolders::photo(const QString& albumPath) const
{
    QMutexLocker lock(&mutex_);
    const auto found = photos_.constFind(albumPath);
    if (found == photos_.constEnd())
        return std::nullopt;
    // Unlike albumPhotos, this lookup fills in the image size.
    return AlbumPhoto{albumPath, found->date, found->image.size()};
}

AlbumError FakeAlbumFolders::createAlbum(const QString& album)
{
    QMutexLocker lock(&mutex_);
    // The write is counted before the scripted failure is taken, so writes() includes failed
    // calls. takeFailure empties the message, so only this one call fails.
    ++writes_;
    if (AlbumError error = takeFailure(); error.failed())
        return error;
    if (!albumNamed(album))
        albums_.push_back(Album{album, {}});
    return {};
}

AlbumError FakeAlbumFolders::addPhoto(const QString& album, const QByteArray& jpeg)
{
    QMutexLocker lock(&mutex_);
    ++writes_;
    ++photoAdditions_;
    if (AlbumError error = takeFailure(); error.failed())
        return error;
    // The counter advances only on a successful addition and never goes back, so names such as
    // photo-1.jpg and photo-2.jpg never repeat, even after deletions. A JPEG without an EXIF date
    // gets the current time, and the raw bytes are kept for readPhotoData.
    insertPhoto(album, Photo{QStringLiteral("photo-%1.jpg").arg(nextPhoto_++),
                             exifDateTaken(jpeg).value_or(QDateTime::currentDateTime()), decodeImageData(jpeg), jpeg});
    return {};
}

AlbumError FakeAlbumFolders::trash(const QString& albumPath)
{
    QMutexLocker lock(&mutex_);
    ++writes_;
    if (AlbumError error = takeFailure(); error.failed())
        return error;
    // The NoTrash answer applies only to a photo that exists. A missing path still gets the "No
    // photo at" error from remove.
    if (!trashAvailable_ && photos_.contains(albumPath))
        return AlbumError(AlbumErrorKind::NoTrash, QStringLiteral("No Trash can take ") + albumPath);
    return remove(albumPath, trashed_);
}

AlbumError FakeAlbumFolders::deletePermanently(const QString& albumPath)
{
    QMutexLocker lock(&mutex_);
    ++writes_;
    if (AlbumError error = takeFailure(); error.failed())
        return error;
    return remove(albumPath, permanentlyDeleted_);
}

QStringList FakeAlbumFolders::foldersToWatch(const QString&) const
{
    // Nothing on disk changes behind the store's back.
    return {};
}

QByteArray FakeAlbumFolders::readPhotoData(const QString& albumPath) const
{
    // The wait happens before this method takes the lock, because waitWhileHeld locks the same
    // non-recursive mutex itself.
    waitWhileHeld();
    QMutexLocker lock(&mutex_);
    const Photo photo = photos_.value(albumPath);
    // Bytes stored at addition are returned unchanged. A photo put with only an image is encoded
    // on demand, and an unknown path gives the empty data of a default Photo.
    if (!photo.data.isEmpty() || photo.image.isNull())
        return photo.data;
    return encodeJpeg(photo.image, photo.date.value_or(QDateTime::currentDateTime()));
}

QImage FakeAlbumFolders::readPhoto(const QString& albumPath, int pixels, DownsampleMode mode) const
{
    waitWhileHeld();
    QMutexLocker lock(&mutex_);
    const QImage image = photos_.value(albumPath).image;
    if (image.isNull())
        return {};
    // ShortSideAtLeast expands the image so both sides reach pixels: 400x200 asked for 100 becomes
    // 200x100. The other mode fits the image inside the square and gives 100x50.
    return image.scaled(pixels, pixels,
                        mode == DownsampleMode::ShortSideAtLeast ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio,
                        Qt::SmoothTransformation);
}

FakeAlbumFolders::Album* FakeAlbumFolders::albumNamed(const QString& name)
{
    // The result points into albums_, so a later push_back can invalidate it; callers must not
    // keep it across an insertion.
    const auto found = std::find_if(albums_.begin(), albums_.end(), [&](const Album& a) { return a.name == name; });
    return found == albums_.end() ? nullptr : &*found;
}

const FakeAlbumFolders::Album* FakeAlbumFolders::albumNamed(const QString& name) const
{
    // The const overload reuses the non-const search and writes nothing through the result.
    return const_cast<FakeAlbumFolders*>(this)->albumNamed(name);
}

QString FakeAlbumFolders::insertPhoto(const QString& album, const Photo& photo)
{
    // The Pictures folder itself, which is no album.
    if (album.isEmpty()) {
        photos_.insert(photo.name, photo);
        return photo.name;
    }
    if (!albumNamed(album))
        albums_.push_back(Album{album, {}});
    const QString path = album + QLatin1Char('/') + photo.name;
    photos_.insert(path, photo);
    // The album is looked up again instead of reusing the first result, because push_back may have
    // moved every album.
    albumNamed(album)->photos << path;
    return path;
}

AlbumError FakeAlbumFolders::takeFailure()
{
    // std::exchange hands over the scripted message and leaves the field empty, so a scripted
    // failure is used once.
    return AlbumError(std::exchange(nextWriteError_, QString()));
}

void FakeAlbumFolders::waitWhileHeld() const
{
    QMutexLocker lock(&mutex_);
    if (!holdReads_)
        return;
    // heldReads_ lets a test see that a read is parked. The loop re-checks the flag after each
    // wakeup, and wait releases the mutex while it blocks.
    ++heldReads_;
    while (holdReads_)
        readsReleased_.wait(&mutex_);
    --heldReads_;
}

AlbumError FakeAlbumFolders::remove(const QString& albumPath, QStringList& into)
{
    // The hash removal decides the missing-path error. On success the path is recorded in the
    // given list and dropped from every album.
    if (!photos_.remove(albumPath))
        return AlbumError(QStringLiteral("No photo at ") + albumPath);
    into << albumPath;
    for (Album& album : albums_)
        album.photos.removeAll(albumPath);
    return {};
}

}  // namespace dayloom::test
