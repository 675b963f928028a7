#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

namespace dayloom {

// HEIF/HEIC photos (what phones store by default) over libheif. Every function is pure and safe
// to call from any thread.

// True when `head` (the first few dozen bytes of a file are enough) starts a HEIF file whose
// images this libheif can decode.
bool isHeifData(QByteArrayView head);

// What a HEIF file says about its primary image without decoding it.
struct HeifHeader {
    // As displayed: the file's rotation and mirroring applied. Invalid when unreadable.
    QSize size;
    // DateTimeOriginal of the image's EXIF block, read as exifDateTaken() reads a JPEG's.
    std::optional<QDateTime> taken;
    // Why the file cannot be read, in words for the person; empty when it can.
    QString error;
};
HeifHeader readHeifHeader(const QByteArray& data);

// The primary image, full size and upright (the file's rotation and mirroring applied, as
// libheif does by default), or a null image with `error` set. An image beyond kMaxImagePixels
// (see image_io.h) is refused before anything of its size is allocated.
QImage decodeHeif(const QByteArray& data, QString* error = nullptr);

}  // namespace dayloom
