#include "platform/atomic_file.h"
#include "platform/exif.h"
#include "platform/image_io.h"
#include "platform/pictures_album_folders.h"
#include "store/json_codecs.h"
#include "store/store_fixture.h"
#include "support/small_file_system.h"

#include <QFile>
#include <QLockFile>
#include <QSignalSpy>
#include "support/qt_wait.h"
#include <QSet>
#include <QTimer>

#include <cerrno>
#include <optional>

using namespace dayloom;
using namespace dayloom::test;

// The diary when the machine or another program gets in the way: nothing is lost, and the
// person hears why.
class FailingWritesTest : public StoreTest {
protected:
    std::optional<PhotoList> metadataFile() const { return decodePhotoList(readDocument(QStringLiteral("photos_metadata.json"))); }
    QStringList storedFiles() const
    {
        return QDir(home.documents() + QStringLiteral("/DayloomPhotos")).entryList(QDir::Files | QDir::Hidden);
    }

    // Saves a photo while the disk fails as `breakTheDisk` makes it; the photo must be refused
    // for want of space, leaving the diary of three photos exactly as it was.
    void expectAFullDiskLosesNothing(const std::function<void()>& breakTheDisk, const std::function<void()>& repair)
    {
        startStore();
        for (int day = 3; day >= 1; --day)
            ASSERT_TRUE(savePhoto(gradientImage(16, 16), QDateTime::currentDateTime().addDays(-day)));
        const QByteArray metadataBefore = readDocument(QStringLiteral("photos_metadata.json"));
        const QStringList filesBefore = storedFiles();

        breakTheDisk();
        const SaveResult refused = saveResult(gradientImage(16, 16));
        EXPECT_EQ(refused.outcome, SaveResult::Outcome::Failed);
        EXPECT_EQ(refused.error, QStringLiteral("no space left on the device"));
        EXPECT_EQ(readDocument(QStringLiteral("photos_metadata.json")), metadataBefore);
        EXPECT_EQ(storedFiles(), filesBefore);
        EXPECT_EQ(store->photos().size(), 3u);

        repair();
        EXPECT_TRUE(savePhoto(gradientImage(16, 16)));
        ASSERT_TRUE(metadataFile().has_value());
        EXPECT_EQ(metadataFile()->size(), 4u);
    }
};

TEST_F(FailingWritesTest, AFullFileSystemKeepsEveryPhotoAndRecord)
{
    SmallFileSystem disk;
    if (!disk.isMounted())
        GTEST_SKIP() << "no small file system can be mounted here; the injected failures cover the logic";
    // Documents lives on the small file system.
    ASSERT_TRUE(QDir(home.documents()).removeRecursively());
    ASSERT_TRUE(QFile::link(disk.path(), home.documents()));
    expectAFullDiskLosesNothing([&] { disk.fill(); }, [&] { disk.makeRoom(); });
}

TEST_F(FailingWritesTest, AnInjectedFullDiskKeepsEveryPhotoAndRecord)
{
    // The disk fills at the photo's own file, and then only at its record, after the photo's
    // bytes were written: neither may leave anything behind.
    for (const bool photoFits : {false, true}) {
        SCOPED_TRACE(photoFits ? "record fails" : "photo fails");
        store.reset();
        ASSERT_TRUE(QDir(home.documents()).removeRecursively());
        std::optional<ScopedWriteFailure> failure;
        const qint64 photoBytes = photoFits ? encodeJpeg(gradientImage(16, 16), QDateTime::currentDateTime()).size() : 0;
        expectAFullDiskLosesNothing([&] { failure.emplace(ENOSPC, photoBytes); }, [&] { failure.reset(); });
    }
}

