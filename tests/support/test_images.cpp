/*
 * Builds test images: a fixed RGB gradient, its JPEG encoding, a copy of a JPEG with an EXIF
 * orientation segment spliced in, and a helper that writes bytes to disk and fails the running
 * GoogleTest test when it cannot.
 */
#include "support/test_images.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <gtest/gtest.h>

namespace dayloom::test {

QImage gradientImage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // max(1, size - 1) keeps one-pixel sizes from dividing by zero and lets the last column
        // reach full red; for width 256, x = 255 gives 255 * 255 / 255 = 255.
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(255 * x / std::max(1, width - 1), 255 * y / std::max(1, height - 1), 64);
    }
    return image;
}

QByteArray jpegOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(90);
    writer.write(image);
    return bytes;
}

QByteArray gradientJpeg(int width, int height)
{
    return jpegOf(gradientImage(width, height));
}

QByteArray withExifOrientation(const QByteArray& jpeg, int orientation)
{
    // Little-endian TIFF with one IFD0 entry: Orientation (0x0112), SHORT, count 1.
    QByteArray tiff("II\x2a\x00\x08\x00\x00\x00", 8);
    tiff.append("\x01\x00", 2);
    tiff.append("\x12\x01\x03\x00\x01\x00\x00\x00", 8);
    tiff.append(char(orientation));
    tiff.append("\x00\x00\x00", 3);
    tiff.append("\x00\x00\x00\x00", 4);
    QByteArray segment("\xff\xe1", 2);
    // The APP1 length counts its own two bytes, the six-byte Exif header and the TIFF block (26
    // bytes here), so 34, but not the marker.
    const int length = 2 + 6 + int(tiff.size());
    segment.append(char(length >> 8));
    segment.append(char(length & 0xff));
    segment.append("Exif\0\0", 6);
    segment.append(tiff);
    QByteArray result = jpeg;
    // Offset 2 places the segment right after the JPEG start-of-image marker.
    result.insert(2, segment);
    return result;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed ASSERT returns only from this function, and the calling test keeps running unless
    // it checks for fatal failures.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

}  // namespace dayloom::test
