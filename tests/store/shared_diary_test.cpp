#include "store/json_codecs.h"
#include "store/photo_content.h"
#include "store_fixture.h"

#include <QFile>
#include <QFileInfo>

using namespace dayloom;
using namespace dayloom::test;

namespace {

QDateTime day(int n) { return QDateTime(QDate(2025, 5, n), QTime(8, 0), Qt::UTC); }

QStringList filenames(const PhotoList& photos)
{
    QStringList names;
    for (const Photo& photo : photos)
        names << photo.filename;
    names.sort();
    return names;
}

}  // namespace

// Several stores on one diary: the application in the tray and dayloom-cli, or two commands.
class SharedDiaryTest : public StoreTest {
protected:
    std::optional<PhotoList> metadataFile() const { return decodePhotoList(readDocument(QStringLiteral("photos_metadata.json"))); }

    bool saveWith(PhotoStore& target, const QDateTime& taken, const QImage& image = gradientImage(16, 12))
    {
        return awaitResult<SaveResult>([&](QObject* receiver, std::function<void(SaveResult)> done) {
                   target.savePhoto(image, receiver, done, taken);
               }).value_or(SaveResult{}).saved();
    }

    // Waits until `target` lists `count` photos, through the reloads that others' changes cause.
    bool waitForCount(PhotoStore& target, size_t count)
    {
        QSignalSpy changed(&target, &PhotoStore::photosChanged);
        while (target.photos().size() != count) {
            if (!changed.wait(10000))
                return false;
        }
        return true;
    }
};

TEST_F(SharedDiaryTest, TwoStoresMergeTheirRecordsAndKeepDeletionsDeleted)
{
    startStore();
    PhotoStore other(albums);
    ASSERT_TRUE(saveWith(*store, day(1)));
    // `other` has not seen the first photo yet; its save must not drop it.
    ASSERT_TRUE(saveWith(other, day(2)));
    ASSERT_TRUE(saveWith(*store, day(3)));
    auto saved = metadataFile();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->size(), 3u);

    // A deletion in one store stays a deletion when the other, still holding the record, writes.
    const Photo first = store->photos().front();
    EXPECT_EQ(deletePhoto(first), QString());
    ASSERT_TRUE(saveWith(other, day(4)));
    saved = metadataFile();
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->size(), 3u);
    for (const Photo& photo : *saved)
        EXPECT_NE(photo.id, first.id);
    EXPECT_EQ(other.photos().size(), 3u);
    EXPECT_EQ(QDir(store->photosDirectory()).entryList(QDir::Files).size(), 3);
}

TEST_F(SharedDiaryTest, AStoreReloadsWhenAnotherChangesTheMetadataFile)
{
    startStore();
    auto other = std::make_unique<PhotoStore>(albums);
    ASSERT_TRUE(saveWith(*other, day(1)));
    ASSERT_TRUE(waitForCount(*store, 1));
    ASSERT_TRUE(saveWith(*other, day(2)));
    ASSERT_TRUE(waitForCount(*store, 2));
    EXPECT_EQ(deletePhoto(other->photos().front(), other.get()), QString());
    ASSERT_TRUE(waitForCount(*store, 1));
    EXPECT_EQ(filenames(store->photos()), filenames(other->photos()));
}

