#pragma once

#include "store/photo_import.h"

#include <QObject>
#include <QPointer>

namespace dayloom {

class PhotoStore;

// The store as an import's destination: photos are added with savePhotoData(), and the next one
// follows once the album copy of this one has ended and the list it leads to has been loaded, so
// that refresh cannot replace a list that already holds the next photo. Main thread only.
class StoreImportDestination : public ImportDestination {
public:
    explicit StoreImportDestination(PhotoStore& store);
    ~StoreImportDestination() override;

    PhotoList photos() const override;
    QStringList photoFiles() const override;
    QString storageFolder() const override;
    QString metadataPath() const override;
    void addPhoto(const QByteArray& jpeg, const QDateTime& taken, StillWanted stillWanted, QObject* receiver,
                  std::function<void(const SaveResult&)> done) override;

private:
    void whenSettled(QPointer<QObject> receiver, std::function<void()> then);

    PhotoStore& store_;
    // Album copies the store has ended, and those the saves made here wait for.
    int albumSavesFinished_ = 0;
    int albumSavesAwaited_ = 0;
    QObject context_;
};

}  // namespace dayloom
