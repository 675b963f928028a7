/*
 * Tests how PhotoStore loads images for local files and album photos: thumbnails, aspect ratios
 * and full images. Each helper wraps an asynchronous store call that reports to a receiver object
 * and a callback, waits on it with awaitResult, and maps a missing result to a null image or -1.
 * The tests check that thumbnails are cached by id and size and cleared when the application goes
 * inactive. They also check that pending album reads can be cancelled, that EXIF orientation
 * changes the ratio, that a destroyed receiver gets no result, and that an album folder reached
 * through a symbolic link still works.
 */
#include "platform/pictures_album_folders.h"
#include "store_fixture.h"

#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>

using namespace dayloom;
using namespace dayloom::test;

namespace {

// A fixed id given to a photo that has no file behind it in the full-image cases.
const QUuid kId = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));

}  // namespace

class StoreImagesTest : public StoreTest {
protected:
    // If awaitResult yields no value, this returns a null image, so a failed wait and a failed
    // decode look alike to the caller.
    QImage thumbnail(const Photo& photo, double targetSize, double scale)
    {
        return awaitResult<QImage>([&](QObject* r, std::function<void(QImage)> done) {
                   store->loadThumbnail(photo, targetSize, scale, r, done);
               }).value_or(QImage());
    }
    // -1 marks that no answer arrived, which keeps it apart from the 1.0 fallback the store gives
    // for unreadable photos.
    double aspectRatio(const Photo& photo)
    {
        return awaitResult<double>([&](QObject* r, std::function<void(double)> done) {
                   store->aspectRatio(photo, r, done);
               }).value_or(-1);
    }
    // A local photo whose file is `jpeg`.
    Photo localPhoto(const QByteArray& jpeg, const QString& name = QStringLiteral("LOCAL.jpg"))
    {
        // The file is written into the store's photo folder and the record keeps only the bare
        // name, so the store must resolve the name against that folder.
        writeBytes(QDir(store->photosDirectory()).filePath(name), jpeg);
        return Photo{QUuid::createUuid(), 0, name};
    }
};

TEST_F(StoreImagesTest, LocalThumbnailsAreDecodedSmallAndCachedUntilDeactivation)
{
    startStore();
    const Photo photo = localPhoto(gradientJpeg(1600, 1200));
    // For this 1600x1200 source the decoded thumbnail is 800x600, and the cache holds it under the
    // key built from the id and 800.
    const QImage first = thumbnail(photo, 480, 2);
    EXPECT_EQ(first.size(), QSize(800, 600));
    EXPECT_TRUE(store->thumbnailCache().contains(PhotoStore::thumbnailCacheKey(photo.id, 800)));

    // The file is gone, yet the same key answers from the cache; another size is a new entry.
    QFile::remove(QDir(store->photosDirectory()).filePath(photo.filename));
    // The file is already deleted, so an equal cacheKey shows the very same QImage came back from
    // the cache rather than from a new decode.
    EXPECT_EQ(thumbnail(photo, 480, 2).cacheKey(), first.cacheKey());
    // A target of 100 at scale 1 has no cache entry and the file is gone, so the result is null.
    EXPECT_TRUE(thumbnail(photo, 100, 1).isNull());

    // The application stops being active (announced as the platform announces it): the
    // thumbnails go, so the next request decodes again.
    ASSERT_GT(store->thumbnailCache().count(), 0);
    // Emitting the QGuiApplication signal directly stands in for the platform's notification; the
    // store empties its thumbnail cache in response.
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(store->thumbnailCache().count(), 0);
    // With the cache empty and the file removed, a repeat request can only fail.
    EXPECT_TRUE(thumbnail(photo, 480, 2).isNull());
}

TEST_F(StoreImagesTest, AlbumThumbnailsCanBeCancelled)
{
    // An empty write problem makes the fake Pictures folder writable, and the store lists photos
    // from the album only in that state.
    albums->setWriteProblem({});
    albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("a.jpg"), QDateTime::currentDateTime(), gradientImage(300, 200), {}});
    startStore();
    const Photo photo = store->photos().at(0);

    // The 300x200 album photo comes back as 150x100, keeping its 3:2 ratio.
    EXPECT_EQ(thumbnail(photo, 100, 1).size(), QSize(150, 100));
    EXPECT_TRUE(store->pendingAlbumThumbnails().isEmpty());

    // The read waits, so the load is still pending when the tile cancels it; the read that
    // follows, if it started at all, is thrown away.
    albums->setHoldReads(true);
    // All of this runs inside the request, so cancellation happens before any held read can
    // finish; releasing the reads afterwards lets the callback fire.
    const auto cancelled = awaitResult<QImage>([&](QObject* r, std::function<void(QImage)> done) {
        store->loadThumbnail(photo, 60, 2, r, done);
        EXPECT_EQ(store->pendingAlbumThumbnails().size(), 1);
        store->cancelThumbnailRequest(photo.id);
        EXPECT_TRUE(store->pendingAlbumThumbnails().isEmpty());
        albums->releaseReads();
    });
    // The callback still arrives, but with a null image. No read stays held, and nothing is cached
    // under the key for 120, which is 60 times scale 2.
    ASSERT_TRUE(cancelled.has_value());
    EXPECT_TRUE(cancelled->isNull());
    EXPECT_EQ(albums->heldReads(), 0);
    EXPECT_TRUE(store->pendingAlbumThumbnails().isEmpty());
    EXPECT_FALSE(store->thumbnailCache().contains(PhotoStore::thumbnailCacheKey(photo.id, 120)));
}

