#include "store/photo_content.h"

#include "platform/exif.h"
#include "platform/image_io.h"
#include "platform/sha256.h"

#include <QFile>

#include <functional>

namespace dayloom {
namespace {

// Photo files larger than this are no photos a diary holds; they are never read whole.
constexpr qint64 kMaxPhotoFileBytes = 1LL << 30;

bool isMetadataSegment(quint8 marker) { return (marker >= 0xe0 && marker <= 0xef) || marker == 0xfe; }
// Markers that stand alone, without a length: TEM and the restart markers.
bool isStandalone(quint8 marker) { return marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7); }

// Walks the segments of a JPEG stream up to its scan, calling `take(from, size)` for each range of
// image data (everything but the metadata segments), the scan and all after it included. False
// when the stream is no JPEG or its segments do not chain.
bool walkImageData(QByteArrayView jpeg, const std::function<void(qsizetype from, qsizetype size)>& take)
{
    if (jpeg.size() < 4 || quint8(jpeg[0]) != 0xff || quint8(jpeg[1]) != 0xd8)
        return false;
    take(0, 2);
    qsizetype at = 2;
    while (at + 2 <= jpeg.size()) {
        if (quint8(jpeg[at]) != 0xff)
            return false;
        const quint8 marker = quint8(jpeg[at + 1]);
        if (marker == 0xff) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xda || marker == 0xd9) {
            take(at, jpeg.size() - at);
            return true;
        }
        if (isStandalone(marker)) {
            take(at, 2);
            at += 2;
            continue;
        }
        if (at + 4 > jpeg.size())
            return false;
        const qsizetype length = quint8(jpeg[at + 2]) << 8 | quint8(jpeg[at + 3]);
        if (length < 2 || at + 2 + length > jpeg.size())
            return false;
        if (!isMetadataSegment(marker))
            take(at, 2 + length);
        at += 2 + length;
    }
    return false;
}

}  // namespace

qint64 jpegImageDataSize(QByteArrayView jpeg)
{
    qint64 size = 0;
    if (!walkImageData(jpeg, [&](qsizetype, qsizetype bytes) { size += bytes; }))
        return -1;
    return size;
}

QByteArray jpegImageDataDigest(QByteArrayView jpeg)
{
    Sha256 digest;
    if (!walkImageData(jpeg, [&](qsizetype from, qsizetype bytes) { digest.addData(jpeg.data() + from, bytes); }))
        return {};
    return digest.result();
}

QByteArray sourceImageUniqueID(QByteArrayView fileBytes)
{
    Sha256 digest;
    digest.addData(fileBytes.data(), fileBytes.size());
    return digest.result().first(16).toHex().toUpper();
}

PhotoFileFacts readPhotoFileFacts(const QString& path, bool withIdentity)
{
    PhotoFileFacts facts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return facts;
    const qint64 fileSize = file.size();
    if (file.read(2) != QByteArrayView("\xff\xd8", 2))
        return facts;
    qint64 imageData = 2;
    qint64 at = 2;
    while (at + 2 <= fileSize) {
        if (!file.seek(at))
            return facts;
        const QByteArray head = file.read(4);
        if (head.size() < 2 || quint8(head[0]) != 0xff)
            return facts;
        const quint8 marker = quint8(head[1]);
        if (marker == 0xff) {
            ++at;
            continue;
        }
        if (marker == 0xda || marker == 0xd9) {
            facts.imageDataSize = imageData + (fileSize - at);
            return facts;
        }
        if (isStandalone(marker)) {
            imageData += 2;
            at += 2;
            continue;
        }
        if (head.size() < 4)
            return facts;
        const qint64 length = quint8(head[2]) << 8 | quint8(head[3]);
        if (length < 2 || at + 2 + length > fileSize)
            return facts;
        if (withIdentity && marker == 0xe1 && facts.imageUniqueID.isEmpty()) {
            // The EXIF block, read on its own: a JPEG head of just this segment.
            const QByteArray segment = file.read(length - 2);
            if (segment.startsWith(QByteArrayView("Exif\0\0", 6)))
                facts.imageUniqueID = exifImageUniqueID(QByteArray("\xff\xd8", 2) + head + segment);
        }
        if (!isMetadataSegment(marker))
            imageData += 2 + length;
        at += 2 + length;
    }
    return facts;
}

QByteArray jpegImageDataDigestOfFile(const QString& path)
{
    return jpegImageDataDigest(readImageFile(path, kMaxPhotoFileBytes));
}

}  // namespace dayloom
