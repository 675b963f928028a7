#include "child_process.h"
#include "platform/exif.h"
#include "platform/image_io.h"
#include "support/process_runner.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QTimeZone>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace dayloom;
using namespace dayloom::test;

namespace {

QColor pixelAt(const QImage& image, double fx, double fy)
{
    return image.pixelColor(int(fx * (image.width() - 1)), int(fy * (image.height() - 1)));
}

constexpr quint16 kDateTimeOriginal = 0x9003;
constexpr quint16 kOffsetTimeOriginal = 0x9011;
constexpr quint16 kSubSecTimeOriginal = 0x9291;

struct AsciiTag {
    quint16 tag;
    QByteArray text;
};

// `jpeg` with an EXIF block laid out by hand in the byte order `order` ("II" little-endian,
// "MM" big-endian): IFD0 holding only the pointer to the EXIF IFD, which holds `tags` (in
// ascending order) as ASCII values, inline up to four bytes and after the IFD beyond that.
QByteArray withExifAsciiTags(const QByteArray& jpeg, const char* order, const std::vector<AsciiTag>& tags)
{
    const bool bigEndian = QByteArrayView(order) == "MM";
    QByteArray tiff;
    const auto put = [&](quint32 value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            tiff.append(char(value >> 8 * (bigEndian ? bytes - 1 - i : i)));
    };
    // An IFD entry: tag, type, count, then the value or where it is.
    const auto putEntry = [&](quint16 tag, quint16 type, quint32 count) {
        put(tag, 2);
        put(type, 2);
        put(count, 4);
    };
    tiff.append(order, 2);
    put(42, 2);
    put(8, 4);
    const quint32 exifIfd = 8 + 2 + 12 + 4;
    put(1, 2);
    putEntry(0x8769, 4, 1);  // the EXIF IFD's place, a LONG
    put(exifIfd, 4);
    put(0, 4);
    QByteArray values;
    const auto valuesAt = quint32(exifIfd + 2 + 12 * tags.size() + 4);
    put(quint32(tags.size()), 2);
    for (const AsciiTag& tag : tags) {
        const QByteArray value = tag.text + '\0';
        putEntry(tag.tag, 2, quint32(value.size()));  // ASCII
        if (value.size() <= 4) {
            tiff.append(value.leftJustified(4, '\0'));
        } else {
            put(valuesAt + quint32(values.size()), 4);
            values.append(value.leftJustified(value.size() + value.size() % 2, '\0'));
        }
    }
    put(0, 4);
    tiff.append(values);

    QByteArray segment("\xff\xe1", 2);
    const qsizetype length = 2 + 6 + tiff.size();
    segment.append(char(length >> 8));
    segment.append(char(length & 0xff));
    segment.append("Exif\0\0", 6);
    segment.append(tiff);
    return QByteArray(jpeg).insert(2, segment);
}

// The byte order that the EXIF block of `jpeg` declares.
QByteArray exifByteOrderOf(const QByteArray& jpeg)
{
    const qsizetype at = jpeg.indexOf(QByteArrayView("Exif\0\0", 6));
    return at < 0 ? QByteArray() : jpeg.mid(at + 6, 2);
}

}  // namespace

TEST(Exif, EncodedJpegCarriesTheDateTakenWithItsOffsetAndMilliseconds)
{
    const QImage image = gradientImage(64, 48);
    const QDateTime cases[] = {
        QDateTime(QDate(2025, 3, 5), QTime(8, 30, 12, 345), QTimeZone(3600)),
        QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 0), QTimeZone(-5 * 3600 - 1800)),
        QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 7), Qt::UTC),
    };
    for (const QDateTime& taken : cases) {
        const QByteArray jpeg = encodeJpeg(image, taken);
        ASSERT_FALSE(jpeg.isEmpty());
        const std::optional<QDateTime> read = exifDateTaken(jpeg);
        ASSERT_TRUE(read.has_value()) << taken.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(read->toMSecsSinceEpoch(), taken.toMSecsSinceEpoch()) << taken.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(read->offsetFromUtc(), taken.offsetFromUtc());
        EXPECT_EQ(decodeImageData(jpeg).size(), image.size());
    }
}