TEST_F(FailingWritesTest, ADeleteNeverWaitsOnTheMainThreadAndIsAllOrNothing)
{
    startStore();
    ASSERT_TRUE(savePhoto(gradientImage(16, 16)));
    const Photo photo = store->photos().front();

    // dayloom-cli holds the lock (an import in progress): the window keeps running while the
    // delete waits, and when the lock does not come free the photo stays whole.
    auto held = std::make_unique<QLockFile>(store->metadataPath() + QStringLiteral(".lock"));
    ASSERT_TRUE(held->tryLock(0));
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(100);
    QSignalSpy reported(store.get(), &PhotoStore::problemReported);
    EXPECT_EQ(deletePhoto(photo), QStringLiteral("another program is changing the diary; try again in a moment"));
    EXPECT_GT(ticks, 10);
    ASSERT_GE(reported.count(), 1);
    EXPECT_EQ(reported.back()[0].toString(),
              QStringLiteral("Could not delete the photo: another program is changing the diary; try again in a moment"));
    EXPECT_EQ(store->photos(), PhotoList{photo});
    EXPECT_EQ(metadataFile(), std::optional<PhotoList>(PhotoList{photo}));
    EXPECT_TRUE(store->localFilePath(photo).has_value());

    held.reset();
    EXPECT_EQ(deletePhoto(photo), QString());
    EXPECT_TRUE(store->photos().empty());
    EXPECT_EQ(metadataFile(), std::optional<PhotoList>(PhotoList{}));
    EXPECT_TRUE(storedFiles().isEmpty());
}

TEST_F(FailingWritesTest, AnAlbumPhotoTheTrashCannotTakeIsKeptUntilThePersonAgrees)
{
    albums->setWriteProblem({});
    startStore();
    ASSERT_TRUE(savePhotoAndAlbumCopy(gradientImage(16, 16)));
    waitForPhotoList();
    ASSERT_EQ(store->photos().size(), 1u);
    const Photo photo = store->photos().front();
    ASSERT_FALSE(store->isLocalFileName(photo.filename)) << photo.filename.toStdString();

    albums->setTrashAvailable(false);
    QSignalSpy asked(store.get(), &PhotoStore::permanentDeletionNeeded);
    EXPECT_FALSE(deletePhoto(photo).isEmpty());
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].value<Photo>(), photo);
    EXPECT_EQ(store->photos(), PhotoList{photo});
    EXPECT_EQ(storedFiles().size(), 1);
    EXPECT_TRUE(albums->trashedPhotos().isEmpty());
    EXPECT_TRUE(albums->permanentlyDeletedPhotos().isEmpty());

    EXPECT_EQ(deletePhoto(photo, nullptr, DeleteMode::Permanently), QString());
    EXPECT_EQ(albums->permanentlyDeletedPhotos(), QStringList{photo.filename});
    EXPECT_TRUE(store->photos().empty());
    EXPECT_TRUE(storedFiles().isEmpty());
}

