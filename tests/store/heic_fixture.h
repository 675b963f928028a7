#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>

#include <optional>

namespace dayloom::test {

// True when this libheif can write HEVC-coded HEIF files (Debian's links x265 in).
bool canWriteHeic();
// `image` as a HEIC file made with libheif's own HEVC encoder, carrying `taken` as EXIF
// DateTimeOriginal (and OffsetTimeOriginal) when given. Empty when it cannot be made.
QByteArray heicOf(const QImage& image, std::optional<QDateTime> taken = std::nullopt);

}  // namespace dayloom::test
