/*
 * Checks the content helpers that tell one photo from another. A JPEG's picture digest and size
 * depend on its image data alone, so EXIF dates, identities and comment segments do not change
 * them. A converted photo's identity is a digest of its source bytes. File facts come from a
 * file's head, and the HEIF header reader and decoder give a HEIC's size, EXIF date and pixels.
 * The JPEG and HEIC inputs are built here, so each test fixes the bytes it expects the helpers to
 * see.
 */
#include "heic_fixture.h"
#include "platform/exif.h"
#include "platform/heif_image.h"
#include "platform/image_io.h"
#include "store/photo_content.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QPainter>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace dayloom;
using namespace dayloom::test;

namespace {

// A fixed offset of 3600 seconds (UTC+1), so the tests can check that a date keeps its offset and
// not only its instant.
const QDateTime kMorning(QDate(2024, 1, 31), QTime(8, 30, 0), QTimeZone(3600));
const QDateTime kEvening(QDate(2024, 2, 3), QTime(19, 5, 0), QTimeZone(3600));

// `jpeg` with a comment segment right after its start, as photo tools add them.
QByteArray withComment(const QByteArray& jpeg, const QByteArray& text)
{
    // A JPEG comment segment starts with the FF FE marker, followed by a big-endian 16-bit length
    // that counts its own two bytes. For "note" (4 bytes) the length is 6, written as 0x00 0x06.
    QByteArray segment("\xff\xfe", 2);
    segment.append(char((text.size() + 2) >> 8));
    segment.append(char((text.size() + 2) & 0xff));
    segment.append(text);
    // Inserted right after the two-byte start-of-image marker, so it comes before every other
    // segment, including any EXIF block.
    return jpeg.left(2) + segment + jpeg.mid(2);
}

// Left half red, right half blue.
QImage twoColours(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    // For an odd width the right half takes the extra column: width 5 gives 2 red columns and 3
    // blue ones.
    painter.fillRect(0, 0, width / 2, height, Qt::red);
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

}  // namespace

TEST(PhotoContentTest, AJpegsPictureIsItsImageDataWhateverItsTags)
{
    const QByteArray original = gradientJpeg(40, 30);
    // The digest has a fixed length of 32 bytes. The loop below compares every variant against
    // this value.
    const QByteArray picture = jpegImageDataDigest(original);
    ASSERT_EQ(picture.size(), 32);

    // The same picture: dated, dated otherwise, given an identity, commented.
    const QByteArray sameCases[] = {
        withExifDateTaken(original, kMorning),
        withExifDateTaken(withExifDateTaken(original, kMorning), kEvening),
        withExifDateTaken(original, kMorning, "0123456789ABCDEF0123456789ABCDEF"),
        withComment(original, "edited in a photo manager"),
    };
    // Each variant has different bytes from the original (first check) but the same image data
    // (second and third checks). This is what lets an import recognise a retagged copy.
    for (const QByteArray& same : sameCases) {
        EXPECT_NE(same, original);
        EXPECT_EQ(jpegImageDataDigest(same), picture);
        EXPECT_EQ(jpegImageDataSize(same), jpegImageDataSize(original));
    }
    // Another picture, even one that differs by a pixel.
    QImage touched = gradientImage(40, 30);
    // One black pixel is enough to change the digest. So does a change of width by one pixel.
    touched.setPixel(20, 15, qRgb(0, 0, 0));
    EXPECT_NE(jpegImageDataDigest(jpegOf(touched)), picture);
    EXPECT_NE(jpegImageDataDigest(gradientJpeg(41, 30)), picture);
}

TEST(PhotoContentTest, WhatIsNoJpegHasNoImageData)
{
    const QByteArray jpeg = gradientJpeg(16, 16);
    // The cases are: nothing at all; plain text; a JPEG cut 3 bytes before its start-of-scan
    // marker, so it ends inside the segment headers; and a start-of-image marker followed by an
    // APP1 segment whose length of 1 is shorter than the two bytes the length field itself takes.
    const QByteArray cases[] = {QByteArray(), QByteArray("not a JPEG at all"), jpeg.left(jpeg.indexOf("\xff\xda", 2) - 3),
                                QByteArray("\xff\xd8\xff\xe1\x00\x01", 6)};
    for (const QByteArray& bytes : cases) {
        // Unreadable input gives a size of -1 and an empty digest. Neither call reports an error
        // in any other way.
        EXPECT_EQ(jpegImageDataSize(bytes), -1) << bytes.toHex().left(40).toStdString();
        EXPECT_TRUE(jpegImageDataDigest(bytes).isEmpty());
    }
}

TEST(PhotoContentTest, AConvertedPhotosIdentityIsItsSourcesDigest)
{
    // The identity is 32 characters long and uppercase. The same bytes always give the same
    // identity, and a change of one byte gives a different one.
    const QByteArray id = sourceImageUniqueID("source bytes");
    EXPECT_EQ(id.size(), 32);
    EXPECT_EQ(id, id.toUpper());
    EXPECT_EQ(id, sourceImageUniqueID("source bytes"));
    EXPECT_NE(id, sourceImageUniqueID("source bytez"));
}

class PhotoFileFactsTest : public TempHomeTest {};

// Writes each case to a real file in the temporary home, because the facts are read from a path
// and not from bytes in memory.
TEST_F(PhotoFileFactsTest, TheHeadOfAFileGivesItsImageDataSizeAndIdentity)
{
    const QByteArray id = sourceImageUniqueID("a PNG");
    // A camera's JPEG with a large EXIF block, one that Dayloom dated and gave an identity, and
    // one with a comment before its EXIF segment.
    const QByteArray plain = gradientJpeg(64, 48);
    // `identity` is the image unique ID expected back from the file. It is empty for the camera
    // JPEG, which was given no identity.
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray identity;
    } cases[] = {
        {"camera.jpg", withExifDateTaken(plain, kMorning), {}},
        {"converted.jpg", withExifDateTaken(plain, kMorning, id), id},
        {"commented.jpg", withComment(withExifDateTaken(plain, kEvening, id), "note"), id},
    };
    for (const Case& c : cases) {
        const QString path = home.filePath(QLatin1String(c.name));
        writeBytes(path, c.bytes);
        const PhotoFileFacts facts = readPhotoFileFacts(path);
        EXPECT_EQ(facts.imageDataSize, jpegImageDataSize(c.bytes)) << c.name;
        // All three cases have the same image-data size as the untagged `plain`, however large
        // their tag segments are.
        EXPECT_EQ(facts.imageDataSize, jpegImageDataSize(plain)) << c.name;
        EXPECT_EQ(facts.imageUniqueID, c.identity) << c.name;
        // Without the identity, the size alone.
        const PhotoFileFacts sizeOnly = readPhotoFileFacts(path, false);
        EXPECT_EQ(sizeOnly.imageDataSize, facts.imageDataSize) << c.name;
        EXPECT_TRUE(sizeOnly.imageUniqueID.isEmpty()) << c.name;
        EXPECT_EQ(exifImageUniqueID(c.bytes), c.identity) << c.name;
        // The digest of the file matches the digest of `plain` in memory, whatever tags and
        // comments the file carries.
        EXPECT_EQ(jpegImageDataDigestOfFile(path), jpegImageDataDigest(plain)) << c.name;
        // The date tags stay readable beside the identity.
        EXPECT_TRUE(exifDateTaken(c.bytes).has_value()) << c.name;
    }
    writeBytes(home.filePath(QStringLiteral("notes.txt")), "no photo");
    // A text file and a path that does not exist both give a size of -1 instead of failing.
    EXPECT_EQ(readPhotoFileFacts(home.filePath(QStringLiteral("notes.txt"))).imageDataSize, -1);
    EXPECT_EQ(readPhotoFileFacts(home.filePath(QStringLiteral("missing.jpg"))).imageDataSize, -1);
}

