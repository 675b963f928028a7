#pragma once

#include "store/photo_store.h"
#include "support/await.h"
#include "support/fake_album_folders.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace dayloom::test {

// A temporary HOME, scripted album folders (the Pictures folder cannot be written unless a test
// says otherwise) and a way to start the store once the files are in place.
class StoreTest : public TempHomeTest {
protected:
    StoreTest() { albums->setWriteProblem(QStringLiteral("The Pictures folder cannot be written")); }

    PhotoStore& startStore()
    {
        store = std::make_unique<PhotoStore>(albums);
        waitForPhotoList();
        return *store;
    }

    // Waits until the current load has delivered its list.
    void waitForPhotoList()
    {
        if (store->hasPhotoList() && !store->isLoadingPhotoList())
            return;
        QSignalSpy spy(store.get(), &PhotoStore::photosChanged);
        ASSERT_TRUE(spy.wait(10000));
    }

    SaveResult saveResult(const QImage& image, std::optional<QDateTime> taken = std::nullopt)
    {
        return awaitResult<SaveResult>([&](QObject* receiver, std::function<void(SaveResult)> done) {
                   store->savePhoto(image, receiver, done, taken);
               }).value_or(SaveResult{SaveResult::Outcome::Failed, QStringLiteral("no answer")});
    }
    // Waits until the store lists `count` photos: deletes and saves end off the main thread.
    bool waitForPhotoCount(size_t count)
    {
        QSignalSpy changed(store.get(), &PhotoStore::photosChanged);
        while (store->photos().size() != count) {
            if (!changed.wait(30000))
                return false;
        }
        return true;
    }

    bool savePhoto(const QImage& image, std::optional<QDateTime> taken = std::nullopt)
    {
        return saveResult(image, taken).saved();
    }

    // Deletes the photo and waits for the answer: empty once it is gone, else why not.
    QString deletePhoto(const Photo& photo, PhotoStore* target = nullptr, DeleteMode mode = DeleteMode::ToTrash)
    {
        return awaitResult<QString>([&](QObject* receiver, std::function<void(QString)> done) {
                   (target ? target : store.get())->deletePhoto(photo, receiver, done, mode);
               },
               // Beyond the time a delete waits for another program's lock.
               30000)
            .value_or(QStringLiteral("no answer"));
    }

    // savePhoto() and waits for its album part to end.
    bool savePhotoAndAlbumCopy(const QImage& image)
    {
        QSignalSpy albumDone(store.get(), &PhotoStore::albumSaveFinished);
        const bool saved = savePhoto(image);
        EXPECT_TRUE(albumDone.wait(10000));
        return saved;
    }

    void writeDocument(const QString& name, const QByteArray& bytes) { writeBytes(QDir(home.documents()).filePath(name), bytes); }
    QByteArray readDocument(const QString& name) const
    {
        QFile file(QDir(home.documents()).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    std::shared_ptr<FakeAlbumFolders> albums = std::make_shared<FakeAlbumFolders>();
    std::unique_ptr<PhotoStore> store;
};

}  // namespace dayloom::test