TEST_F(StoreImagesTest, AspectRatiosApplyOrientationAndFallBackToOne)
{
    startStore();
    // EXIF orientation 6 means a quarter turn, so the 400x300 pixels are read as 300x400, which
    // gives a ratio of 0.75.
    const Photo rotated = localPhoto(withExifOrientation(gradientJpeg(400, 300), 6), QStringLiteral("R.jpg"));
    EXPECT_DOUBLE_EQ(aspectRatio(rotated), 0.75);

    const Photo missing{QUuid::createUuid(), 0, QStringLiteral("GONE.jpg")};
    EXPECT_DOUBLE_EQ(aspectRatio(missing), 1.0);
    // The 1.0 fallback is cached under the id text, which is why the later file does not change
    // it.
    EXPECT_DOUBLE_EQ(store->aspectRatioCache().value(missing.idText()), 1.0);
    // Remembered: a file appearing later does not change the answer.
    writeBytes(QDir(store->photosDirectory()).filePath(missing.filename), gradientJpeg(200, 100));
    EXPECT_DOUBLE_EQ(aspectRatio(missing), 1.0);
}

TEST_F(StoreImagesTest, FullImagesComeFromTheFileOrTheAlbum)
{
    albums->setWriteProblem({});
    albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("a.jpg"), QDateTime::currentDateTime(), gradientImage(30, 20), {}});
    startStore();
    const Photo fromAlbum = store->photos().at(0);
    // This local file is 40x30 with orientation 6, so it is expected back as 30x40, while the
    // album photo keeps 30x20.
    const Photo local = localPhoto(withExifOrientation(gradientJpeg(40, 30), 6));

    // Local files are decoded straight into the plain bitmap the viewers draw.
    const auto localImage = awaitResult<QImage>([&](QObject* r, std::function<void(QImage)> done) {
        store->loadFullImage(local, r, done);
    });
    const QImage::Format format = localImage.value_or(QImage()).format();
    // Either of two 32-bit formats is accepted.
    EXPECT_TRUE(format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied) << format;

    const struct {
        Photo photo;
        QSize size;
    } cases[] = {{local, QSize(30, 40)}, {fromAlbum, QSize(30, 20)}, {Photo{kId, 0, QStringLiteral("nothing")}, QSize()}};
    for (const auto& c : cases) {
        EXPECT_EQ(store->photoExists(c.photo), c.size.isValid()) << c.photo.filename.toStdString();
        const auto image = awaitResult<QImage>([&](QObject* r, std::function<void(QImage)> done) {
            store->loadFullImage(c.photo, r, done);
        });
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->isNull(), !c.size.isValid()) << c.photo.filename.toStdString();
        if (c.size.isValid()) {
            EXPECT_EQ(image->size(), c.size) << c.photo.filename.toStdString();
        }
    }
}

TEST_F(StoreImagesTest, ResultsAreNotDeliveredToAReceiverThatIsGone)
{
    startStore();
    const Photo photo = localPhoto(gradientJpeg(64, 64));
    bool delivered = false;
    auto receiver = std::make_unique<QObject>();
    store->loadThumbnail(photo, 100, 1, receiver.get(), [&](QImage) { delivered = true; });
    // The receiver is destroyed before any event loop runs, so when the result arrives there is no
    // live receiver and the callback must not run.
    receiver.reset();
    // The store still caches the decoded thumbnail, so a second request shows the work finished.
    const QImage again = thumbnail(photo, 100, 1);
    EXPECT_FALSE(again.isNull());
    EXPECT_FALSE(delivered);
}

TEST_F(StoreImagesTest, AnAlbumFolderThatIsALinkGivesThumbnailsAndDeletes)
{
    // The album is a synced folder elsewhere, linked into Pictures.
    const QString synced = home.filePath(QStringLiteral("Sync/Dayloom"));
    writeBytes(synced + QStringLiteral("/a.jpg"), gradientJpeg(300, 200));
    QDir().mkpath(home.pictures());
    // The link target holds the only real copy of the file, so the delete check below proves the
    // deletion followed the link.
    ASSERT_TRUE(QFile::link(synced, home.pictures() + QStringLiteral("/Dayloom")));
    // This uses the real PicturesAlbumFolders over the home Pictures folder instead of the fake,
    // so the link is seen as an ordinary album folder.
    store = std::make_unique<PhotoStore>(std::make_shared<PicturesAlbumFolders>(home.pictures()));
    waitForPhotoList();
    ASSERT_EQ(store->photos().size(), 1u);
    const Photo photo = store->photos().front();
    // Album photo filenames are the album name and the file name joined by a slash.
    EXPECT_EQ(photo.filename, QStringLiteral("Dayloom/a.jpg"));
    EXPECT_TRUE(store->photoExists(photo));
    EXPECT_EQ(thumbnail(photo, 100, 1).size(), QSize(150, 100));
    // 300 divided by 200 gives 1.5.
    EXPECT_DOUBLE_EQ(aspectRatio(photo), 1.5);

    LogCapture log;
    EXPECT_EQ(deletePhoto(photo), QString());
    ASSERT_TRUE(log.waitForLines(1));
    EXPECT_EQ(log.lines().value(0), QStringLiteral("Successfully deleted photo from Photos library"));
    // The file at the link target is removed, not just the entry under Pictures.
    EXPECT_FALSE(QFileInfo::exists(synced + QStringLiteral("/a.jpg")));
}
