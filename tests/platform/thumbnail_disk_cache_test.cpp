#include "platform/thumbnail_disk_cache.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace dayloom;
using namespace dayloom::test;

namespace {

class ThumbnailDiskCacheTest : public TempHomeTest {
protected:
    QString photo(const QString& name, int width, int height)
    {
        const QString path = home.filePath(QStringLiteral("Pictures/") + name);
        writeBytes(path, gradientJpeg(width, height));
        return path;
    }

    // A cache entry as another program writes it: a 512 × 384 PNG with the two required keys.
    static void writeEntry(const QString& file, const QString& uri, const QDateTime& mtime)
    {
        QDir().mkpath(QFileInfo(file).path());
        QImage image = gradientImage(512, 384);
        image.setText(QStringLiteral("Thumb::URI"), uri);
        image.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime.toSecsSinceEpoch()));
        ASSERT_TRUE(image.save(file, "png"));
    }

    // Replaces the file's bytes and keeps its modification time, so only a decode could notice.
    static void replaceKeepingTime(const QString& path, const QByteArray& bytes)
    {
        const QDateTime mtime = QFileInfo(path).lastModified();
        writeBytes(path, bytes);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(mtime, QFileDevice::FileModificationTime));
        file.close();
        ASSERT_EQ(QFileInfo(path).lastModified().toSecsSinceEpoch(), mtime.toSecsSinceEpoch());
    }
};

}  // namespace

TEST_F(ThumbnailDiskCacheTest, EntriesFollowTheFreedesktopLayout)
{
    const QString path = photo(QStringLiteral("a b.jpg"), 1200, 900);
    const QByteArray uri = QUrl::fromLocalFile(path).toEncoded();
    EXPECT_TRUE(uri.contains("a%20b.jpg"));
    const QString expected = home.filePath(QStringLiteral(".cache/thumbnails/large/")) +
                             QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex() + QStringLiteral(".png");
    EXPECT_EQ(QFileInfo(thumbnailCacheFile(path, 256)).absoluteFilePath(), QFileInfo(expected).absoluteFilePath());

    ASSERT_TRUE(writeCachedThumbnail(path, 200));
    const QImage entry(thumbnailCacheFile(path, 256), "png");
    EXPECT_EQ(entry.text(QStringLiteral("Thumb::URI")), QString::fromUtf8(uri));
    EXPECT_EQ(entry.text(QStringLiteral("Thumb::MTime")),
              QString::number(QFileInfo(path).lastModified().toSecsSinceEpoch()));
    EXPECT_EQ(entry.size(), QSize(256, 192));
    // 400 pixels need the next size up.
    ASSERT_TRUE(writeCachedThumbnail(path, 400));
    EXPECT_EQ(QImageReader(thumbnailCacheFile(path, 512)).size(), QSize(512, 384));
    // Nothing is cached beyond the largest size.
    EXPECT_FALSE(writeCachedThumbnail(path, 1100));
}

TEST_F(ThumbnailDiskCacheTest, ACurrentEntryIsUsedWithoutDecodingThePhoto)
{
    const QString path = photo(QStringLiteral("day.jpg"), 1600, 1200);
    EXPECT_TRUE(cachedThumbnail(path, 200).isNull());
    ASSERT_TRUE(writeCachedThumbnail(path, 200));
    replaceKeepingTime(path, "no longer a JPEG");

    const QImage fromCache = cachedThumbnail(path, 200);
    EXPECT_EQ(fromCache.size(), QSize(200, 150));
    EXPECT_EQ(downsampledImageWithDiskCache(path, 200).size(), QSize(200, 150));
    // Aspect-fill requests are served by the short side.
    EXPECT_EQ(cachedThumbnail(path, 150, DownsampleMode::ShortSideAtLeast).size(), QSize(200, 150));
    // More than the entry holds: not served.
    EXPECT_TRUE(cachedThumbnail(path, 300).isNull());
}

TEST_F(ThumbnailDiskCacheTest, StaleOrForeignEntriesAreIgnored)
{
    const QString path = photo(QStringLiteral("day.jpg"), 1600, 1200);
    ASSERT_TRUE(writeCachedThumbnail(path, 200));
    // The photo changed after its thumbnail was made.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QFileInfo(path).lastModified().addSecs(60), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_TRUE(cachedThumbnail(path, 200).isNull());

    // An entry whose URI names another file (a hash collision or a copied cache) is not used.
    writeEntry(thumbnailCacheFile(path, 512), QStringLiteral("file:///elsewhere.jpg"), QFileInfo(path).lastModified());
    EXPECT_TRUE(cachedThumbnail(path, 200).isNull());
}

TEST_F(ThumbnailDiskCacheTest, ThumbnailsOfOtherProgramsAreReused)
{
    const QString path = photo(QStringLiteral("day.jpg"), 1600, 1200);
    writeEntry(thumbnailCacheFile(path, 512), QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()),
               QFileInfo(path).lastModified());
    replaceKeepingTime(path, "not decodable");
    EXPECT_EQ(cachedThumbnail(path, 340).size(), QSize(340, 255));
}

TEST_F(ThumbnailDiskCacheTest, ADecodeFillsTheCacheInTheBackground)
{
    const QString path = photo(QStringLiteral("day.jpg"), 1600, 1200);
    EXPECT_EQ(downsampledImageWithDiskCache(path, 300).size(), QSize(300, 225));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(thumbnailCacheFile(path, 512)), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!cachedThumbnail(path, 300).isNull(), 10000);
}

TEST_F(ThumbnailDiskCacheTest, SmallPhotosAreCoveredByTheirOwnSize)
{
    const QString path = photo(QStringLiteral("small.jpg"), 200, 100);
    ASSERT_TRUE(writeCachedThumbnail(path, 200));
    EXPECT_EQ(QImageReader(thumbnailCacheFile(path, 256)).size(), QSize(200, 100));
    // The whole picture is in the cache, so even a larger request is served from it.
    EXPECT_EQ(cachedThumbnail(path, 250).size(), QSize(200, 100));
}
