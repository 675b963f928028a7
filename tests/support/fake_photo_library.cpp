/*
 * Keeps a photo library in memory for tests and, like a platform library, answers on QThreadPool
 * worker threads. Each queued task captures shared_from_this, so the library outlives its pending
 * work; that is why it must be owned by a shared_ptr. Change blocks run against RecordingRequest,
 * which only records operations and hands out placeholders. performChanges then checks the
 * scripted failure and the Trash rule, and only when both pass does it apply every operation under
 * the mutex, so a rejected block changes nothing. Image requests wait in a pending table until a
 * worker, a release or a cancellation answers them, and whichever comes first wins.
 */
#include "support/fake_photo_library.h"

#include "platform/exif.h"
#include "platform/image_io.h"

#include <QThreadPool>

#include <algorithm>

namespace dayloom::test {
namespace {

// Records each call of a change block in order without touching the library, so the whole block
// can be rejected before any of it is applied.
class RecordingRequest : public PhotoLibraryChangeRequest {
public:
    struct Operation {
        enum Kind { CreateImage, CreateVideo, AddToAlbum, CreateAlbum, Delete, DeletePermanently } kind;
        // Holds a placeholder for creations, the album title for AddToAlbum and CreateAlbum, and
        // nothing for deletions.
        QString placeholderOrTitle;
        // Holds the image bytes for CreateImage. For CreateVideo it holds the file path as UTF-8,
        // not the file's contents.
        QByteArray data;
        QStringList identifiers;
        QString albumIdentifier;
    };

    QString createAssetFromImageData(const QByteArray& jpeg) override
    {
        // Placeholders are numbered by operation index, so they are unique within one request
        // only. For example, an album addition between two images gives placeholder-0 and
        // placeholder-2.
        const QString placeholder = QStringLiteral("placeholder-%1").arg(operations.size());
        operations.push_back({Operation::CreateImage, placeholder, jpeg, {}, {}});
        return placeholder;
    }
    QString createAssetFromVideo(const QString& filePath) override
    {
        const QString placeholder = QStringLiteral("placeholder-%1").arg(operations.size());
        operations.push_back({Operation::CreateVideo, placeholder, filePath.toUtf8(), {}, {}});
        return placeholder;
    }
    void addAssets(const PhotoAlbum& album, const QStringList& assets) override
    {
        operations.push_back({Operation::AddToAlbum, album.title, {}, assets, album.identifier});
    }
    void createAlbum(const QString& title, const QStringList& assets) override
    {
        operations.push_back({Operation::CreateAlbum, title, {}, assets, {}});
    }
    void deleteAssets(const QStringList& identifiers) override
    {
        operations.push_back({Operation::Delete, {}, {}, identifiers, {}});
    }
    void deleteAssetsPermanently(const QStringList& identifiers) override
    {
        operations.push_back({Operation::DeletePermanently, {}, {}, identifiers, {}});
    }

