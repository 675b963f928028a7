#include "platform/exif.h"
#include "platform/image_io.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace dayloom;
using namespace dayloom::test;

namespace {

QColor pixelAt(const QImage& image, double fx, double fy)
{
    return image.pixelColor(int(fx * (image.width() - 1)), int(fy * (image.height() - 1)));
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

TEST(Exif, WithoutARecordedOffsetTheDateIsLocalTime)
{
    QByteArray jpeg = encodeJpeg(gradientImage(16, 16), QDateTime(QDate(2025, 6, 1), QTime(9, 0), QTimeZone(7200)));
    // Blank out the offset tag's value so only DateTimeOriginal remains.
    const qsizetype at = jpeg.indexOf("+02:00");
    ASSERT_GT(at, 0);
    jpeg.replace(at, 6, QByteArray(6, '\0'));
    const std::optional<QDateTime> read = exifDateTaken(jpeg);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(read->time(), QTime(9, 0));
}

TEST(Exif, NoDateInFilesWithoutOne)
{
    EXPECT_FALSE(exifDateTaken(gradientJpeg(16, 16)).has_value());
    EXPECT_FALSE(exifDateTaken(withExifOrientation(gradientJpeg(16, 16), 6)).has_value());
    EXPECT_FALSE(exifDateTaken(QByteArray("not a jpeg")).has_value());
    EXPECT_FALSE(exifDateTaken(QByteArray("\xff\xd8\xff\xe1\x00\x02", 6)).has_value());
}

class ImageIoTest : public TempHomeTest {};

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

TEST(ImageIo, NormalizedBitmapIsPlain32BitPremultiplied)
{
    const QImage source = gradientImage(8, 4).convertToFormat(QImage::Format_RGB888);
    const QImage normalized = normalizedBitmapImage(source);
    EXPECT_EQ(normalized.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(normalized.size(), source.size());
    EXPECT_EQ(normalized.pixel(7, 3), source.pixel(7, 3));
    EXPECT_TRUE(normalizedBitmapImage(QImage()).isNull());
}
