#include "platform/image_io.h"

#include "platform/exif.h"
#include "platform/huge_page_memory.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>

#include <fcntl.h>
#include <jpeglib.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dayloom {
namespace {

bool swapsAxes(QImageIOHandler::Transformations transformation)
{
    return transformation.testFlag(QImageIOHandler::TransformationRotate90);
}

// The size to decode at: the reader's scaled size applies before the orientation transform,
// so the bound is taken on the stored size (long and short sides do not change with rotation).
QSize decodeSizeFor(QSize stored, int pixels, DownsampleMode mode)
{
    if (!stored.isValid() || pixels <= 0)
        return {};
    const int bounded = mode == DownsampleMode::LongSideAtMost ? std::max(stored.width(), stored.height())
                                                               : std::min(stored.width(), stored.height());
    if (bounded <= pixels)
        return {};
    const double factor = double(pixels) / double(bounded);
    return QSize(std::max(1, int(std::lround(stored.width() * factor))),
                 std::max(1, int(std::lround(stored.height() * factor))));
}

// A decode never holds more than a full 32-bit decode of the largest image it accepts.
constexpr qint64 kMaxDecodeBytes = kMaxImagePixels * 4;

// Images up to this size come from the heap, and freed ones are kept for the next (see
// LargeImageMemoryScope); larger ones are mapped one by one.
constexpr qsizetype kLargestHeapImage = 32 << 20;

// Where glibc starts both thresholds. It would raise the mapping threshold on its own as large
// blocks are freed, but a value set through mallopt stays fixed, and the values in force before
// cannot be asked for: a process that is idle in the tray is best served by the lowest, with
// every large block mapped and returned on release.
constexpr int kGlibcStartingThreshold = 128 * 1024;

// How many LargeImageMemoryScope objects live in this process.
std::mutex largeImageMemoryMutex;
int largeImageMemoryScopes = 0;  // under largeImageMemoryMutex

// libjpeg reports a fatal error through error_exit, which must not return: it jumps back to
// where decoding started.
struct JpegError : jpeg_error_mgr {
    std::jmp_buf jump;
};

[[noreturn]] void jumpBack(j_common_ptr info)
{
    std::longjmp(static_cast<JpegError*>(info->err)->jump, 1);
}

// Warnings (data that had to be patched up) are left unsaid, as Qt's reader leaves them.
void keepQuiet(j_common_ptr) {}

// Reads the header of the JPEG in `bytes` and returns what `use` answers for libjpeg's state
// after it; false, with nothing else to say, when libjpeg gives up on the file, also from inside
// `use`. An error jumps back here past `use`, so no C++ object with a destructor may live in it.
template <typename Use>
bool withJpegHeader(QByteArrayView bytes, Use&& use)
{
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error);
    error.error_exit = jumpBack;
    error.output_message = keepQuiet;
    jpeg_create_decompress(&info);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    const bool answer = jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK && use(info);
    jpeg_destroy_decompress(&info);
    return answer;
}

// Whether decoding the JPEG in `bytes` stays within kMaxDecodeBytes at any output size. A JPEG
// stored in several scans (progressive ones) is decoded by libjpeg from coefficients of the whole
// stored image, kept until the last scan is in: two bytes for every sample of every component,
// just as much for a decode at 1/8.
bool jpegWithinBudget(QByteArrayView bytes)
{
    return withJpegHeader(bytes, [](jpeg_decompress_struct& info) {
        if (qint64(info.image_width) * qint64(info.image_height) > kMaxImagePixels)
            return false;
        if (!jpeg_has_multiple_scans(&info))
            return true;
        qint64 coefficients = 0;
        for (int i = 0; i < info.num_components; ++i)
            coefficients += qint64(info.comp_info[i].width_in_blocks) * info.comp_info[i].height_in_blocks * DCTSIZE2;
        return coefficients * qint64(sizeof(JCOEF)) <= kMaxDecodeBytes;
    });
}

