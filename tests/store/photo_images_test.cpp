/*
 * Checks how photo images are sized, keyed and found. The static thumbnail helpers map a target
 * size and display scale to a pixel dimension, a cache key and a cache cost. A `PhotoImages` set
 * up with a storage folder and fake album folders decides from a photo's file name whether it is a
 * local file. It then answers whether the photo exists and, asynchronously, what its aspect ratio
 * is.
 */
#include "store/photo_images.h"
#include "support/await.h"
#include "support/fake_album_folders.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QDir>

#include <gtest/gtest.h>

using namespace dayloom;
using namespace dayloom::test;

namespace {

const QUuid kId = QUuid::fromString(QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));

}  // namespace

TEST(ThumbnailSize, PixelDimensionAndKeyFollowTargetSizeAndScale)
{
    const struct {
        double targetSize, scale;
        int pixels;
    } cases[] = {{480, 2, 800}, {10, 1, 96}, {1000, 1, 400}, {150, 2, 300}, {30, 3, 96}, {99.9, 1, 99}};
    for (const auto& c : cases)
        EXPECT_EQ(PhotoImages::thumbnailPixelDimension(c.targetSize, c.scale), c.pixels) << c.targetSize << "@" << c.scale;
    // The key is the id's text without braces, a hyphen, and the pixel dimension.
    EXPECT_EQ(PhotoImages::thumbnailCacheKey(kId, 800), QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF-800"));
    // The cost of 800 matches 20 × 10 pixels at four bytes each in RGB32.
    EXPECT_EQ(PhotoImages::thumbnailCacheCost(QImage(20, 10, QImage::Format_RGB32)), 800);
}

// A photo's name says where its pictures come from: a plain file name, from the storage folder
// only (never from an album photo of that name); anything else, from the album folders.
TEST(PhotoImagesSources, StoredNamesAndAlbumPathsAreReadFromTheirOwnPlaces)
{
    TempHome home;
    const QString folder = home.filePath(QStringLiteral("DayloomPhotos"));
    writeBytes(QDir(folder).filePath(QStringLiteral("here.jpg")), gradientJpeg(40, 30));
    auto albums = std::make_shared<FakeAlbumFolders>();
    // `putPhoto` returns the album-relative path of the new photo, and that path is used as the
    // photo's file name. The 30 × 60 image gives the ratio 0.5 expected below.
    const QString albumPath = albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("there.jpg"), QDateTime::currentDateTime(), gradientImage(30, 60), {}});
    // An album photo in the Pictures folder itself, named like a file of the storage folder.
    albums->putPhoto(QString(), {QStringLiteral("gone.jpg"), QDateTime::currentDateTime(), gradientImage(30, 60), {}});
    PhotoImages images(folder, albums);

    // `local` is the expected answer of `isLocalFileName`, and `exists` says whether the picture
    // can be found. `ratio` is width over height; 1.0 is expected when no picture is there to
    // measure.
    const struct {
        QString filename;
        bool local;
        bool exists;
        double ratio;
    } cases[] = {
        {QStringLiteral("here.jpg"), true, true, 40.0 / 30.0},
        {albumPath, false, true, 0.5},
        {QStringLiteral("gone.jpg"), false, true, 0.5},
        {uuidText(kId) + QStringLiteral(".jpg"), true, false, 1.0},
        {QStringLiteral("Dayloom/missing.jpg"), false, false, 1.0},
    };
    for (const auto& c : cases) {
        const Photo photo{QUuid::createUuid(), 0, c.filename};
        EXPECT_EQ(images.isLocalFileName(c.filename), c.local) << c.filename.toStdString();
        // A local path is given only for a local name whose file exists.
        EXPECT_EQ(images.localFilePath(photo).has_value(), c.local && c.exists) << c.filename.toStdString();
        EXPECT_EQ(images.photoExists(photo), c.exists) << c.filename.toStdString();
        // The ratio arrives through a callback. `awaitResult` wraps it in an optional, which stays
        // empty if no answer comes.
        const auto ratio = awaitResult<double>([&](QObject* r, std::function<void(double)> done) {
            images.aspectRatio(photo, r, done);
        });
        EXPECT_EQ(ratio, std::optional<double>(c.ratio)) << c.filename.toStdString();
    }
}
