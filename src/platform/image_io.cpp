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
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>

#include <jpeglib.h>
#include <malloc.h>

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

// Images up to this size come from the heap, and freed ones are kept for the next (see
// keepLargeImageMemory); larger ones are mapped one by one.
constexpr qsizetype kLargestHeapImage = 32 << 20;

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

// Decodes the colour JPEG in `bytes` straight into `image`, a 32-bit image of the very size that
// libjpeg's DCT scaling gives (the smallest n/8 that covers it, the scale Qt's reader picks).
// libjpeg writes the 32-bit pixels itself, the same colours as Qt's reader but without its pass
// that widens each 24-bit row. False, with nothing else to say, for anything else: grey or CMYK
// files, a size the DCT does not give, a file libjpeg gives up on; Qt's reader then has its turn.
// No C++ object with a destructor lives in here: a jump back would skip it.
bool decodeJpegInto(QByteArrayView bytes, QImage& image)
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
    bool decoded = false;
    if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK &&
        (info.jpeg_color_space == JCS_YCbCr || info.jpeg_color_space == JCS_RGB) && info.num_components == 3) {
        const double factor = std::min(double(info.image_width) / image.width(), double(info.image_height) / image.height());
        info.scale_num = unsigned(std::clamp(int(std::ceil(8 / factor)), 1, 8));
        info.scale_denom = 8;
        info.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
        jpeg_calc_output_dimensions(&info);
        if (QSize(int(info.output_width), int(info.output_height)) == image.size()) {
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
            decoded = true;
        }
    }
    jpeg_destroy_decompress(&info);
    return decoded;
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

// The whole of the file or buffer that `reader` reads, without copying it: a file is mapped
// for as long as the reader keeps it open. Empty when the device is neither.
QByteArrayView deviceBytes(QImageReader& reader)
{
    if (auto* buffer = qobject_cast<QBuffer*>(reader.device()))
        return QByteArrayView(buffer->data());
    auto* file = qobject_cast<QFile*>(reader.device());
    const qint64 size = file && file->isOpen() ? file->size() : 0;
    const uchar* mapped = size > 0 ? file->map(0, size) : nullptr;
    return mapped ? QByteArrayView(mapped, size) : QByteArrayView();
}

// Reads the image, which the reader's header says is `size` pixels: into `recycled` when it
// fits, else into an image from newImage(). A colour JPEG is decoded here, straight into it; any
// other image is filled in place by Qt's reader.
QImage readImage(QImageReader& reader, QSize size, QImage recycled = {})
{
    reader.setAutoTransform(true);
    const QImage::Format format = reader.imageFormat();
    const bool known = size.isValid() && format != QImage::Format_Invalid;
    const bool fits = known && recycled.isDetached() && recycled.size() == size && recycled.format() == format;
    QImage image = fits ? std::move(recycled) : known ? newImage(size, format) : QImage();
    if (!image.isNull() && format == QImage::Format_RGB32 && reader.format() == "jpeg") {
        const QByteArrayView bytes = deviceBytes(reader);
        if (!bytes.isEmpty() && decodeJpegInto(bytes, image))
            return oriented(std::move(image), reader.transformation());
    }
    return reader.read(&image) ? image : QImage();
}

// Qt's JPEG reader shrinks in the DCT by the largest power of two the requested size allows (see
// jpegDecodeScale) and scales the rest smoothly, so asking for the final size is all it takes.
QImage downsample(QImageReader& reader, int pixels, DownsampleMode mode, QImage recycled = {})
{
    QSize size = reader.size();
    if (const QSize scaled = decodeSizeFor(size, pixels, mode); scaled.isValid()) {
        reader.setScaledSize(scaled);
        size = scaled;
    }
    return readImage(reader, size, std::move(recycled));
}

QImage decodeFull(QImageReader& reader)
{
    return readImage(reader, reader.size());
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
    QImageReader reader(path);
    return downsample(reader, pixels, mode, std::move(recycled));
}

QImage downsampledImageFromData(const QByteArray& data, int pixels, DownsampleMode mode, QImage recycled)
{
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    return downsample(reader, pixels, mode, std::move(recycled));
}

QImage decodeImageFile(const QString& path)
{
    QImageReader reader(path);
    return decodeFull(reader);
}

QImage decodeImageData(const QByteArray& data)
{
    QBuffer buffer;
    buffer.setData(data);
    QImageReader reader(&buffer);
    return decodeFull(reader);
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

void keepLargeImageMemory()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Images up to 8 megapixels (a frame of a 1080p video, a photo decoded for it) come from
        // the heap, and a few such frames stay with each thread's heap once freed. Larger ones
        // are still mapped and returned one by one (in huge pages, see newImage): kept, they
        // would pile up in every heap.
        mallopt(M_MMAP_THRESHOLD, int(kLargestHeapImage));
        mallopt(M_TRIM_THRESHOLD, 2 * kLargestHeapImage);
    });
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

}  // namespace dayloom