// Decodes the colour JPEG in `bytes` straight into `image`, a 32-bit image of the very size that
// libjpeg's DCT scaling gives (the smallest n/8 that covers it, the scale Qt's reader picks).
// libjpeg writes the 32-bit pixels itself, the same colours as Qt's reader but without its pass
// that widens each 24-bit row. False, with nothing else to say, for anything else: grey or CMYK
// files, a size the DCT does not give, a file libjpeg gives up on; Qt's reader then has its turn.
bool decodeJpegInto(QByteArrayView bytes, QImage& image)
{
    return withJpegHeader(bytes, [&image](jpeg_decompress_struct& info) {
        if ((info.jpeg_color_space != JCS_YCbCr && info.jpeg_color_space != JCS_RGB) || info.num_components != 3)
            return false;
        // The n/8 whose output is the image's size (libjpeg rounds each scaled side up); the
        // smallest that covers it when none is, which the size check below then refuses.
        const double factor = std::min(double(info.image_width) / image.width(), double(info.image_height) / image.height());
        info.scale_num = unsigned(std::clamp(int(std::ceil(8 / factor)), 1, 8));
        for (unsigned n = 1; n <= 8; ++n) {
            if (int((info.image_width * n + 7) / 8) == image.width() && int((info.image_height * n + 7) / 8) == image.height()) {
                info.scale_num = n;
                break;
            }
        }
        info.scale_denom = 8;
        info.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
        jpeg_calc_output_dimensions(&info);
        if (QSize(int(info.output_width), int(info.output_height)) != image.size())
            return false;
        jpeg_start_decompress(&info);
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = image.scanLine(int(info.output_scanline));
            jpeg_read_scanlines(&info, &row, 1);
        }
        jpeg_finish_decompress(&info);
        // The file's density, as Qt's reader keeps it (dots per inch or per centimetre).
        const double perUnit = info.density_unit == 1 ? 2.54 : info.density_unit == 2 ? 1 : 0;
        if (perUnit > 0) {
            image.setDotsPerMeterX(int(100. * info.X_density / perUnit));
            image.setDotsPerMeterY(int(100. * info.Y_density / perUnit));
        }
        return true;
    });
}

// `image` turned as the file's orientation says, as Qt's reader does when it transforms.
QImage oriented(QImage image, QImageIOHandler::Transformations transformation)
{
    if (transformation == QImageIOHandler::TransformationRotate270)
        return image.transformed(QTransform().rotate(270));
    image = std::move(image).mirrored(transformation.testFlag(QImageIOHandler::TransformationMirror),
                                      transformation.testFlag(QImageIOHandler::TransformationFlip));
    if (transformation.testFlag(QImageIOHandler::TransformationRotate90))
        image = image.transformed(QTransform().rotate(90));
    return image;
}

// Whether the image that `reader` reads from `bytes` may be decoded (see kMaxImagePixels). The
// header's size is the stored one, before any scaling. Qt's own allocation limit, set to the
// same budget, covers the formats whose headers state no size.
bool withinBudget(QImageReader& reader, QByteArrayView bytes)
{
    const QSize stored = reader.size();
    if (stored.isValid() && qint64(stored.width()) * qint64(stored.height()) > kMaxImagePixels)
        return false;
    return reader.format() != "jpeg" || jpegWithinBudget(bytes);
}

// Decodes `data` with its orientation applied: whole when `pixels` is 0, else down-sampled by
// `mode` (Qt's JPEG reader shrinks in the DCT by the largest power of two the requested size
// allows, see jpegDecodeScale, and scales the rest smoothly, so asking for the final size is all
// it takes). The pixels go into `recycled` when it fits, else into an image from newImage(). A
// colour JPEG is decoded here, straight into it; any other image is filled in place by Qt's
// reader.
QImage decode(const QByteArray& data, int pixels, DownsampleMode mode, QImage recycled)
{
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    reader.setAllocationLimit(int(kMaxDecodeBytes >> 20));
    reader.setAutoTransform(true);
    if (!withinBudget(reader, data))
        return {};
    QSize size = reader.size();
    if (const QSize scaled = decodeSizeFor(size, pixels, mode); scaled.isValid()) {
        reader.setScaledSize(scaled);
        size = scaled;
    }
    const QImage::Format format = reader.imageFormat();
    const bool known = size.isValid() && format != QImage::Format_Invalid;
    const bool fits = known && recycled.isDetached() && recycled.size() == size && recycled.format() == format;
    QImage image = fits ? std::move(recycled) : known ? newImage(size, format) : QImage();
    if (!image.isNull() && format == QImage::Format_RGB32 && reader.format() == "jpeg" && decodeJpegInto(data, image))
        return oriented(std::move(image), reader.transformation());
    return reader.read(&image) ? image : QImage();
}

}  // namespace

int jpegDecodeScale(QSize stored, int pixels, DownsampleMode mode)
{
    if (!stored.isValid() || pixels <= 0)
        return 1;
    const int bounded = mode == DownsampleMode::LongSideAtMost ? std::max(stored.width(), stored.height())
                                                               : std::min(stored.width(), stored.height());
    for (int denominator : {8, 4, 2}) {
        // Whole division: what the reader is asked for, so the decoder picks this very scale.
        if (bounded / denominator >= pixels)
            return denominator;
    }
    return 1;
}

QImage downsampledImage(const QString& path, int pixels, DownsampleMode mode, QImage recycled)
{
    return decode(readImageFile(path, kMaxDecodeBytes), pixels, mode, std::move(recycled));
}

QImage downsampledImageFromData(const QByteArray& data, int pixels, DownsampleMode mode, QImage recycled)
{
    return decode(data, pixels, mode, std::move(recycled));
}

QImage decodeImageFile(const QString& path)
{
    return decodeImageData(readImageFile(path, kMaxDecodeBytes));
}

