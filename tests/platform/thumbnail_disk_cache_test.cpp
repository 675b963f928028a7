#include "child_process.h"
#include "platform/thumbnail_disk_cache.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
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

    // A cache entry as another program writes it: a PNG (512 × 384 unless said) with the two
    // required keys, and any others.
    static void writeEntry(const QString& file, const QString& uri, const QDateTime& mtime,
                           QSize size = QSize(512, 384), const QHash<QString, QString>& otherKeys = {})
    {
        QDir().mkpath(QFileInfo(file).path());
        QImage image = gradientImage(size.width(), size.height());
        image.setText(QStringLiteral("Thumb::URI"), uri);
        image.setText(QStringLiteral("Thumb::MTime"), QString::number(mtime.toSecsSinceEpoch()));
        for (auto key = otherKeys.begin(); key != otherKeys.end(); ++key)
            image.setText(key.key(), key.value());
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
    WorkerPool cacheWrites(1);
    EXPECT_EQ(downsampledImageWithDiskCache(path, 200, cacheWrites).size(), QSize(200, 150));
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
    WorkerPool cacheWrites(1);
    EXPECT_EQ(downsampledImageWithDiskCache(path, 300, cacheWrites).size(), QSize(300, 225));
    // Written on the pool it was given, once the decode is handed back.
    cacheWrites.waitForDone();
    EXPECT_TRUE(QFileInfo::exists(thumbnailCacheFile(path, 512)));
    EXPECT_FALSE(cachedThumbnail(path, 300).isNull());
}

TEST_F(ThumbnailDiskCacheTest, SmallPhotosAreCoveredByTheirOwnSize)
{
    const QString path = photo(QStringLiteral("small.jpg"), 200, 100);
    ASSERT_TRUE(writeCachedThumbnail(path, 200));
    EXPECT_EQ(QImageReader(thumbnailCacheFile(path, 256)).size(), QSize(200, 100));
    // The whole picture is in the cache, so even a larger request is served from it.
    EXPECT_EQ(cachedThumbnail(path, 250).size(), QSize(200, 100));
}

// The cache is shared with every program of the user, so its entries are input like any file. An
// entry is taken only when it is current and of its size class, and is read without inflating
// text it does not need: text that deflates a thousandfold costs no memory.
TEST_F(ThumbnailDiskCacheTest, CraftedEntriesCostNeitherMemoryNorADecode)
{
    const QString path = photo(QStringLiteral("day.jpg"), 1600, 1200);
    const QString uri = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded());
    const QDateTime mtime = QFileInfo(path).lastModified();
    const QString inflating(32 << 20, QLatin1Char('a'));
    const QHash<QString, QString> bombs{{QStringLiteral("Comment"), inflating},
                                        {QStringLiteral("Description"), inflating},
                                        {QStringLiteral("Thumb::Mimetype"), inflating}};
    const struct {
        const char* name;
        QString uri;
        QSize size;
        QHash<QString, QString> otherKeys;
        QSize served;  // for 200 pixels; 0 × 0 when the entry is not used
    } cases[] = {
        {"inflating text beside current keys", uri, {256, 192}, bombs, {200, 150}},
        {"inflating text beside a foreign URI", QStringLiteral("file:///elsewhere.jpg"), {256, 192}, bombs, {0, 0}},
        {"an inflating URI", inflating, {256, 192}, {}, {0, 0}},
        {"larger than its size class", uri, {2048, 1536}, {}, {0, 0}},
        {"wider than its size class", uri, {4000, 20}, {}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeEntry(thumbnailCacheFile(path, 256), c.uri, mtime, c.size, c.otherKeys);
        const ChildRun run = runInChildProcess([&] {
            const QSize served = cachedThumbnail(path, 200).size();
            return QByteArray::number(served.width()) + 'x' + QByteArray::number(served.height());
        });
        EXPECT_EQ(run.death, "");
        EXPECT_EQ(run.report.toStdString(), QStringLiteral("%1x%2").arg(c.served.width()).arg(c.served.height()).toStdString());
        EXPECT_LT(run.peakGrowthKb, 64 * 1024);
    }
}

// A symbolic link planted in the cache must not have Dayloom write, or change permissions, where
// it points: a link at an entry is replaced by the entry, a linked folder is not written at all.
TEST(ThumbnailDiskCache, WritesNeverGoThroughASymbolicLink)
{
    const struct {
        const char* name;
        QString (*link)(const QString& photo);
        bool linksAFolder;
    } cases[] = {
        {"a link as the entry", [](const QString& photo) { return thumbnailCacheFile(photo, 256); }, false},
        {"a link as the thumbnails folder", [](const QString&) { return QFileInfo(thumbnailCacheFolder(256)).path(); }, true},
        {"a link as the size folder", [](const QString&) { return thumbnailCacheFolder(256); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TempHome home;
        const QString photo = home.filePath(QStringLiteral("Pictures/day.jpg"));
        writeBytes(photo, gradientJpeg(1600, 1200));
        const QString target = home.filePath(c.linksAFolder ? QStringLiteral("elsewhere") : QStringLiteral("mine.png"));
        writeBytes(c.linksAFolder ? target + QStringLiteral("/keep") : target, "mine");
        ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
        const QFile::Permissions permissions = QFileInfo(target).permissions();
        const QString link = c.link(photo);
        QDir().mkpath(QFileInfo(link).path());
        ASSERT_TRUE(QFile::link(target, link));

        EXPECT_EQ(writeCachedThumbnail(photo, 200), !c.linksAFolder);
        EXPECT_EQ(QFileInfo(target).permissions(), permissions);
        if (c.linksAFolder) {
            EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                          .join(QLatin1Char(' '))
                          .toStdString(),
                      "keep");
        } else {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll().toStdString(), "mine");
            EXPECT_FALSE(QFileInfo(link).isSymLink());
            EXPECT_EQ(QImageReader(link).size(), QSize(256, 192));
        }
    }
}
