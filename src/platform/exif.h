#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>

#include <optional>

namespace dayloom {

// EXIF for the one thing Dayloom needs from it: when a photo was taken.

// Returns `jpeg` recording `taken` as DateTimeOriginal (local wall time of `taken`),
// OffsetTimeOriginal and SubSecTimeOriginal, in a valid EXIF block (with the tags the standard
// requires) written by libexif. Only the EXIF segment changes: an original's other tags stay,
// and its image data and other segments are kept byte for byte. Empty when `jpeg` is not a JPEG
// stream or the block cannot be written.
// With `imageUniqueID` (32 hexadecimal digits, 128 bits), the block also records it as
// ImageUniqueID, the tag EXIF gives an image's own identifier.
QByteArray withExifDateTaken(const QByteArray& jpeg, const QDateTime& taken, QByteArrayView imageUniqueID = {});

// DateTimeOriginal of a JPEG stream (its head is enough), read by libexif from an EXIF block of
// either byte order: with OffsetTimeOriginal when it holds a real offset (within ±14:00), else in
// local time; milliseconds from SubSecTimeOriginal.
std::optional<QDateTime> exifDateTaken(const QByteArray& jpegHead);
std::optional<QDateTime> exifDateTakenOfFile(const QString& path);
// The same from an EXIF block on its own ("Exif\0\0" and the TIFF structure), as HEIF files and
// PNG chunks hold one.
std::optional<QDateTime> exifDateTakenOfBlock(QByteArrayView exifBlock);

// ImageUniqueID of a JPEG stream (its head is enough), upper-case as written; empty when it has
// none.
QByteArray exifImageUniqueID(QByteArrayView jpegHead);

}  // namespace dayloom
