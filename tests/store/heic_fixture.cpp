/*
 * Builds HEIC test images with libheif. heicOf converts the picture to 8-bit RGB, copies its rows
 * into an interleaved plane and encodes it with HEVC at quality 90. When a date is given, it
 * attaches an EXIF block cut from a JPEG that carries that date, then writes the container into a
 * byte array through appendTo. Any failed step leaves the result empty. canWriteHeic reports
 * whether an HEVC encoder is present.
 */
#include "heic_fixture.h"

#include "platform/exif.h"
#include "support/test_images.h"

#include <libheif/heif.h>

#include <cstring>

namespace dayloom::test {
namespace {

// The EXIF block ("Exif\0\0" and its TIFF structure) of a JPEG that carries `taken`.
QByteArray exifBlockFor(const QDateTime& taken)
{
    const QByteArray jpeg = withExifDateTaken(jpegOf(gradientImage(8, 8)), taken);
    const qsizetype at = jpeg.indexOf(QByteArrayView("Exif\0\0", 6));
    // The two length bytes of the segment sit just before "Exif"; fewer than four bytes before it
    // cannot hold a marker and a length.
    if (at < 4)
        return {};
    // The big-endian length counts its own two bytes, so 0x00 0x64 (100) leaves 98 bytes starting
    // at "Exif".
    const int length = quint8(jpeg[at - 2]) << 8 | quint8(jpeg[at - 1]);
    return jpeg.mid(at, length - 2);
}

heif_error appendTo(heif_context*, const void* data, size_t size, void* target)
{
    static_cast<QByteArray*>(target)->append(static_cast<const char*>(data), qsizetype(size));
    // Reporting success lets heif_context_write carry on with the next chunk.
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

}  // namespace

bool canWriteHeic()
{
    return heif_have_encoder_for_format(heif_compression_HEVC) != 0;
}

QByteArray heicOf(const QImage& source, std::optional<QDateTime> taken)
{
    const QImage rgb = source.convertToFormat(QImage::Format_RGB888);
    heif_context* context = heif_context_alloc();
    heif_image* image = nullptr;
    heif_encoder* encoder = nullptr;
    heif_image_handle* handle = nullptr;
    QByteArray out;
    auto ok = [](heif_error error) { return error.code == heif_error_Ok; };
    if (ok(heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image))
        && ok(heif_image_add_plane(image, heif_channel_interleaved, rgb.width(), rgb.height(), 8))
        && ok(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder))) {
        int stride = 0;
        uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        for (int y = 0; y < rgb.height(); ++y)
            std::memcpy(plane + qsizetype(y) * stride, rgb.constScanLine(y), size_t(rgb.width()) * 3);
        heif_encoder_set_lossy_quality(encoder, 90);
        if (ok(heif_context_encode_image(context, image, encoder, nullptr, &handle))) {
            const QByteArray exif = taken ? exifBlockFor(*taken) : QByteArray();
            // With no date, or no EXIF block found, the image is written without one.
            bool written = exif.isEmpty() || ok(heif_context_add_exif_metadata(context, handle, exif.constData(), int(exif.size())));
            heif_writer writer{1, appendTo};
            if (written && !ok(heif_context_write(context, &writer, &out)))
                out.clear();
        }
    }
    // Each handle is released only if its step got that far; the context is always freed.
    if (handle)
        heif_image_handle_release(handle);
    if (encoder)
        heif_encoder_release(encoder);
    if (image)
        heif_image_release(image);
    heif_context_free(context);
    return out;
}

}  // namespace dayloom::test
