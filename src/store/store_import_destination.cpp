#include "store/store_import_destination.h"

#include "platform/paths.h"
#include "store/photo_store.h"

#include <QDir>

namespace dayloom {

StoreImportDestination::StoreImportDestination(PhotoStore& store) : store_(store)
{
    // Counted from the start: a copy may end before the save that asked for it has answered.
    QObject::connect(&store_, &PhotoStore::albumSaveFinished, &context_, [this] { ++albumSavesFinished_; });
}

StoreImportDestination::~StoreImportDestination() = default;

PhotoList StoreImportDestination::photos() const
{
    return store_.photos();
}

QStringList StoreImportDestination::photoFiles() const
{
    QStringList files;
    const QDir pictures(picturesDirectory());
    for (const Photo& photo : store_.photos()) {
        if (const std::optional<QString> local = store_.localFilePath(photo)) {
            files << *local;
            continue;
        }
        // An album photo is named by its path inside the Pictures folder; a name that could lead
        // out of it names no file to look at.
        if (photo.filename.isEmpty() || QDir::isAbsolutePath(photo.filename)
            || photo.filename.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            continue;
        files << pictures.filePath(photo.filename);
    }
    return files;
}

QString StoreImportDestination::storageFolder() const
{
    return store_.photosDirectory();
}

QString StoreImportDestination::metadataPath() const
{
    return store_.metadataPath();
}

void StoreImportDestination::addPhoto(const QByteArray& jpeg, const QDateTime& taken, StillWanted stillWanted,
                                      QObject* receiver, std::function<void(const SaveResult&)> done)
{
    QPointer<QObject> caller(receiver);
    store_.savePhotoData(jpeg, taken, &context_, [this, caller, done](const SaveResult& result) {
        if (!result.saved()) {
            if (caller)
                done(result);
            return;
        }
        ++albumSavesAwaited_;
        whenSettled(caller, [done, result] { done(result); });
    }, std::move(stillWanted));
}

// Runs `then` once every album copy awaited here has ended and the store is not loading its list.
void StoreImportDestination::whenSettled(QPointer<QObject> receiver, std::function<void()> then)
{
    auto settled = [this] {
        return albumSavesFinished_ >= albumSavesAwaited_ && store_.hasPhotoList() && !store_.isLoadingPhotoList();
    };
    if (settled()) {
        if (receiver)
            then();
        return;
    }
    auto* waiter = new QObject(&context_);
    // Calls already queued may still arrive after the first that finds the store settled.
    auto fired = std::make_shared<bool>(false);
    auto check = [waiter, receiver, then, settled, fired] {
        if (*fired || !settled())
            return;
        *fired = true;
        waiter->deleteLater();
        if (receiver)
            then();
    };
    QObject::connect(&store_, &PhotoStore::albumSaveFinished, waiter, check, Qt::QueuedConnection);
    QObject::connect(&store_, &PhotoStore::photosChanged, waiter, check, Qt::QueuedConnection);
    QObject::connect(&store_, &PhotoStore::isLoadingPhotoListChanged, waiter, check, Qt::QueuedConnection);
}

}  // namespace dayloom