TEST(Exif, WithoutAValidOffsetTheDateIsLocalTime)
{
    const struct {
        QByteArray offset;  // what the file records instead of "+02:00"
        std::optional<int> seconds;
    } cases[] = {
        {QByteArray(6, '\0'), std::nullopt},  // blank: only DateTimeOriginal remains
        {"+18:00", std::nullopt},              // beyond any time zone
        {"-14:01", std::nullopt},
        {"+14:00", 14 * 3600},
        {"-12:00", -12 * 3600},
        {"+05:45", 5 * 3600 + 45 * 60},
    };
    for (const auto& c : cases) {
        QByteArray jpeg = encodeJpeg(gradientImage(16, 16), QDateTime(QDate(2025, 6, 1), QTime(9, 0), QTimeZone(7200)));
        const qsizetype at = jpeg.indexOf("+02:00");
        ASSERT_GT(at, 0);
        jpeg.replace(at, 6, c.offset);
        const std::optional<QDateTime> read = exifDateTaken(jpeg);
        ASSERT_TRUE(read.has_value()) << c.offset.toStdString();
        EXPECT_EQ(read->date(), QDate(2025, 6, 1)) << c.offset.toStdString();
        EXPECT_EQ(read->time(), QTime(9, 0)) << c.offset.toStdString();
        if (c.seconds)
            EXPECT_EQ(read->offsetFromUtc(), *c.seconds) << c.offset.toStdString();
        else
            EXPECT_EQ(read->timeSpec(), Qt::LocalTime) << c.offset.toStdString();
    }
}

TEST(Exif, NoDateInFilesWithoutOne)
{
    EXPECT_FALSE(exifDateTaken(gradientJpeg(16, 16)).has_value());
    EXPECT_FALSE(exifDateTaken(withExifOrientation(gradientJpeg(16, 16), 6)).has_value());
    EXPECT_FALSE(exifDateTaken(QByteArray("not a jpeg")).has_value());
    EXPECT_FALSE(exifDateTaken(QByteArray("\xff\xd8\xff\xe1\x00\x02", 6)).has_value());
}

