#include "store/album_mirror.h"
#include "support/await.h"
#include "support/fake_album_folders.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace dayloom;
using namespace dayloom::test;

namespace {

QDateTime day(int n) { return QDateTime(QDate(2025, 6, n), QTime(8, 0, 0, 125), Qt::UTC); }

}  // namespace

class AlbumMirrorTest : public TempHomeTest {
protected:
    AlbumMirrorTest() { mirror.setAlbumName(QStringLiteral("Dayloom")); }

    std::optional<PhotoList> fetched()
    {
        return awaitResult<std::optional<PhotoList>>([&](QObject* receiver, std::function<void(std::optional<PhotoList>)> done) {
                   mirror.fetch(receiver, done);
               }).value_or(PhotoList{Photo{}});
    }

    // A photo of the storage folder, its file written now.
    AlbumMirror::StoredPhoto stored(const QString& name, const QDateTime& taken)
    {
        const QString path = home.filePath(name);
        writeBytes(path, encodeJpeg(gradientImage(8, 6), taken));
        return {Photo{QUuid::createUuid(), referenceSecondsFrom(taken), name}, path};
    }

    std::shared_ptr<FakeAlbumFolders> albums = std::make_shared<FakeAlbumFolders>();
    AlbumMirror mirror{albums};
};

TEST_F(AlbumMirrorTest, TheAlbumIsListedNewestFirstWithIdsItsPathsAlwaysGive)
{
    EXPECT_EQ(fetched(), std::nullopt);  // no album of that name

    const QString older = albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("a.jpg"), day(1), gradientImage(4, 3), {}});
    const QString newer = albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("b.jpg"), day(2), gradientImage(4, 3), {}});
    albums->putPhoto(QStringLiteral("Trips"), {QStringLiteral("c.jpg"), day(3), gradientImage(4, 3), {}});
    const std::optional<PhotoList> photos = fetched();
    ASSERT_TRUE(photos.has_value());
    ASSERT_EQ(photos->size(), 2u);
    EXPECT_EQ((*photos)[0].filename, newer);
    EXPECT_EQ((*photos)[0].dateTime(), day(2));
    EXPECT_EQ((*photos)[1].filename, older);
    EXPECT_EQ((*photos)[0].id, AlbumMirror::albumPhotoID(newer));
    EXPECT_EQ((*photos)[0].id.version(), QUuid::Sha1);
    EXPECT_NE(AlbumMirror::albumPhotoID(newer), AlbumMirror::albumPhotoID(older));

    // The album name is read when a fetch starts.
    mirror.setAlbumName(QStringLiteral("Trips"));
    ASSERT_EQ(fetched().value_or(PhotoList{}).size(), 1u);
}

TEST_F(AlbumMirrorTest, CopiesAreMadeInTheOrderAskedAndFailuresAreReportedOnce)
{
    QSignalSpy made(&mirror, &AlbumMirror::copyMade);
    QSignalSpy finished(&mirror, &AlbumMirror::saveCopyFinished);
    QSignalSpy reported(&mirror, &AlbumMirror::problemReported);
    albums->failNextWrite(QStringLiteral("Disk full"));
    for (int n = 1; n <= 3; ++n)
        mirror.requestCopy(AlbumMirror::Copy{QUuid::createUuid(), encodeJpeg(gradientImage(8, 6), day(n)), {}, false});
    while (finished.count() < 3)
        ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(made.count(), 2);
    ASSERT_EQ(reported.count(), 1);
    EXPECT_EQ(reported[0][0].toString(),
              QStringLiteral("Could not copy the photo to the album \u201cDayloom\u201d: disk full. Dayloom keeps the photo "
                             "and copies it there as soon as the album can be written again."));
    const QStringList copies = albums->albumPhotoPaths(QStringLiteral("Dayloom"));
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(albums->photoAt(copies[0])->date, day(2));
    EXPECT_EQ(albums->photoAt(copies[1])->date, day(3));

    // An unwritable Pictures folder: the copy is not tried, and the reason is said again only
    // after a copy was made in between.
    albums->setWriteProblem(QStringLiteral("The Pictures folder cannot be written"));
    LogCapture log;
    mirror.requestCopy(AlbumMirror::Copy{QUuid::createUuid(), encodeJpeg(gradientImage(8, 6), day(4)), {}, false});
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(log.workerLines(), QStringList{QStringLiteral("Photos library authorization denied")});
    ASSERT_EQ(reported.count(), 2);
    EXPECT_TRUE(reported[1][0].toString().contains(QStringLiteral(": the Pictures folder cannot be written.")));
    EXPECT_EQ(albums->photoAdditions(), 3);
}

