#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace dayloom {

// A small EXIF reader and writer for the one thing Dayloom needs from it: when a photo was taken.

// Returns `jpeg` with an EXIF segment right after its JFIF header (or SOI) that records `taken`
// as DateTimeOriginal (local wall time of `taken`), OffsetTimeOriginal and SubSecTimeOriginal.
// Returns `jpeg` unchanged when it is not a JPEG stream.
QByteArray withExifDateTaken(const QByteArray& jpeg, const QDateTime& taken);

// DateTimeOriginal of a JPEG stream (its head is enough): with OffsetTimeOriginal when recorded,
// else in local time; milliseconds from SubSecTimeOriginal when present.
std::optional<QDateTime> exifDateTaken(const QByteArray& jpegHead);
std::optional<QDateTime> exifDateTakenOfFile(const QString& path);

}  // namespace dayloom