TEST(Exif, BothByteOrdersGiveTheSameDate)
{
    const struct {
        const char* name;
        std::vector<AsciiTag> tags;
        std::optional<QDateTime> expected;
    } cases[] = {
        {"offset and milliseconds stored after the IFD",
         {{kDateTimeOriginal, "2019:07:04 12:00:00"}, {kOffsetTimeOriginal, "+14:00"}, {kSubSecTimeOriginal, "1234"}},
         QDateTime(QDate(2019, 7, 4), QTime(12, 0, 0, 123), QTimeZone(14 * 3600))},
        {"tenths held inline",
         {{kDateTimeOriginal, "2024:12:31 23:59:59"}, {kOffsetTimeOriginal, "-05:30"}, {kSubSecTimeOriginal, "7"}},
         QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 700), QTimeZone(-5 * 3600 - 1800))},
        {"date alone is local time",
         {{kDateTimeOriginal, "2001:01:01 00:00:00"}},
         QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::LocalTime)},
        {"no date", {{kOffsetTimeOriginal, "+01:00"}, {kSubSecTimeOriginal, "345"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        for (const char* order : {"II", "MM"}) {
            SCOPED_TRACE(std::string(c.name) + ", " + order);
            const QByteArray jpeg = withExifAsciiTags(gradientJpeg(16, 16), order, c.tags);
            ASSERT_EQ(exifByteOrderOf(jpeg), order);
            const std::optional<QDateTime> read = exifDateTaken(jpeg);
            ASSERT_EQ(read.has_value(), c.expected.has_value());
            if (!read)
                continue;
            EXPECT_EQ(read->toMSecsSinceEpoch(), c.expected->toMSecsSinceEpoch());
            EXPECT_EQ(read->timeSpec(), c.expected->timeSpec());
            EXPECT_EQ(read->offsetFromUtc(), c.expected->offsetFromUtc());
        }
    }
}

class ImageIoTest : public TempHomeTest {
protected:
    // exiftool's answer for the file, one "Tag: value" per line (-s -s: tag names, no padding).
    QStringList exiftool(const QStringList& arguments, const QString& path)
    {
        const ProcessResult result = runProgram(QStringLiteral("exiftool"), QStringList{QStringLiteral("-s"), QStringLiteral("-s")} + arguments + QStringList{path});
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        QStringList lines = result.out;
        lines.sort();
        return lines;
    }
};

TEST_F(ImageIoTest, WrittenExifIsValid)
{
    const QString path = home.filePath(QStringLiteral("new.jpg"));
    writeBytes(path, encodeJpeg(gradientImage(64, 48), QDateTime(QDate(2025, 3, 5), QTime(8, 30, 12, 345), QTimeZone(3600))));
    EXPECT_EQ(exiftool({QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-a")}, path),
              QStringList{QStringLiteral("Validate: OK")});
    const QStringList tags = exiftool({QStringLiteral("-DateTimeOriginal"), QStringLiteral("-OffsetTimeOriginal"),
                                       QStringLiteral("-SubSecTimeOriginal"), QStringLiteral("-ExifImageWidth"),
                                       QStringLiteral("-ExifImageHeight")},
                                      path);
    EXPECT_EQ(tags, (QStringList{QStringLiteral("DateTimeOriginal: 2025:03:05 08:30:12"), QStringLiteral("ExifImageHeight: 48"),
                                 QStringLiteral("ExifImageWidth: 64"), QStringLiteral("OffsetTimeOriginal: +01:00"),
                                 QStringLiteral("SubSecTimeOriginal: 345")}));
}

TEST_F(ImageIoTest, DatingAJpegKeepsItsPixelsAndItsOtherTags)
{
    // A camera's file: its own EXIF with other tags, and an orientation.
    const QString original = home.filePath(QStringLiteral("camera.jpg"));
    writeBytes(original, withExifOrientation(gradientJpeg(120, 80), 6));
    ASSERT_EQ(runProgram(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                                      QStringLiteral("-Make=Testcam"), QStringLiteral("-Model=TC-1"),
                                                      QStringLiteral("-Artist=Ann Example"), QStringLiteral("-FNumber=2.8"),
                                                      QStringLiteral("-DateTimeOriginal=2020:01:02 03:04:05"), original})
                  .exitCode,
              0);
    QFile file(original);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();

    const QDateTime taken(QDate(2024, 7, 8), QTime(10, 11, 12, 500), QTimeZone(-4 * 3600));
    const QByteArray dated = withExifDateTaken(before, taken);
    ASSERT_FALSE(dated.isEmpty());
    const QString path = home.filePath(QStringLiteral("dated.jpg"));
    writeBytes(path, dated);

    EXPECT_EQ(decodeImageData(dated), decodeImageData(before));
    EXPECT_EQ(imagePixelSize(path), QSize(80, 120));
    const std::optional<QDateTime> read = exifDateTaken(dated);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->toMSecsSinceEpoch(), taken.toMSecsSinceEpoch());
    const QStringList tags = exiftool({QStringLiteral("-Make"), QStringLiteral("-Model"), QStringLiteral("-Artist"),
                                       QStringLiteral("-FNumber"), QStringLiteral("-Orientation#")},
                                      path);
    EXPECT_EQ(tags, (QStringList{QStringLiteral("Artist: Ann Example"), QStringLiteral("FNumber: 2.8"), QStringLiteral("Make: Testcam"),
                                 QStringLiteral("Model: TC-1"), QStringLiteral("Orientation: 6")}));
    EXPECT_EQ(exiftool({QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-a")}, path),
              QStringList{QStringLiteral("Validate: OK")});
    // Only the EXIF segment changed: one of them, and the image data is the original's.
    EXPECT_EQ(dated.count(QByteArrayView("Exif\0\0", 6)), 1);
    const QByteArray scan = before.mid(before.indexOf("\xff\xda"));
    EXPECT_TRUE(dated.endsWith(scan));
    EXPECT_TRUE(withExifDateTaken("not a jpeg", taken).isEmpty());
}

TEST_F(ImageIoTest, DatingKeepsTheByteOrderOfAnOriginal)
{
    const QDateTime taken(QDate(2024, 7, 8), QTime(10, 11, 12, 500), QTimeZone(-4 * 3600));
    for (const char* order : {"II", "MM"}) {
        SCOPED_TRACE(order);
        const QByteArray original =
            withExifAsciiTags(gradientJpeg(64, 48), order, {{kDateTimeOriginal, "2020:01:02 03:04:05"}});
        const QByteArray dated = withExifDateTaken(original, taken);
        ASSERT_FALSE(dated.isEmpty());
        const QString path = home.filePath(QStringLiteral("dated-%1.jpg").arg(QLatin1String(order)));
        writeBytes(path, dated);

        EXPECT_EQ(exifByteOrderOf(dated), order);
        const std::optional<QDateTime> read = exifDateTaken(dated);
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->toMSecsSinceEpoch(), taken.toMSecsSinceEpoch());
        EXPECT_EQ(read->offsetFromUtc(), taken.offsetFromUtc());
        const QStringList tags = exiftool(
            {QStringLiteral("-ExifByteOrder#"), QStringLiteral("-ExifImageWidth"), QStringLiteral("-ExifImageHeight")}, path);
        EXPECT_EQ(tags, (QStringList{QStringLiteral("ExifByteOrder: ") + QLatin1String(order),
                                     QStringLiteral("ExifImageHeight: 48"), QStringLiteral("ExifImageWidth: 64")}));
        EXPECT_EQ(exiftool({QStringLiteral("-validate"), QStringLiteral("-warning"), QStringLiteral("-a")}, path),
                  QStringList{QStringLiteral("Validate: OK")});
    }
}

TEST_F(ImageIoTest, DownsamplesInsideTheDecoderWithOrientationApplied)
{
    // Stored 1200 × 900, shown rotated a quarter turn clockwise: 900 × 1200.
    const QString path = home.filePath(QStringLiteral("rotated.jpg"));
    writeBytes(path, withExifOrientation(gradientJpeg(1200, 900), 6));

    EXPECT_EQ(imagePixelSize(path), QSize(900, 1200));
    const QImage thumbnail = downsampledImage(path, 200);
    EXPECT_EQ(thumbnail.size(), QSize(150, 200));
    // After the rotation the stored top-left corner (dark) is at the top right.
    EXPECT_LT(pixelAt(thumbnail, 1, 0).red() + pixelAt(thumbnail, 1, 0).green(), 60);
    EXPECT_GT(pixelAt(thumbnail, 0, 1).red(), 200);

    EXPECT_EQ(downsampledImage(path, 100, DownsampleMode::ShortSideAtLeast).size(), QSize(100, 133));
}

TEST(ImageIo, LargeImagesGetAHugePageAlignedMappingOfTheirOwn)
{
    constexpr std::uintptr_t kHugePage = 2 << 20;
    const QImage small = newImage(QSize(64, 48), QImage::Format_RGB32);
    EXPECT_EQ(small.size(), QSize(64, 48));
    EXPECT_EQ(small.format(), QImage::Format_RGB32);

    // 3000 × 3000 × 4 bytes is beyond what the heap keeps.
    QImage large = newImage(QSize(3000, 3000), QImage::Format_RGB32);
    ASSERT_FALSE(large.isNull());
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large.constBits()) % kHugePage, 0u);
    EXPECT_EQ(large.bytesPerLine(), 3000 * 4);
    large.fill(Qt::red);
    large.setPixelColor(2999, 2999, Qt::blue);
    // A copy is shared, then detached on its first write, as with any image.
    QImage copy = large;
    copy.setPixelColor(0, 0, Qt::green);
    EXPECT_EQ(large.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(copy.pixelColor(2999, 2999), QColor(Qt::blue));
    EXPECT_TRUE(newImage(QSize(1, 1), QImage::Format_Invalid).isNull());
}

namespace {

// Whether glibc serves an image of 8 MB (a 1080p frame's size) with a mapping of its own rather
// than from the heap: a mapping adds to mallinfo2's count of them while it lives.
bool largeImageMappedApart()
{
    const std::size_t before = mallinfo2().hblks;
    const QImage image(2048, 4096, QImage::Format_Grayscale8);
    return mallinfo2().hblks > before;
}

// How many of the pages from `begin` to `end` (page-aligned) are in memory; an address that no
// longer belongs to the process holds none.
std::size_t residentPages(std::uintptr_t begin, std::uintptr_t end)
{
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    std::size_t resident = 0;
    for (std::uintptr_t at = begin; at < end; at += page) {
        unsigned char state = 0;
        if (mincore(reinterpret_cast<void*>(at), page, &state) == 0 && (state & 1))
            ++resident;
    }
    return resident;
}

}  // namespace

TEST(LargeImageMemory, HeapKeepsLargeImagesOnlyWhileAScopeLives)
{
    for (const bool firstEndsFirst : {true, false}) {
        SCOPED_TRACE(firstEndsFirst ? "overlapping scopes" : "nested scopes");
        std::optional<LargeImageMemoryScope> first(std::in_place);
        EXPECT_FALSE(largeImageMappedApart());
        std::optional<LargeImageMemoryScope> second(std::in_place);
        (firstEndsFirst ? first : second).reset();
        EXPECT_FALSE(largeImageMappedApart()) << "one scope ended while another lives";
        (firstEndsFirst ? second : first).reset();
        EXPECT_TRUE(largeImageMappedApart()) << "the last scope ended";
    }
}

TEST(LargeImageMemory, FreedImagesGoBackToTheSystemWhenTheLastScopeEnds)
{
    malloc_trim(0);  // nothing free at the top of the heap from before
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    std::optional<LargeImageMemoryScope> scope(std::in_place);
    std::uintptr_t begin = 0, end = 0;
    {
        // 24 MB: from the heap while the scope lives, and kept there once freed.
        QImage image(4096, 6144, QImage::Format_Grayscale8);
        ASSERT_FALSE(image.isNull());
        image.fill(0x5a);
        const auto at = reinterpret_cast<std::uintptr_t>(image.constBits());
        begin = (at + page - 1) / page * page;
        end = (at + std::uintptr_t(image.sizeInBytes())) / page * page;
    }
    const std::size_t pages = (end - begin) / page;
    EXPECT_EQ(residentPages(begin, end), pages) << "the scope keeps a freed image for the next";

    scope.reset();

    EXPECT_EQ(residentPages(begin, end), 0u) << "of " << pages << " pages";
}

TEST_F(ImageIoTest, LargeDecodesFillTheirOwnMappingWithOrientationStillApplied)
{
    // 3200 × 2800 decodes to 35 MB of 32-bit pixels.
    const QByteArray jpeg = gradientJpeg(3200, 2800);
    const QImage upright = decodeImageData(jpeg);
    ASSERT_EQ(upright.size(), QSize(3200, 2800));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(upright.constBits()) % (2 << 20), 0u);
    EXPECT_LT(pixelAt(upright, 0, 0).red() + pixelAt(upright, 0, 0).green(), 60);
    EXPECT_GT(pixelAt(upright, 1, 1).red(), 200);

    const QString path = home.filePath(QStringLiteral("large-rotated.jpg"));
    writeBytes(path, withExifOrientation(jpeg, 6));
    const QImage turned = downsampledImage(path, 4000);
    ASSERT_EQ(turned.size(), QSize(2800, 3200));
    EXPECT_LT(pixelAt(turned, 1, 0).red() + pixelAt(turned, 1, 0).green(), 60);
    EXPECT_GT(pixelAt(turned, 0, 1).red(), 200);
}