QImage decodeImageData(const QByteArray& data)
{
    return decode(data, 0, DownsampleMode::LongSideAtMost, {});
}

QByteArray readImageFile(const QString& path, qint64 maxBytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes;
    struct stat status {};
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= maxBytes) {
        bytes.resize(qsizetype(status.st_size));
        qsizetype filled = 0;
        while (filled < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + filled, std::size_t(bytes.size() - filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                filled = 0;
            if (got <= 0)
                break;  // an error, or the end of a file that shrank while it was read
            filled += got;
        }
        bytes.truncate(filled);
    }
    ::close(fd);
    return bytes;
}

QSize imagePixelSize(const QString& path)
{
    QImageReader reader(path);
    QSize size = reader.size();
    if (!size.isValid())
        return {};
    if (swapsAxes(reader.transformation()))
        size.transpose();
    return size;
}

QByteArray encodeJpeg(const QImage& image, const QDateTime& taken)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(95);
    // JPEG has no alpha: flatten onto black exactly as the pixels are, without colour changes.
    const QImage opaque = image.hasAlphaChannel() ? image.convertToFormat(QImage::Format_RGB32) : image;
    if (!writer.write(opaque))
        return {};
    return withExifDateTaken(bytes, taken);
}

QImage normalizedBitmapImage(const QImage& image)
{
    // A decoded JPEG is RGB32: copying it would cost a frame of a montage 12 MB of memory traffic
    // and change no pixel.
    if (image.isNull() || image.format() == QImage::Format_ARGB32_Premultiplied ||
        image.format() == QImage::Format_RGB32)
        return image;
    QImage converted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    return converted.isNull() ? image : converted;
}

QImage as32BitImage(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image;
    default:
        return image.convertToFormat(QImage::Format_RGB32);
    }
}

LargeImageMemoryScope::LargeImageMemoryScope()
{
    const std::lock_guard lock(largeImageMemoryMutex);
    if (largeImageMemoryScopes++ > 0)
        return;
    // Images up to 8 megapixels (a frame of a 1080p video, a photo decoded for it) come from the
    // heap, and a few such frames stay with each thread's heap once freed. Larger ones are still
    // mapped and returned one by one (in huge pages, see newImage): kept, they would pile up in
    // every heap.
    mallopt(M_MMAP_THRESHOLD, int(kLargestHeapImage));
    mallopt(M_TRIM_THRESHOLD, int(2 * kLargestHeapImage));
}

LargeImageMemoryScope::~LargeImageMemoryScope()
{
    const std::lock_guard lock(largeImageMemoryMutex);
    if (--largeImageMemoryScopes > 0)
        return;
    mallopt(M_MMAP_THRESHOLD, kGlibcStartingThreshold);
    mallopt(M_TRIM_THRESHOLD, kGlibcStartingThreshold);
    // The frames kept in the heaps go back now rather than at some later release that happens to
    // cross the threshold.
    malloc_trim(0);
}

QImage newImage(QSize size, QImage::Format format)
{
    if (size.isEmpty() || format == QImage::Format_Invalid)
        return QImage(size, format);
    const qsizetype bytesPerLine = (qsizetype(size.width()) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32 * 4;
    const qsizetype bytes = bytesPerLine * size.height();
    if (bytes <= kLargestHeapImage || bytesPerLine > std::numeric_limits<int>::max())
        return QImage(size, format);
    HugePageMemory* memory = nullptr;
    try {
        memory = new HugePageMemory(std::size_t(bytes));
    } catch (const std::bad_alloc&) {
        return QImage();
    }
    const auto release = [](void* info) { delete static_cast<HugePageMemory*>(info); };
    QImage image(reinterpret_cast<uchar*>(memory->data()), size.width(), size.height(), bytesPerLine, format, release,
                 memory);
    if (image.isNull())
        release(memory);
    return image;
}

int wholeScaleLongSide(QSize stored, int pixels)
{
    const int longSide = std::max(stored.width(), stored.height());
    if (!stored.isValid() || pixels <= 0 || longSide <= pixels)
        return pixels;
    for (int denominator : {8, 4, 2}) {
        // libjpeg rounds a scaled side up.
        const int scaled = (longSide + denominator - 1) / denominator;
        if (scaled >= pixels)
            return scaled;
    }
    return longSide;
}

int eighthsScaleLongSide(QSize stored, int pixels)
{
    const int longSide = std::max(stored.width(), stored.height());
    if (!stored.isValid() || pixels <= 0 || longSide <= pixels)
        return pixels;
    for (int numerator = 1; numerator < 8; ++numerator) {
        // libjpeg rounds a scaled side up.
        const int scaled = (longSide * numerator + 7) / 8;
        if (scaled >= pixels)
            return scaled;
    }
    return longSide;
}

}  // namespace dayloom