    std::vector<Operation> operations;
};

}  // namespace

void FakePhotoLibrary::setStatus(PhotoLibraryAuthorization status)
{
    QMutexLocker lock(&mutex_);
    status_ = status;
}

void FakePhotoLibrary::setRequestAnswer(PhotoLibraryAuthorization answer)
{
    QMutexLocker lock(&mutex_);
    requestAnswer_ = answer;
}

QString FakePhotoLibrary::addAlbum(const QString& title)
{
    QMutexLocker lock(&mutex_);
    // Albums made by performChanges draw from this same counter, so scripted and created album
    // identifiers never collide.
    const QString identifier = QStringLiteral("album-%1").arg(nextIdentifier_++);
    albums_.push_back(Album{identifier, title, {}});
    return identifier;
}

void FakePhotoLibrary::addAsset(const QString& albumIdentifier, const Asset& asset)
{
    QMutexLocker lock(&mutex_);
    // The asset is stored even when no album has that identifier. An existing identifier is
    // replaced, and any matching album gets it appended again, so it can appear twice.
    assets_.insert(asset.identifier, asset);
    for (Album& album : albums_) {
        if (album.identifier == albumIdentifier)
            album.assets << asset.identifier;
    }
}

void FakePhotoLibrary::failNextChange(const QString& error)
{
    QMutexLocker lock(&mutex_);
    nextChangeError_ = error;
}

void FakePhotoLibrary::setTrashAvailable(bool available)
{
    QMutexLocker lock(&mutex_);
    trashAvailable_ = available;
}

void FakePhotoLibrary::setHoldImageRequests(bool hold)
{
    QMutexLocker lock(&mutex_);
    holdImages_ = hold;
}

void FakePhotoLibrary::releaseImageRequests()
{
    // The ids are copied under the lock and answered after the lock is released, because
    // answerImage locks the mutex itself. Handlers run on the caller's thread, and a request
    // cancelled in the meantime is skipped.
    QList<ImageRequestID> ids;
    {
        QMutexLocker lock(&mutex_);
        holdImages_ = false;
        ids = pendingImages_.keys();
    }
    for (ImageRequestID id : ids)
        answerImage(id, false);
}

QStringList FakePhotoLibrary::permanentlyDeletedAssets() const
{
    QMutexLocker lock(&mutex_);
    return permanentlyDeleted_;
}

int FakePhotoLibrary::authorizationRequests() const
{
    QMutexLocker lock(&mutex_);
    return authorizationRequests_;
}

int FakePhotoLibrary::changeBlocks() const
{
    QMutexLocker lock(&mutex_);
    return changeBlocks_;
}

QStringList FakePhotoLibrary::deletedAssets() const
{
    QMutexLocker lock(&mutex_);
    return deleted_;
}

QStringList FakePhotoLibrary::albumAssetIdentifiers(const QString& albumIdentifier) const
{
    QMutexLocker lock(&mutex_);
    for (const Album& album : albums_) {
        if (album.identifier == albumIdentifier)
            return album.assets;
    }
    return {};
}

QStringList FakePhotoLibrary::albumTitles() const
{
    QMutexLocker lock(&mutex_);
    QStringList titles;
    for (const Album& album : albums_)
        titles << album.title;
    return titles;
}

std::optional<FakePhotoLibrary::Asset> FakePhotoLibrary::assetNamed(const QString& identifier) const
{
    QMutexLocker lock(&mutex_);
    if (!assets_.contains(identifier))
        return std::nullopt;
    return assets_.value(identifier);
}

int FakePhotoLibrary::pendingImageRequests() const
{
    QMutexLocker lock(&mutex_);
    return int(pendingImages_.size());
}

PhotoLibraryAuthorization FakePhotoLibrary::authorizationStatus(PhotoLibraryAccess) const
{
    QMutexLocker lock(&mutex_);
    return status_;
}

void FakePhotoLibrary::requestAuthorization(PhotoLibraryAccess, std::function<void(PhotoLibraryAuthorization)> answer)
{
    {
        QMutexLocker lock(&mutex_);
        ++authorizationRequests_;
    }
    // Only the request count happens on the calling thread. The answer always comes from a pool
    // thread, never inline.
    QThreadPool::globalInstance()->start([self = shared_from_this(), answer] {
        PhotoLibraryAuthorization status;
        {
            QMutexLocker lock(&self->mutex_);
            // A real library remembers the user's answer once it has been given.
            if (self->status_ == PhotoLibraryAuthorization::NotDetermined)
                self->status_ = self->requestAnswer_;
            // A status that is already settled comes back unchanged: Denied stays Denied, whatever
            // requestAnswer_ holds.
            status = self->status_;
        }
        answer(status);
    });
}

std::optional<PhotoAlbum> FakePhotoLibrary::findAlbum(const QString& title) const
{
    QMutexLocker lock(&mutex_);
    for (const Album& album : albums_) {
        if (album.title == title)
            return PhotoAlbum{album.identifier, album.title};
    }
    return std::nullopt;
}

std::vector<PhotoAlbum> FakePhotoLibrary::albums() const
{
    QMutexLocker lock(&mutex_);
    std::vector<PhotoAlbum> result;
    for (const Album& album : albums_)
        result.push_back(PhotoAlbum{album.identifier, album.title});
    // Sorts with QString's case-sensitive comparison and keeps creation order among albums that
    // share a title. findAlbum instead returns the first match in creation order.
    std::stable_sort(result.begin(), result.end(), [](const PhotoAlbum& a, const PhotoAlbum& b) { return a.title < b.title; });
    return result;
}

std::vector<PhotoAsset> FakePhotoLibrary::albumAssets(const PhotoAlbum& wanted) const
{
    QMutexLocker lock(&mutex_);
    std::vector<PhotoAsset> result;
    for (const Album& album : albums_) {
        if (album.identifier != wanted.identifier)
            continue;
        for (const QString& identifier : album.assets) {
            // An album can hold an identifier that has no stored asset, for example one added to
            // an album unresolved. operator[] then gives a default Asset with zero width and
            // height.
            const Asset& asset = assets_[identifier];
            result.push_back(PhotoAsset{identifier, asset.creationDate, asset.image.width(), asset.image.height()});
        }
    }
    // Newest first; assets without a date last.
    std::stable_sort(result.begin(), result.end(), [](const PhotoAsset& a, const PhotoAsset& b) {
        return a.creationDate.value_or(QDateTime()) > b.creationDate.value_or(QDateTime());
    });
    return result;
}

std::optional<PhotoAsset> FakePhotoLibrary::asset(const QString& localIdentifier) const
{
    QMutexLocker lock(&mutex_);
    const auto found = assets_.constFind(localIdentifier);
    if (found == assets_.constEnd())
        return std::nullopt;
    return PhotoAsset{found->identifier, found->creationDate, found->image.width(), found->image.height()};
}

void FakePhotoLibrary::performChanges(ChangeBlock block, ChangeCompletion completion)
{
    QThreadPool::globalInstance()->start([self = shared_from_this(), block, completion] {
        RecordingRequest request;
        // The block runs without the mutex held, so read calls made from inside it do not
        // deadlock.
        block(request);
        PhotoLibraryError error;
        {
            QMutexLocker lock(&self->mutex_);
            // The block is counted whether or not it then fails.
            ++self->changeBlocks_;
            error = PhotoLibraryError(std::exchange(self->nextChangeError_, QString()));
            // This check runs only when no scripted failure was taken. It looks only at
            // non-permanent deletions with at least one identifier, and the first one found names
            // the error.
            if (error.kind == PhotoLibraryErrorKind::None && !self->trashAvailable_) {
                for (const auto& op : request.operations) {
                    if (op.kind == RecordingRequest::Operation::Delete && !op.identifiers.isEmpty()) {
                        error = PhotoLibraryError(PhotoLibraryErrorKind::NoTrash,
                                                  QStringLiteral("No Trash can take ") + op.identifiers.first());
                        break;
                    }
                }
            }
            if (error.kind == PhotoLibraryErrorKind::None) {
                // Identifiers that are not placeholders pass through resolve unchanged, so
                // existing assets can be added by their own identifier.
                QHash<QString, QString> identifierOf;  // placeholder -> new identifier
                auto resolve = [&](const QStringList& ids) {
                    QStringList resolved;
                    for (const QString& id : ids)
                        resolved << identifierOf.value(id, id);
                    return resolved;
                };
                for (const auto& op : request.operations) {
                    switch (op.kind) {
                    case RecordingRequest::Operation::CreateImage:
                    case RecordingRequest::Operation::CreateVideo: {
                        // With the counter at 3, for example, the asset becomes asset-3/L0/001,
                        // and albums created later in the block take the following numbers.
                        const QString identifier = QStringLiteral("asset-%1/L0/001").arg(self->nextIdentifier_++);
                        identifierOf.insert(op.placeholderOrTitle, identifier);
                        // A video keeps the current time, a null image and its path as data. An
                        // image takes its EXIF date when it has one and decodes its bytes.
                        Asset asset{identifier, QDateTime::currentDateTime(), {}, op.data};
                        if (op.kind == RecordingRequest::Operation::CreateImage) {
                            asset.creationDate = exifDateTaken(op.data).value_or(QDateTime::currentDateTime());
                            asset.image = decodeImageData(op.data);
                        }
                        self->assets_.insert(identifier, asset);
                        break;
                    }
                    case RecordingRequest::Operation::AddToAlbum:
                        for (Album& album : self->albums_) {
                            // An unknown album identifier is ignored without error, and only the
                            // first album with that identifier receives the assets.
                            if (album.identifier == op.albumIdentifier) {
                                album.assets << resolve(op.identifiers);
                                break;
                            }
                        }
                        break;
                    case RecordingRequest::Operation::CreateAlbum:
                        // Order matters here: an album can only resolve placeholders of creations
                        // recorded before it in the same block.
                        self->albums_.push_back(Album{QStringLiteral("album-%1").arg(self->nextIdentifier_++),
                                                      op.placeholderOrTitle, resolve(op.identifiers)});
                        break;
                    case RecordingRequest::Operation::Delete:
                    case RecordingRequest::Operation::DeletePermanently:
                        for (const QString& identifier : op.identifiers) {
                            // Each identifier is recorded as deleted even if no asset had it, and
                            // it is removed from every album.
                            self->assets_.remove(identifier);
                            (op.kind == RecordingRequest::Operation::Delete ? self->deleted_ : self->permanentlyDeleted_)
                                << identifier;
                            for (Album& album : self->albums_)
                                album.assets.removeAll(identifier);
                        }
                        break;
                    }
                }
            }
        }
        // The completion runs on the worker thread after the lock is released.
        completion(error.kind == PhotoLibraryErrorKind::None, error);
    });
}

QImage FakePhotoLibrary::imageOf(const QString& identifier, int targetPixels) const
{
    // answerImage calls this with the mutex held; the method takes no lock of its own.
    const Asset asset = assets_.value(identifier);
    if (asset.image.isNull())
        return {};
    // Aspect-fill of a square: the short side covers the target.
    return asset.image.scaled(targetPixels, targetPixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

PhotoLibrary::ImageRequestID FakePhotoLibrary::requestImage(const QString& localIdentifier, int targetPixels,
                                                            ImageHandler handler)
{
    ImageRequestID id;
    bool hold;
    {
        QMutexLocker lock(&mutex_);
        id = nextRequestID_++;
        // The request is recorded before any task is queued, so a cancellation that arrives at
        // once still finds it.
        pendingImages_.insert(id, PendingImage{localIdentifier, targetPixels, std::move(handler)});
        hold = holdImages_;
    }
    // A held request stays pending until releaseImageRequests or cancelImageRequest answers it.
    // Setting the hold later does not stop tasks that are already queued.
    if (!hold) {
        QThreadPool::globalInstance()->start([self = shared_from_this(), id] { self->answerImage(id, false); });
    }
    return id;
}

void FakePhotoLibrary::cancelImageRequest(ImageRequestID requestID)
{
    // Cancelling uses the same path with cancelled set, so the handler runs on the caller's thread
    // with a null image. An id that was already answered, or is unknown, does nothing.
    answerImage(requestID, true);
}

void FakePhotoLibrary::answerImage(ImageRequestID id, bool cancelled)
{
    PendingImage pending;
    QImage image;
    {
        QMutexLocker lock(&mutex_);
        // Taking the entry under the lock means each handler runs at most once, whichever of
        // worker, release or cancellation comes first.
        if (!pendingImages_.contains(id))
            return;
        pending = pendingImages_.take(id);
        if (!cancelled)
            image = imageOf(pending.identifier, pending.targetPixels);
    }
    // The handler runs outside the lock, so it can call back into the library.
    pending.handler(image, cancelled);
}

void FakePhotoLibrary::requestImageData(const QString& localIdentifier, std::function<void(const QByteArray&)> handler)
{
    QThreadPool::globalInstance()->start([self = shared_from_this(), localIdentifier, handler] {
        QByteArray data;
        {
            QMutexLocker lock(&self->mutex_);
            const Asset asset = self->assets_.value(localIdentifier);
            // Stored bytes come first. An asset with only an image is encoded with its date, or
            // with the current time, and an unknown identifier gives empty data.
            data = asset.data;
            if (data.isEmpty() && !asset.image.isNull())
                data = encodeJpeg(asset.image, asset.creationDate.value_or(QDateTime::currentDateTime()));
        }
        handler(data);
    });
}

}  // namespace dayloom::test