TEST(ImageIo, DecodesIntoARecycledImageOnlyWhenItFitsAndIsNotShared)
{
    const QByteArray jpeg = gradientJpeg(400, 300);
    const QImage expected = downsampledImageFromData(jpeg, 200);
    ASSERT_EQ(expected.size(), QSize(200, 150));

    QImage spare(200, 150, QImage::Format_RGB32);
    spare.fill(Qt::green);
    const uchar* memory = spare.constBits();
    const QImage reused = downsampledImageFromData(jpeg, 200, DownsampleMode::LongSideAtMost, std::move(spare));
    EXPECT_EQ(reused.constBits(), memory);
    EXPECT_EQ(reused, expected);

    // A spare that someone else still holds, or of another size, is left alone.
    QImage held(200, 150, QImage::Format_RGB32);
    held.fill(Qt::green);
    const QImage holder = held;
    const QImage shared = downsampledImageFromData(jpeg, 200, DownsampleMode::LongSideAtMost, held);
    EXPECT_NE(shared.constBits(), holder.constBits());
    EXPECT_EQ(shared, expected);
    EXPECT_EQ(holder.pixelColor(0, 0), QColor(Qt::green));
    QImage otherSize(150, 200, QImage::Format_RGB32);
    const uchar* otherMemory = otherSize.constBits();
    const QImage fresh = downsampledImageFromData(jpeg, 200, DownsampleMode::LongSideAtMost, std::move(otherSize));
    EXPECT_NE(fresh.constBits(), otherMemory);
    EXPECT_EQ(fresh, expected);
}