TEST_F(SharedDiaryTest, APhotoWhoseRecordCannotBeWrittenIsNotSaved)
{
    albums->setWriteProblem({});
    startStore();
    QSignalSpy albumDone(store.get(), &PhotoStore::albumSaveFinished);
    ASSERT_TRUE(saveWith(*store, day(1)));
    ASSERT_TRUE(albumDone.count() > 0 || albumDone.wait(10000));
    const QByteArray before = readDocument(QStringLiteral("photos_metadata.json"));
    const QStringList filesBefore = QDir(store->photosDirectory()).entryList(QDir::Files);

    // The metadata file now leads where nothing can be written, whoever runs the test.
    const QString metadata = store->metadataPath();
    ASSERT_TRUE(QFile::rename(metadata, metadata + QStringLiteral(".real")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/dayloom-none/photos_metadata.json"), metadata));
    LogCapture log;
    EXPECT_FALSE(saveWith(*store, day(2)));
    EXPECT_EQ(log.lines().filter(QStringLiteral("Error saving photos metadata: ")).size(), 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(store->photos().size(), 1u);
    EXPECT_EQ(QDir(store->photosDirectory()).entryList(QDir::Files), filesBefore);
    ASSERT_TRUE(QFile::remove(metadata));
    ASSERT_TRUE(QFile::rename(metadata + QStringLiteral(".real"), metadata));
    EXPECT_EQ(readDocument(QStringLiteral("photos_metadata.json")), before);

    // Album copies are made in the order they are asked for: once the next photo's copy is
    // there, any copy of the photo that was not saved would be there too.
    albumDone.clear();
    ASSERT_TRUE(saveWith(*store, day(3)));
    ASSERT_TRUE(albumDone.count() > 0 || albumDone.wait(10000));
    EXPECT_EQ(albums->photoAdditions(), 2);  // the first photo's and the last one's, no other
}

TEST_F(SharedDiaryTest, ADiaryKeptInTheMetadataFileKeepsItsPhotosWhenTheAlbumAppears)
{
    startStore();
    for (int n : {1, 2}) {
        // Each save's album part ends (the Pictures folder cannot be written) before it can.
        QSignalSpy albumDone(store.get(), &PhotoStore::albumSaveFinished);
        ASSERT_TRUE(saveWith(*store, day(n)));
        ASSERT_TRUE(albumDone.count() > 0 || albumDone.wait(10000));
    }
    const PhotoList localOnly = store->photos();

    // The Pictures folder becomes writable, with an album made elsewhere.
    albums->setWriteProblem({});
    albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("elsewhere.jpg"), day(3), gradientImage(4, 3), {}});
    store->refreshPhotos();
    waitForPhotoList();
    ASSERT_TRUE(waitForCount(*store, 3));
    for (const Photo& photo : localOnly)
        EXPECT_TRUE(std::find(store->photos().begin(), store->photos().end(), photo) != store->photos().end());

    // A new photo is listed once: its own file until its album copy is there, then the copy.
    QSignalSpy albumDone(store.get(), &PhotoStore::albumSaveFinished);
    ASSERT_TRUE(saveWith(*store, day(4)));
    ASSERT_TRUE(albumDone.wait(10000));
    waitForPhotoList();
    ASSERT_EQ(store->photos().size(), 4u);
    auto saved = metadataFile();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->size(), 3u);  // the three photos taken here, none lost

    // Deleting the album photo also deletes its own file, so it does not come back.
    const auto newest = std::find_if(store->photos().begin(), store->photos().end(),
                                     [](const Photo& p) { return p.dateTime() == day(4); });
    ASSERT_NE(newest, store->photos().end());
    EXPECT_TRUE(newest->filename.contains(QLatin1Char('/')));
    EXPECT_EQ(deletePhoto(*newest), QString());
    EXPECT_EQ(store->photos().size(), 3u);
    store->refreshPhotos();
    waitForPhotoList();
    EXPECT_EQ(store->photos().size(), 3u);
    EXPECT_EQ(QDir(store->photosDirectory()).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(metadataFile()->size(), 2u);
}

// Two photos of one moment (a burst; imported files whose dates have no fractions of a second):
// deleting one album photo takes its own file in the storage folder, never the other's.
TEST_F(SharedDiaryTest, DeletingOneOfTwoPhotosOfOneMomentTakesOnlyItsOwnFile)
{
    albums->setWriteProblem({});
    startStore();
    for (const QColor colour : {QColor(Qt::red), QColor(Qt::blue)}) {
        QImage image(16, 12, QImage::Format_RGB32);
        image.fill(colour);
        QSignalSpy albumDone(store.get(), &PhotoStore::albumSaveFinished);
        ASSERT_TRUE(saveWith(*store, day(5), image));
        ASSERT_TRUE(albumDone.count() > 0 || albumDone.wait(10000));
    }
    waitForPhotoList();
    ASSERT_EQ(store->photos().size(), 2u);
    const std::optional<PhotoList> records = metadataFile();
    ASSERT_TRUE(records && records->size() == 2u);
    const auto digestOfRecord = [&](const Photo& record) {
        return jpegImageDataDigestOfFile(*store->localFilePath(record));
    };
    // The album photo of the record saved second: the first record of that moment is not its own.
    const QByteArray second = digestOfRecord(records->back());
    const auto gone = std::find_if(store->photos().begin(), store->photos().end(), [&](const Photo& photo) {
        return jpegImageDataDigest(albums->readPhotoData(photo.filename)) == second;
    });
    ASSERT_NE(gone, store->photos().end());
    EXPECT_EQ(deletePhoto(*gone), QString());

    const std::optional<PhotoList> left = metadataFile();
    ASSERT_TRUE(left && left->size() == 1u);
    EXPECT_EQ(left->front().id, records->front().id);
    EXPECT_EQ(digestOfRecord(left->front()), digestOfRecord(records->front()));
    EXPECT_EQ(QDir(store->photosDirectory()).entryList(QDir::Files).size(), 1);
}

TEST_F(SharedDiaryTest, ALocalFileNameIsNeverTakenForAnAlbumPath)
{
    startStore();
    QSignalSpy albumDone(store.get(), &PhotoStore::albumSaveFinished);
    ASSERT_TRUE(saveWith(*store, day(1)));
    ASSERT_TRUE(albumDone.count() > 0 || albumDone.wait(10000));
    const Photo photo = store->photos().front();
    // The Pictures folder itself holds an unrelated photo whose album path is the same bare name.
    albums->setWriteProblem({});
    ASSERT_EQ(albums->putPhoto(QString(), {photo.filename, day(9), gradientImage(4, 3), {}}), photo.filename);
    QFile::remove(QDir(store->photosDirectory()).filePath(photo.filename));

    EXPECT_FALSE(store->photoExists(photo));
    const auto image = awaitResult<QImage>([&](QObject* r, std::function<void(QImage)> done) {
        store->loadThumbnail(photo, 100, 1, r, done);
    });
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(image->isNull());
    EXPECT_EQ(deletePhoto(photo), QString());
    EXPECT_TRUE(store->photos().empty());
    EXPECT_TRUE(albums->photoAt(photo.filename).has_value());
    EXPECT_TRUE(albums->trashedPhotos().isEmpty());
}
