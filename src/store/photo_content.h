#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace dayloom {

// Whether two files hold the same picture, whatever their names, dates and tags. Every function
// is pure and safe to call from any thread.
//
// A JPEG's picture is its image data: the stream without its APPn segments (EXIF, XMP, ICC and
// the like) and comments. An imported JPEG keeps that part byte for byte and only gains date
// tags, so its stored copy and its album copy have the image data of the file it came from,
// and a copy of that file under another name or with edited tags still matches it.
// A photo that had to be converted (PNG, HEIC) has no such part in common with its source; its
// JPEG records the source's identity instead, as its EXIF ImageUniqueID (sourceImageUniqueID()).

// Bytes of the image data of `jpeg` (see above), or -1 when it is no JPEG stream.
qint64 jpegImageDataSize(QByteArrayView jpeg);
// SHA-256 of the image data of `jpeg`; empty when it is no JPEG stream.
QByteArray jpegImageDataDigest(QByteArrayView jpeg);

// The identity a converted photo records: the first 128 bits of the SHA-256 of the source file's
// bytes, as 32 upper-case hexadecimal digits (the form of EXIF's ImageUniqueID).
QByteArray sourceImageUniqueID(QByteArrayView fileBytes);

// What a diary photo's file says about its content, read from its head without reading its image
// data: one seek per segment, and, `withIdentity`, the EXIF segment when there is one (a camera's
// may hold 64 KB, which an import of JPEGs alone has no use for).
struct PhotoFileFacts {
    qint64 imageDataSize = -1;  // -1 when the file is no JPEG (or cannot be read)
    QByteArray imageUniqueID;   // its EXIF ImageUniqueID, empty when none or not asked for
};
PhotoFileFacts readPhotoFileFacts(const QString& path, bool withIdentity = true);

// SHA-256 of the image data of the JPEG file at `path`; empty when it is none or unreadable.
QByteArray jpegImageDataDigestOfFile(const QString& path);

}  // namespace dayloom