TEST_F(ImageIoTest, NeverScalesUpAndFailsCleanlyOnNonImages)
{
    const QString small = home.filePath(QStringLiteral("small.jpg"));
    writeBytes(small, gradientJpeg(100, 50));
    EXPECT_EQ(downsampledImage(small, 800).size(), QSize(100, 50));

    const QString text = home.filePath(QStringLiteral("notes.jpg"));
    writeBytes(text, "just text");
    EXPECT_TRUE(downsampledImage(text, 100).isNull());
    EXPECT_TRUE(decodeImageFile(text).isNull());
    EXPECT_FALSE(imagePixelSize(text).isValid());
    EXPECT_TRUE(decodeImageFile(home.filePath(QStringLiteral("missing.jpg"))).isNull());
}

TEST(ImageIo, JpegDecodeScaleIsTheSmallestThatCovers)
{
    const struct {
        QSize stored;
        int pixels;
        DownsampleMode mode;
        int denominator;
    } cases[] = {
        {{4032, 3024}, 340, DownsampleMode::LongSideAtMost, 8},
        {{4032, 3024}, 504, DownsampleMode::LongSideAtMost, 8},
        {{4032, 3024}, 505, DownsampleMode::LongSideAtMost, 4},
        {{4032, 3024}, 800, DownsampleMode::LongSideAtMost, 4},
        {{4032, 3024}, 1100, DownsampleMode::LongSideAtMost, 2},
        {{4032, 3024}, 2100, DownsampleMode::LongSideAtMost, 1},
        {{3024, 4032}, 400, DownsampleMode::ShortSideAtLeast, 4},
        {{4032, 3024}, 378, DownsampleMode::ShortSideAtLeast, 8},
        {{100, 50}, 800, DownsampleMode::LongSideAtMost, 1},
        {{}, 100, DownsampleMode::LongSideAtMost, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jpegDecodeScale(c.stored, c.pixels, c.mode), c.denominator)
            << c.stored.width() << "x" << c.stored.height() << " for " << c.pixels;
}

TEST_F(ImageIoTest, DctScaledDecodeIsSmoothAndExact)
{
    // 2400 × 1600 for 250 pixels decodes at 1/8 (300 × 200), then scales smoothly to 250 × 167.
    const QString path = home.filePath(QStringLiteral("large.jpg"));
    writeBytes(path, gradientJpeg(2400, 1600));
    const QImage thumbnail = downsampledImage(path, 250);
    EXPECT_EQ(thumbnail.size(), QSize(250, 167));
    // The gradient survives: red grows left to right, green top to bottom.
    EXPECT_LT(pixelAt(thumbnail, 0.02, 0.02).red(), 40);
    EXPECT_GT(pixelAt(thumbnail, 0.98, 0.02).red(), 210);
    EXPECT_GT(pixelAt(thumbnail, 0.02, 0.98).green(), 210);
    const QImage rotated = [&] {
        const QString turned = home.filePath(QStringLiteral("turned.jpg"));
        writeBytes(turned, withExifOrientation(gradientJpeg(2400, 1600), 6));
        return downsampledImage(turned, 250);
    }();
    EXPECT_EQ(rotated.size(), QSize(167, 250));
}

TEST(ImageIo, WholeScaleLongSideIsTheSmallestDctOutputThatHoldsThePixels)
{
    const struct {
        QSize stored;
        int pixels;
        int longSide;
    } cases[] = {
        {{4032, 3024}, 1920, 2016},  // half size, not 1920 smoothed down from it
        {{3024, 4032}, 1920, 2016},
        {{4032, 3024}, 2017, 4032},
        {{4032, 3024}, 3840, 4032},
        {{4032, 3024}, 500, 504},
        {{4032, 3024}, 505, 1008},
        {{4031, 3023}, 1008, 1008},  // sides that do not divide are rounded up, as libjpeg does
        {{4031, 3023}, 1009, 2016},
        {{1000, 800}, 1920, 1920},   // already small enough
        {{}, 1920, 1920},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wholeScaleLongSide(c.stored, c.pixels), c.longSide)
            << c.stored.width() << "x" << c.stored.height() << " for " << c.pixels;
}

TEST_F(ImageIoTest, WholeScaleDecodeIsTheDctOutputItself)
{
    // 2401 × 1601 at 1/2 comes out of the DCT at 1201 × 801: asked for that, nothing rescales it.
    const QString path = home.filePath(QStringLiteral("odd.jpg"));
    writeBytes(path, gradientJpeg(2401, 1601));
    const QImage half = downsampledImage(path, wholeScaleLongSide(QSize(2401, 1601), 1100));
    EXPECT_EQ(half.size(), QSize(1201, 801));
    EXPECT_LT(pixelAt(half, 0.02, 0.5).red(), 40);
    EXPECT_GT(pixelAt(half, 0.98, 0.5).red(), 210);
}

TEST(ImageIo, EighthsScaleLongSideIsTheSmallestDctScaleThatHoldsThePixels)
{
    const struct {
        QSize stored;
        int pixels;
        int longSide;
    } cases[] = {
        {{3024, 4032}, 1080, 1512},  // 3/8, where whole scales take 1/2 (2016)
        {{4032, 3024}, 1440, 1512},
        {{4032, 3024}, 1513, 2016},
        {{4032, 3024}, 1920, 2016},
        {{4032, 3024}, 2017, 2520},  // 5/8
        {{4032, 3024}, 3529, 4032},
        {{4031, 3023}, 1512, 1512},  // 4031 × 3/8 = 1511.6, rounded up as libjpeg does
        {{1920, 1080}, 1920, 1920},  // already small enough
        {{}, 1920, 1920},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eighthsScaleLongSide(c.stored, c.pixels), c.longSide)
            << c.stored.width() << "x" << c.stored.height() << " for " << c.pixels;
}

TEST_F(ImageIoTest, EighthsScaleDecodeIsTheDctOutputItself)
{
    // 2401 × 1601 at 3/8 comes out of the DCT at 901 × 601 (both sides rounded up): asked for
    // that, nothing rescales it.
    const QString path = home.filePath(QStringLiteral("odd.jpg"));
    writeBytes(path, gradientJpeg(2401, 1601));
    const int longSide = eighthsScaleLongSide(QSize(2401, 1601), 850);
    EXPECT_EQ(longSide, 901);
    const QImage scaled = downsampledImage(path, longSide);
    EXPECT_EQ(scaled.size(), QSize(901, 601));
    EXPECT_LT(pixelAt(scaled, 0.02, 0.5).red(), 40);
    EXPECT_GT(pixelAt(scaled, 0.98, 0.5).red(), 210);
}

TEST(ImageIo, NormalizedBitmapIsPlain32BitPremultiplied)
{
    const QImage source = gradientImage(8, 4).convertToFormat(QImage::Format_RGB888);
    const QImage normalized = normalizedBitmapImage(source);
    EXPECT_EQ(normalized.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(normalized.size(), source.size());
    EXPECT_EQ(normalized.pixel(7, 3), source.pixel(7, 3));
    EXPECT_TRUE(normalizedBitmapImage(QImage()).isNull());
    // Opaque 32-bit pixels are already premultiplied: handed back as they are, not copied.
    const QImage opaque = gradientImage(8, 4).convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(normalizedBitmapImage(opaque).constBits(), opaque.constBits());
    const QImage withAlpha = gradientImage(8, 4).convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(normalizedBitmapImage(withAlpha).format(), QImage::Format_ARGB32_Premultiplied);
}

namespace {

// What Qt's own reader gives for `jpeg` at `scaledSize` (in the stored orientation), turned.
QImage qtReading(const QByteArray& jpeg, QSize scaledSize)
{
    QBuffer buffer;
    buffer.setData(jpeg);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    if (scaledSize.isValid())
        reader.setScaledSize(scaledSize);
    return reader.read();
}

}  // namespace

// Colour JPEGs are decoded by libjpeg directly rather than by Qt's reader: the pixels are Qt's
// all the same, in every orientation, whole, at a size the DCT gives, and at one that it does not
// (which Qt's reader then scales). A grey JPEG still goes to Qt's reader.
TEST_F(ImageIoTest, JpegsDecodeToTheVeryPixelsOfQtsReader)
{
    QImage pattern = gradientImage(320, 200);
    for (int y = 0; y < pattern.height(); ++y) {
        for (int x = (y / 3) % 2; x < pattern.width(); x += 2)
            pattern.setPixel(x, y, qRgb(255 - x % 256, 40 + y, (x * y) % 256));
    }
    const QByteArray colour = jpegOf(pattern);
    const QByteArray grey = jpegOf(pattern.convertToFormat(QImage::Format_Grayscale8));
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const bool turned = orientation >= 5;
        for (const QByteArray* jpeg : {&colour, &grey}) {
            const QByteArray data = withExifOrientation(*jpeg, orientation);
            for (const int pixels : {0, 160, 100}) {
                SCOPED_TRACE(QStringLiteral("orientation %1, %2, %3 px")
                                 .arg(orientation)
                                 .arg(jpeg == &colour ? "colour" : "grey")
                                 .arg(pixels)
                                 .toStdString());
                const QImage ours = pixels ? downsampledImageFromData(data, pixels) : decodeImageData(data);
                ASSERT_FALSE(ours.isNull());
                const QSize stored = turned ? ours.size().transposed() : ours.size();
                const QImage expected = qtReading(data, pixels ? stored : QSize());
                EXPECT_EQ(ours.size(), expected.size());
                EXPECT_EQ(ours.format(), expected.format());
                EXPECT_EQ(ours.dotsPerMeterX(), expected.dotsPerMeterX());
                EXPECT_EQ(ours.dotsPerMeterY(), expected.dotsPerMeterY());
                EXPECT_TRUE(ours == expected);
            }
        }
    }
    // From a file, which is read into memory first.
    const QString path = home.filePath(QStringLiteral("turned.jpg"));
    writeBytes(path, withExifOrientation(colour, 6));
    EXPECT_TRUE(downsampledImage(path, 160) == qtReading(withExifOrientation(colour, 6), QSize(160, 100)));
    EXPECT_TRUE(decodeImageFile(path) == qtReading(withExifOrientation(colour, 6), QSize()));
}

namespace {

QByteArray progressiveJpegOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    EXPECT_TRUE(writer.write(image));
    return bytes;
}

// `jpeg` with a frame header (SOF) that states `size` and, when given, the sampling factors
// `sampling` for every component: a header that lies about what the file holds.
QByteArray withFrameHeader(QByteArray jpeg, QSize size, std::optional<char> sampling = std::nullopt)
{
    for (qsizetype at = 2; at + 4 <= jpeg.size();) {
        const auto marker = uchar(jpeg[at + 1]);
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            // Precision, height, width, component count, then three bytes a component.
            const qsizetype frame = at + 4;
            jpeg[frame + 1] = char(size.height() >> 8);
            jpeg[frame + 2] = char(size.height());
            jpeg[frame + 3] = char(size.width() >> 8);
            jpeg[frame + 4] = char(size.width());
            for (int component = 0; sampling && component < uchar(jpeg[frame + 5]); ++component)
                jpeg[frame + 7 + 3 * component] = *sampling;
            return jpeg;
        }
        at += 2 + ((uchar(jpeg[at + 2]) << 8) | uchar(jpeg[at + 3]));
    }
    ADD_FAILURE() << "no frame header";
    return jpeg;
}