class HeifImageTest : public ::testing::Test {
protected:
    // Every HEIF test skips, instead of failing, when the libheif build cannot encode the
    // fixtures.
    void SetUp() override
    {
        if (!canWriteHeic())
            GTEST_SKIP() << "this libheif has no HEVC encoder to make the fixtures with";
    }
};

TEST_F(HeifImageTest, AHeicGivesItsSizeDateAndPixels)
{
    const QByteArray heic = heicOf(twoColours(64, 48), kMorning);
    ASSERT_FALSE(heic.isEmpty());
    EXPECT_TRUE(isHeifData(heic));
    EXPECT_FALSE(isHeifData(gradientJpeg(8, 8)));
    // Data too short to hold a HEIF header is not taken for one.
    EXPECT_FALSE(isHeifData("short"));

    const HeifHeader header = readHeifHeader(heic);
    EXPECT_TRUE(header.error.isEmpty()) << header.error.toStdString();
    EXPECT_EQ(header.size, QSize(64, 48));
    ASSERT_TRUE(header.taken.has_value());
    EXPECT_EQ(*header.taken, kMorning);
    // The date keeps the +01:00 offset it was written with, not only its instant.
    EXPECT_EQ(header.taken->offsetFromUtc(), 3600);

    QString error;
    const QImage image = decodeHeif(heic, &error);
    ASSERT_FALSE(image.isNull()) << error.toStdString();
    EXPECT_EQ(image.size(), QSize(64, 48));
    // The sample points lie well inside each half, 24 pixels from the colour edge at x = 32. Lossy
    // encoding can blur colours near that edge.
    const QColor left = image.pixelColor(8, 24);
    const QColor right = image.pixelColor(56, 24);
    // Thresholds instead of exact colours, because the encoding is lossy.
    EXPECT_GT(left.red(), 200);
    EXPECT_LT(left.blue(), 60);
    EXPECT_GT(right.blue(), 200);
    EXPECT_LT(right.red(), 60);
}

TEST_F(HeifImageTest, AHeicWithoutExifHasNoDateAndADamagedOneSaysWhy)
{
    const QByteArray heic = heicOf(twoColours(64, 48));
    ASSERT_FALSE(heic.isEmpty());
    const HeifHeader header = readHeifHeader(heic);
    EXPECT_TRUE(header.error.isEmpty());
    EXPECT_FALSE(header.taken.has_value());

    // Cut off inside its image data: the boxes read, the picture does not decode.
    const QByteArray cut = heic.left(heic.size() - 200);
    QString error;
    EXPECT_TRUE(decodeHeif(cut, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    // Bytes that are no HEIF at all give a header with a non-empty error.
    EXPECT_FALSE(readHeifHeader(QByteArray("not a HEIF file at all")).error.isEmpty());
}