TEST_F(AlbumMirrorTest, MissingCopiesAreMadeForSettledPhotosAndThoseSavedHere)
{
    EXPECT_TRUE(mirror.takeMendingDue());  // after the first load
    EXPECT_FALSE(mirror.takeMendingDue());

    // In the album already (the same moment, to the millisecond), saved by another process a
    // moment ago, and settled long since.
    albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("copy.jpg"), day(1), gradientImage(4, 3), {}});
    const AlbumMirror::StoredPhoto inAlbum = stored(QStringLiteral("A.jpg"), day(1));
    const AlbumMirror::StoredPhoto fresh = stored(QStringLiteral("B.jpg"), day(2));
    AlbumMirror::StoredPhoto settled = stored(QStringLiteral("C.jpg"), day(3));
    QFile file(settled.path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();

    QSignalSpy made(&mirror, &AlbumMirror::copyMade);
    QSignalSpy finished(&mirror, &AlbumMirror::saveCopyFinished);
    LogCapture log;
    const std::optional<PhotoList> album = fetched();
    ASSERT_TRUE(album.has_value());
    mirror.mendMissingCopies(*album, {inAlbum, fresh, settled});
    // Asked for again while on its way, it is not copied twice.
    mirror.mendMissingCopies(*album, {settled});
    EXPECT_EQ(log.mainLines(), QStringList{QStringLiteral("Copying photo missing from the album: C.jpg")});
    ASSERT_TRUE(made.wait(10000));
    EXPECT_EQ(finished.count(), 0);  // a mended copy ends no save
    const QStringList copies = albums->albumPhotoPaths(QStringLiteral("Dayloom"));
    ASSERT_EQ(copies.size(), 2);
    QFile original(settled.path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(albums->photoAt(copies[1])->data, original.readAll());

    // A photo saved here is copied however fresh its file: no other process makes its copy.
    const AlbumMirror::StoredPhoto savedHere = stored(QStringLiteral("D.jpg"), day(4));
    albums->failNextWrite(QStringLiteral("disk full"));
    mirror.requestCopy(AlbumMirror::Copy{savedHere.record.id, QByteArray("not used"), {}, false});
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(mirror.takeMendingDue());  // a failed copy shows nothing about the album
    mirror.mendMissingCopies(*fetched(), {savedHere});
    ASSERT_TRUE(made.wait(10000));
    EXPECT_EQ(albums->albumPhotoPaths(QStringLiteral("Dayloom")).size(), 3);
    // A save's copy made: the album takes copies, so the missing ones are due again.
    mirror.requestCopy(AlbumMirror::Copy{QUuid::createUuid(), encodeJpeg(gradientImage(8, 6), day(5)), {}, false});
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(mirror.takeMendingDue());
}

// A settled photo whose file's own date tags do not give back its record's moment (none at all,
// as in a photo put into the storage folder by hand) is copied once, dated as its record: the next
// start finds the copy instead of copying it again. A file that cannot be read gives no copy at
// all, rather than an empty one that would show as a photo.
TEST_F(AlbumMirrorTest, AMendedCopyIsDatedAsItsRecordAndAFileThatCannotBeReadGivesNone)
{
    const QString path = home.filePath(QStringLiteral("IMG_0001.jpg"));
    writeBytes(path, gradientJpeg(8, 6));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    file.close();
    const AlbumMirror::StoredPhoto undated{Photo{QUuid::createUuid(), referenceSecondsFrom(day(7)), QStringLiteral("IMG_0001.jpg")},
                                           path};
    QSignalSpy made(&mirror, &AlbumMirror::copyMade);
    QSignalSpy reported(&mirror, &AlbumMirror::problemReported);
    for (int start = 0; start < 2; ++start) {
        const std::optional<PhotoList> album = fetched();
        mirror.mendMissingCopies(album.value_or(PhotoList{}), {undated});
        if (start == 0)
            ASSERT_TRUE(made.wait(10000));
    }
    const QStringList copies = albums->albumPhotoPaths(QStringLiteral("Dayloom"));
    ASSERT_EQ(copies.size(), 1) << "copied again at the second start";
    EXPECT_EQ(albums->photoAt(copies[0])->date.value_or(QDateTime()).toMSecsSinceEpoch(), day(7).toMSecsSinceEpoch());
    EXPECT_EQ(albums->photoAt(copies[0])->image.size(), QSize(8, 6));

    const AlbumMirror::StoredPhoto gone{Photo{QUuid::createUuid(), referenceSecondsFrom(day(8)), QStringLiteral("gone.jpg")},
                                        home.filePath(QStringLiteral("gone.jpg"))};
    LogCapture log;
    mirror.mendMissingCopies(*fetched(), {gone});
    ASSERT_TRUE(reported.wait(10000));
    EXPECT_EQ(reported.last()[0].toString(),
              QStringLiteral("Could not copy the photo to the album \u201cDayloom\u201d: the photo file \u201cgone.jpg\u201d could "
                             "not be read. Dayloom keeps the photo and copies it there as soon as the album can be written "
                             "again."));
    EXPECT_EQ(albums->albumPhotoPaths(QStringLiteral("Dayloom")).size(), 1);
    EXPECT_EQ(albums->photoAdditions(), 1);
}

// Two settled photos of one moment (a burst) with one copy in the album: the other gets its own.
TEST_F(AlbumMirrorTest, TwoPhotosOfOneMomentHaveACopyEach)
{
    albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("copy.jpg"), day(6), gradientImage(4, 3), {}});
    std::vector<AlbumMirror::StoredPhoto> burst;
    for (const char* name : {"A.jpg", "B.jpg"}) {
        burst.push_back(stored(QString::fromLatin1(name), day(6)));
        QFile file(burst.back().path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    QSignalSpy made(&mirror, &AlbumMirror::copyMade);
    LogCapture log;
    mirror.mendMissingCopies(*fetched(), burst);
    ASSERT_TRUE(made.wait(10000));
    EXPECT_EQ(log.mainLines(), QStringList{QStringLiteral("Copying photo missing from the album: B.jpg")});
    EXPECT_EQ(albums->albumPhotoPaths(QStringLiteral("Dayloom")).size(), 2);

    // With a copy each, nothing more is copied.
    log.clear();
    mirror.mendMissingCopies(*fetched(), burst);
    EXPECT_TRUE(log.mainLines().isEmpty());
}

// A photo deleted while its copy waits behind another is not brought back into the album by it.
TEST_F(AlbumMirrorTest, TheWaitingCopyOfADeletedPhotoIsNotMade)
{
    QSignalSpy finished(&mirror, &AlbumMirror::saveCopyFinished);
    const QUuid first = QUuid::createUuid(), deleted = QUuid::createUuid(), last = QUuid::createUuid();
    for (const auto& [id, n] : {std::pair{first, 1}, std::pair{deleted, 2}, std::pair{last, 3}})
        mirror.requestCopy(AlbumMirror::Copy{id, encodeJpeg(gradientImage(8, 6), day(n)), {}, false});
    mirror.dropWaitingCopies({first, deleted});  // the first is being made already
    while (finished.count() < 3)
        ASSERT_TRUE(finished.wait(10000));
    const QStringList copies = albums->albumPhotoPaths(QStringLiteral("Dayloom"));
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(albums->photoAt(copies[0])->date, day(1));
    EXPECT_EQ(albums->photoAt(copies[1])->date, day(3));
}

TEST_F(AlbumMirrorTest, TrashingSaysHowItEndedAndCreatingAnAlbumNeedsAWritablePicturesFolder)
{
    const QString photo = albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("a.jpg"), day(1), gradientImage(4, 3), {}});
    const auto trashed = [&](DeleteMode mode) {
        return awaitResult<AlbumError>([&](QObject* receiver, std::function<void(AlbumError)> done) {
                   mirror.trash(photo, mode, receiver, done);
               }).value_or(AlbumError(QStringLiteral("no answer")));
    };
    albums->setTrashAvailable(false);
    LogCapture log;
    EXPECT_EQ(trashed(DeleteMode::ToTrash).kind, AlbumErrorKind::NoTrash);
    EXPECT_TRUE(log.contains(QStringLiteral("Error deleting from Photos library: No Trash can take ") + photo));
    EXPECT_EQ(trashed(DeleteMode::Permanently).kind, AlbumErrorKind::None);
    EXPECT_TRUE(log.contains(QStringLiteral("Successfully deleted photo from Photos library")));
    EXPECT_EQ(albums->permanentlyDeletedPhotos(), QStringList{photo});

    const auto created = [&](const QString& name) {
        return awaitResult<bool>([&](QObject* receiver, std::function<void(bool)> done) {
            mirror.createAlbum(name, receiver, done);
        });
    };
    EXPECT_EQ(created(QStringLiteral("Trips")), std::optional<bool>(true));
    albums->setWriteProblem(QStringLiteral("The Pictures folder cannot be written"));
    EXPECT_EQ(created(QStringLiteral("Birthdays")), std::optional<bool>(false));
    EXPECT_TRUE(albums->albumExists(QStringLiteral("Trips")));
    EXPECT_FALSE(albums->albumExists(QStringLiteral("Birthdays")));
}