TEST_F(FailingWritesTest, AMissingAlbumCopyIsReportedOnceAndMadeOnceTheAlbumTakesCopies)
{
    albums->setWriteProblem({});
    startStore();
    QSignalSpy reported(store.get(), &PhotoStore::problemReported);
    for (int i = 0; i < 2; ++i) {
        albums->failNextWrite(QStringLiteral("the album folder is read-only"));
        ASSERT_TRUE(savePhotoAndAlbumCopy(gradientImage(16, 16)));
    }
    ASSERT_EQ(reported.count(), 1);
    EXPECT_TRUE(reported[0][0].toString().startsWith(
        QStringLiteral("Could not copy the photo to the album \u201cDayloom\u201d: the album folder is read-only.")));
    // Both photos stay in the diary without their copies.
    EXPECT_EQ(store->photos().size(), 2u);
    EXPECT_TRUE(albums->albumsInOrderMade().isEmpty());

    // Copies are made for photos that have settled; one saved a moment ago may still be getting
    // its copy from the process that saved it.
    const QDateTime earlier = QDateTime::currentDateTime().addSecs(-3600);
    for (const QString& name : storedFiles()) {
        QFile file(QDir(store->photosDirectory()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(earlier, QFileDevice::FileModificationTime));
    }
    store.reset();
    startStore();
    QSignalSpy changed(store.get(), &PhotoStore::photosChanged);
    while (albums->albumPhotoPaths(QStringLiteral("Dayloom")).size() < 2)
        ASSERT_TRUE(changed.wait(10000));
    waitForPhotoList();
    EXPECT_EQ(albums->albumsInOrderMade(), QStringList{QStringLiteral("Dayloom")});
    EXPECT_EQ(store->photos().size(), 2u);

    // In one session: the copy that failed is made with the next photo's, once the album takes
    // copies again, without waiting for a restart.
    albums->failNextWrite(QStringLiteral("no space left on the device"));
    ASSERT_TRUE(savePhotoAndAlbumCopy(gradientImage(16, 16)));
    ASSERT_TRUE(savePhotoAndAlbumCopy(gradientImage(16, 16)));
    while (albums->albumPhotoPaths(QStringLiteral("Dayloom")).size() < 4)
        ASSERT_TRUE(changed.wait(10000));
    waitForPhotoList();
    EXPECT_EQ(store->photos().size(), 4u);
}

TEST_F(FailingWritesTest, APhotoLeftWithoutItsRecordIsTakenBackWithItsDate)
{
    // A process killed between writing a photo and its record left the file, and a half-written
    // file under a staging name.
    const QDateTime taken(QDate(2026, 3, 14), QTime(8, 30, 12), Qt::UTC);
    const QString folder = home.documents() + QStringLiteral("/DayloomPhotos");
    const QString orphan = folder + QStringLiteral("/6F9619FF-8B86-D011-B42D-00C04FC964FF.jpg");
    writeBytes(orphan, encodeJpeg(gradientImage(16, 16), taken));
    const QString staged = folder + QStringLiteral("/.dayloom-new-2147483646-abcdef");
    writeBytes(staged, "half");
    QFile file(orphan);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(taken, QFileDevice::FileModificationTime));
    file.close();

    startStore();
    QSignalSpy changed(store.get(), &PhotoStore::photosChanged);
    while (store->photos().empty())
        ASSERT_TRUE(changed.wait(10000));
    ASSERT_EQ(store->photos().size(), 1u);
    EXPECT_EQ(store->photos()[0].filename, QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF.jpg"));
    EXPECT_EQ(store->photos()[0].dateTime(), taken);
    EXPECT_EQ(metadataFile(), std::optional<PhotoList>(store->photos()));
    EXPECT_FALSE(QFile::exists(staged));
}

TEST_F(FailingWritesTest, SettingsThatCannotBeWrittenKeepTheOldFileAndAreReportedOnce)
{
    startStore();
    store->setOverlayOpacity(0.3);
    store->saveSettings();
    const QByteArray before = readDocument(QStringLiteral("app_settings.json"));
    QSignalSpy reported(store.get(), &PhotoStore::problemReported);
    {
        ScopedWriteFailure full(ENOSPC);
        // A slider dragged on a full disk: every step fails, one message says so.
        for (const double opacity : {0.4, 0.5, 0.6}) {
            store->setOverlayOpacity(opacity);
            store->saveSettings();
        }
    }
    EXPECT_EQ(readDocument(QStringLiteral("app_settings.json")), before);
    ASSERT_EQ(reported.count(), 1);
    EXPECT_EQ(reported[0][0].toString(), QStringLiteral("Could not save the settings: no space left on the device"));

    store->saveSettings();
    EXPECT_NE(readDocument(QStringLiteral("app_settings.json")), before);
    {
        ScopedWriteFailure full(ENOSPC);
        store->saveSettings();
    }
    EXPECT_EQ(reported.count(), 2);  // a new failure after a success is said again
}

// The screen that asked for a save hears how it ended; when that screen is gone before the save
// fails (the tray panel closed at once), the failure is still said: the person must not believe
// the photo they took was kept.
TEST_F(FailingWritesTest, ASaveThatFailsAfterItsScreenWentIsStillSaid)
{
    startStore();
    QSignalSpy reported(store.get(), &PhotoStore::problemReported);
    ScopedWriteFailure full(ENOSPC);

    auto screen = std::make_unique<QObject>();
    std::optional<SaveResult> answered;
    store->savePhoto(gradientImage(16, 16), screen.get(), [&](const SaveResult& result) { answered = result; });
    QTRY_VERIFY_WITH_TIMEOUT(answered.has_value(), 10000);
    EXPECT_EQ(answered->error, QStringLiteral("no space left on the device"));
    EXPECT_EQ(reported.count(), 0);

    answered.reset();
    store->savePhoto(gradientImage(16, 16), screen.get(), [&](const SaveResult& result) { answered = result; });
    screen.reset();
    QTRY_COMPARE_WITH_TIMEOUT(reported.count(), 1, 10000);
    EXPECT_EQ(reported[0][0].toString(), QStringLiteral("Could not save the photo: no space left on the device"));
    EXPECT_FALSE(answered.has_value());
    EXPECT_TRUE(store->photos().empty());
}

// Ids written into the shared metadata file by someone else can be chosen so that QUuid's own
// hash gives them all one value, which turned every merge under the lock into a scan per record.
TEST(PhotoIdSet, IdsCraftedToCollideUnderQUuidsHashSpreadOut)
{
    constexpr uint kCount = 2000;
    UuidSet ids;
    QSet<size_t> qtHashes;
    QSet<size_t> ourHashes;
    for (uint n = 0; n < kCount; ++n) {
        // data1 ^ data2 stays the same, and so does everything else QUuid's hash folds in.
        const QUuid id(n, ushort(n & 0xFFFF), 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 0);
        const QUuid twin(n ^ 0x10000, ushort(n & 0xFFFF), 0x4000, 0x80, 0, 0, 0, 0, 0, 0, 1);
        ids.insert(id);
        ids.insert(twin);
        qtHashes.insert(qHash(id, 0));
        ourHashes.insert(UuidHash{}(id));
    }
    ASSERT_EQ(qtHashes.size(), 1) << "the crafted ids no longer collide under QUuid's hash";
    EXPECT_EQ(ids.size(), 2 * kCount);
    EXPECT_GT(ourHashes.size(), qsizetype(kCount) - 5);
}

// The real Pictures folder is a file: no album can live there. The diary is the metadata file,
// and each photo's missing album copy is said once, in the words the person sees.
TEST_F(FailingWritesTest, APicturesFolderThatCannotBeWrittenKeepsTheDiaryInTheStorageFolder)
{
    writeBytes(home.pictures(), "a file where the Pictures folder should be");
    store = std::make_unique<PhotoStore>(std::make_shared<PicturesAlbumFolders>(home.pictures()));
    waitForPhotoList();
    EXPECT_TRUE(store->photos().empty());
    QSignalSpy reported(store.get(), &PhotoStore::problemReported);
    LogCapture log;
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(savePhotoAndAlbumCopy(gradientImage(16, 16)));
    EXPECT_EQ(log.workerLines().filter(QStringLiteral("Photos library authorization denied")).size(), 2);
    ASSERT_EQ(reported.count(), 1);
    EXPECT_EQ(reported[0][0].toString(),
              QStringLiteral("Could not copy the photo to the album \u201cDayloom\u201d: the Pictures folder cannot be "
                             "written. Dayloom keeps the photo and copies it there as soon as the album can be written "
                             "again."));
    EXPECT_EQ(store->photos().size(), 2u);
    EXPECT_EQ(metadataFile().value_or(PhotoList{}).size(), 2u);
    EXPECT_TRUE(QFileInfo(home.pictures()).isFile());
    const auto created = awaitResult<bool>([&](QObject* r, std::function<void(bool)> done) {
        store->createAlbum(QStringLiteral("Trips"), r, done);
    });
    EXPECT_EQ(created, std::optional<bool>(false));
}