QByteArray sizeText(QSize size)
{
    return QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
}

}  // namespace

// A header can claim any size in a few bytes. Beyond the budget nothing decodes, at any size asked
// for, and nothing of the claimed size is allocated; within it, a tile is decoded at a tile's size.
TEST_F(ImageIoTest, HeadersClaimingMoreThanTheBudgetDecodeToNothingWithoutTakingTheirSize)
{
    const QImage picture = gradientImage(64, 48);
    const QByteArray baseline = jpegOf(picture);
    const QByteArray progressive = progressiveJpegOf(picture);
    const struct {
        const char* name;
        QByteArray bytes;
        QSize tile;  // of a decode for 256 pixels; 0 × 0 where nothing may decode
    } cases[] = {
        {"baseline, 20000 x 15000", withFrameHeader(baseline, {20000, 15000}), {0, 0}},
        {"progressive, 20000 x 15000", withFrameHeader(progressive, {20000, 15000}), {0, 0}},
        // 180 megapixels, but scans of full colour keep 1.08 GB of coefficients.
        {"progressive 4:4:4, 15000 x 12000", withFrameHeader(progressive, {15000, 12000}, 0x11), {0, 0}},
        {"baseline, 14000 x 14000, within the budget", withFrameHeader(baseline, {14000, 14000}), {256, 256}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = home.filePath(QStringLiteral("claim.jpg"));
        writeBytes(path, c.bytes);
        const ChildRun run = runInChildProcess([&] {
            QByteArray report;
            for (const QSize tile : {downsampledImageFromData(c.bytes, 256).size(), downsampledImage(path, 256).size()}) {
                if (tile != c.tile)
                    report += "tile of " + sizeText(tile) + "\n";
            }
            // A whole decode of a legal 196-megapixel file would take its 784 MB.
            if (c.tile.isEmpty() && (!decodeImageData(c.bytes).isNull() || !decodeImageFile(path).isNull()))
                report += "decoded whole\n";
            return report;
        });
        EXPECT_EQ(run.death, "");
        EXPECT_EQ(run.report.toStdString(), "");
        EXPECT_LT(run.peakGrowthKb, 64 * 1024);
    }
}

// A sync client rewrites photos in place. Decoding one meanwhile may fail, but must not end the
// process (as a decode from a mapping of the file would, with SIGBUS, when the file shrinks).
TEST_F(ImageIoTest, APhotoRewrittenInPlaceWhileItIsDecodedDoesNotEndTheProcess)
{
    // Noise compresses badly: a JPEG of about a megabyte, many pages to lose.
    QImage noise(1024, 768, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < noise.height(); ++y) {
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, random.generate());
    }
    const QByteArray jpeg = jpegOf(noise);
    const QString path = home.filePath(QStringLiteral("synced.jpg"));
    writeBytes(path, jpeg);
    const ChildRun run = runInChildProcess([&] {
        std::atomic<bool> decoding = true;
        std::thread syncClient([&] {
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CLOEXEC);
            while (decoding) {
                [[maybe_unused]] const int truncated = ::ftruncate(fd, 0);
                [[maybe_unused]] const ssize_t written = ::pwrite(fd, jpeg.constData(), std::size_t(jpeg.size()), 0);
            }
            ::close(fd);
        });
        for (int round = 0; round < 40; ++round) {
            decodeImageFile(path);
            downsampledImage(path, 200);
        }
        decoding = false;
        syncClient.join();
        return QByteArray();
    });
    EXPECT_EQ(run.death, "");
}
