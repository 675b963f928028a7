#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace dayloom::test {

// `image` as a JPEG of quality 90 (colour, or grey for a grey image).
QByteArray jpegOf(const QImage& image);
// A JPEG of a recognisable gradient (red grows left to right, green top to bottom).
QByteArray gradientJpeg(int width, int height);
// `jpeg` with an EXIF orientation tag (1–8) as cameras write it.
QByteArray withExifOrientation(const QByteArray& jpeg, int orientation);
// Writes bytes to a file, creating its folder; fails the test when it cannot.
void writeBytes(const QString& path, const QByteArray& bytes);
QImage gradientImage(int width, int height);

}  // namespace dayloom::test
