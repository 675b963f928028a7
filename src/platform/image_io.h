#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

namespace dayloom {

// Every function here is pure and safe to call from any thread.

// The most pixels an image may have for this application to decode it: 200 megapixels, which
// admits the largest photos cameras take today (a phone's 200-megapixel mode, 16320 × 12240)
// and nothing a header could merely claim, such as 40000 × 40000. A decode never holds more than
// a full 32-bit decode of this many pixels (800 MB): a file whose header states a larger size,
// or a JPEG stored in several scans (progressive) whose coefficients alone would need more
// memory, decodes to a null image before anything of its size is allocated, whatever size it is
// asked for. The header's size is the stored one, so the check holds for down-sampled decodes too.
inline constexpr qint64 kMaxImagePixels = 200'000'000;

// How a down-sampled decode is bounded.
enum class DownsampleMode {
    LongSideAtMost,   // the long side is at most the given pixels (a thumbnail)
    ShortSideAtLeast  // the short side is at least the given pixels (aspect-fill of a square)
};

// The JPEG decoder's scale for a down-sampled decode of an image stored at `stored` pixels: the
// denominator k of the smallest 1/k (k = 8, 4, 2 or 1) whose output still covers `pixels` by
// `mode`. A 4032 × 3024 photo decoded for a 340-pixel tile uses 8; for 800 pixels, 4.
int jpegDecodeScale(QSize stored, int pixels, DownsampleMode mode = DownsampleMode::LongSideAtMost);

// The long side to ask downsampledImage() for so that an image stored at `stored` pixels holds at
// least `pixels` on its long side and a JPEG comes straight out of the DCT (at 1/8, 1/4, 1/2 or
// full size), with no smoothing pass after it: the pass would cost a third of the decode and
// only take away detail. `pixels` when the stored size is unknown or already small enough.
int wholeScaleLongSide(QSize stored, int pixels);
// The same with every scale libjpeg's DCT gives, n/8 for n = 1 … 8: the smallest long side of
// those that holds at least `pixels`. A 4032-pixel side asked for 1080 pixels decodes at 3/8, 1512
// pixels, where the whole scales would take 1/2 (2016): a little over half the pixels to decode,
// convert and draw, still with no smoothing pass. `pixels` when the stored size is unknown or
// already small enough.
int eighthsScaleLongSide(QSize stored, int pixels);

// While one lives, this process reuses the memory of large images it frees instead of handing it
// back to the system at once. By default glibc maps each image of a few megabytes afresh and
// returns it on release, so work that decodes and draws such images frame after frame on several
// threads spends a third of its time having the kernel fault in and clear pages. An export holds
// one while it runs. When the last one in the process ends, glibc's starting thresholds are set
// again and the free memory of the heaps is handed back: the application runs all day in the
// tray and must not keep the frames of an export it made in the morning. Scopes may nest and
// overlap; any thread.
class LargeImageMemoryScope {
public:
    LargeImageMemoryScope();
    ~LargeImageMemoryScope();
    LargeImageMemoryScope(const LargeImageMemoryScope&) = delete;
    LargeImageMemoryScope& operator=(const LargeImageMemoryScope&) = delete;
};

// A new image of `size` pixels, its contents undefined, as QImage(size, format) makes one. One
// larger than glibc keeps once freed (see LargeImageMemoryScope) gets a mapping of its own in huge
// pages, where the system offers them: filling it then faults in a few dozen pages rather than
// ten thousand, which on a 12-megapixel frame cost a tenth of a second of the kernel's time.
// Null when memory runs out.
QImage newImage(QSize size, QImage::Format format);

// Decodes the image at reduced size inside the decoder (JPEG at the scale above, straight out of
// the DCT, the rest scaled smoothly), with its EXIF orientation applied. Never scales up. A null
// image when the file cannot be decoded or is beyond kMaxImagePixels. A file is read whole into
// memory first (see readImageFile), never decoded in place. The decode goes into `recycled`'s
// memory when that is an image of the size and format the decode makes and nothing else holds
// it: work that decodes picture after picture of one size then touches no fresh memory.
QImage downsampledImage(const QString& path, int pixels, DownsampleMode mode = DownsampleMode::LongSideAtMost,
                        QImage recycled = {});
QImage downsampledImageFromData(const QByteArray& data, int pixels,
                                DownsampleMode mode = DownsampleMode::LongSideAtMost, QImage recycled = {});

// Full-size decode with the orientation applied; null on failure or beyond kMaxImagePixels.
QImage decodeImageFile(const QString& path);
QImage decodeImageData(const QByteArray& data);

// The bytes of the regular file at `path`, read into memory: empty when it is no regular file
// (a FIFO in a photo's place does not block), cannot be read, or holds more than `maxBytes`.
// Files are read, never mapped: a file that a sync client truncates or rewrites in place while it
// is decoded would turn a mapping's vanished pages into SIGBUS, which ends the process.
QByteArray readImageFile(const QString& path, qint64 maxBytes);

// Pixel size as displayed (orientation applied), read from the header; invalid when unreadable.
// What the header claims: a size beyond kMaxImagePixels is reported as it is, though such an
// image does not decode.
QSize imagePixelSize(const QString& path);

// JPEG at quality 95 carrying `taken` as EXIF DateTimeOriginal, OffsetTimeOriginal and
// SubSecTimeOriginal. Empty when the image cannot be encoded.
QByteArray encodeJpeg(const QImage& image, const QDateTime& taken);

// A copy in a plain 32-bit premultiplied format, the one the renderers and encoders expect;
// the image itself when it already is one (an opaque RGB32 image has the very same pixels as its
// premultiplied copy), or when it cannot be converted.
QImage normalizedBitmapImage(const QImage& image);

// The image in a 32-bit format the pixel readers (face detection, eye registration) can walk:
// any 32-bit image as it is, without a copy; anything else converted to RGB32. Any thread.
QImage as32BitImage(const QImage& image);

}  // namespace dayloom
