/*
 * Reads HEIF bytes in place with libheif to report the primary image's size and EXIF date taken,
 * or to decode it into a QImage. open() makes sure libheif is initialised, then binds a context to
 * the caller's bytes and takes the primary image handle; the unique_ptr aliases release each
 * libheif object when it goes out of scope. readHeifHeader stops at the handle and its metadata.
 * decodeHeif first refuses sizes beyond kMaxImagePixels, then decodes to interleaved RGB or RGBA
 * and copies it row by row.
 */
#include "platform/heif_image.h"

#include "platform/exif.h"
#include "platform/image_io.h"

#include <libheif/heif.h>

#include <cstring>
#include <memory>

namespace dayloom {
namespace {

struct ContextRelease {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleRelease {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageRelease {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
using ContextPointer = std::unique_ptr<heif_context, ContextRelease>;
using HandlePointer = std::unique_ptr<heif_image_handle, HandleRelease>;
using ImagePointer = std::unique_ptr<heif_image, ImageRelease>;

QString describe(const heif_error& error)
{
    return QString::fromUtf8(error.message ? error.message : "unknown error");
}

// The file's context and its primary image; `data` must outlive both (libheif reads it in place).
struct Opened {
    // Members are destroyed in reverse order, so the handle is released before the context it came
    // from.
    ContextPointer context;
    HandlePointer handle;
    QString error;
};

// Where libheif's decoders are plugins (as in its later releases) they are loaded by heif_init();
// Debian 12's has them built in. Once per process, never undone: other threads may be decoding.
void initialiseOnce()
{
    // A function-local static is initialised exactly once even when several threads arrive
    // together, so heif_init runs a single time.
    static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
    Q_UNUSED(initialised);
}

Opened open(const QByteArray& data)
{
    initialiseOnce();
    // On every early return the handle stays null; callers test the handle, not the error text.
    Opened opened;
    opened.context.reset(heif_context_alloc());
    if (!opened.context) {
        opened.error = QStringLiteral("out of memory");
        return opened;
    }
    // No copy is made, so `data` must stay alive and unchanged while `opened` is used.
    heif_error error = heif_context_read_from_memory_without_copy(opened.context.get(), data.constData(),
                                                                  size_t(data.size()), nullptr);
    if (error.code != heif_error_Ok) {
        opened.error = describe(error);
        return opened;
    }
    heif_image_handle* handle = nullptr;
    error = heif_context_get_primary_image_handle(opened.context.get(), &handle);
    if (error.code != heif_error_Ok) {
        opened.error = describe(error);
        return opened;
    }
    opened.handle.reset(handle);
    return opened;
}

// The image's EXIF block as libexif reads one ("Exif\0\0" and the TIFF structure). HEIF stores
// it behind a 4-byte count of the bytes that come before the TIFF header.
QByteArray exifBlockOf(heif_image_handle* handle)
{
    heif_item_id id = 0;
    // Only the first Exif block's id is asked for; an image without one yields an empty block.
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle, "Exif", &id, 1) < 1)
        return {};
    const size_t size = heif_image_handle_get_metadata_size(handle, id);
    // At least the 4-byte count plus some payload is required, and 16 MB bounds what a stated size
    // can make this allocate.
    if (size < 8 || size > 16 * 1024 * 1024)
        return {};
    QByteArray stored(qsizetype(size), Qt::Uninitialized);
    if (heif_image_handle_get_metadata(handle, id, stored.data()).code != heif_error_Ok)
        return {};
    // A big-endian count: the bytes 00 00 00 06 give skip 6, so the TIFF structure starts at
    // offset 10 and that tail follows the "Exif\0\0" prefix.
    const quint32 skip = quint32(quint8(stored[0])) << 24 | quint32(quint8(stored[1])) << 16
                         | quint32(quint8(stored[2])) << 8 | quint32(quint8(stored[3]));
    // The size is at least 8 here, so the subtraction cannot go negative; a skip past the end
    // yields no block.
    if (skip > quint32(stored.size() - 4))
        return {};
    return QByteArray("Exif\0\0", 6) + stored.sliced(4 + qsizetype(skip));
}

bool tooLarge(heif_image_handle* handle)
{
    // Products in qint64 cannot overflow int: 16320 × 12240 = 199,756,800 stays just under the
    // limit.
    return qint64(heif_image_handle_get_width(handle)) * qint64(heif_image_handle_get_height(handle))
           > kMaxImagePixels;
}

}  // namespace

bool isHeifData(QByteArrayView head)
{
    initialiseOnce();
    // Capped at 1 MB so that the length fits the int libheif takes.
    return heif_check_filetype(reinterpret_cast<const uint8_t*>(head.data()), int(std::min<qsizetype>(head.size(), 1 << 20)))
           == heif_filetype_yes_supported;
}

HeifHeader readHeifHeader(const QByteArray& data)
{
    HeifHeader header;
    const Opened opened = open(data);
    if (!opened.handle) {
        header.error = opened.error;
        return header;
    }
    header.size = QSize(heif_image_handle_get_width(opened.handle.get()), heif_image_handle_get_height(opened.handle.get()));
    const QByteArray exif = exifBlockOf(opened.handle.get());
    if (!exif.isEmpty())
        header.taken = exifDateTakenOfBlock(exif);
    return header;
}

QImage decodeHeif(const QByteArray& data, QString* error)
{
    // Sets `error` only when the caller passed one, and always gives a null image.
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return QImage();
    };
    const Opened opened = open(data);
    if (!opened.handle)
        return fail(opened.error);
    if (tooLarge(opened.handle.get()))
        return fail(QStringLiteral("the image is larger than 200 megapixels"));
    const bool alpha = heif_image_handle_has_alpha_channel(opened.handle.get()) != 0;
    heif_image* decoded = nullptr;
    const heif_error decodeError =
        heif_decode_image(opened.handle.get(), &decoded, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr);
    if (decodeError.code != heif_error_Ok)
        return fail(describe(decodeError));
    const ImagePointer image(decoded);
    int stride = 0;
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!pixels || width <= 0 || height <= 0)
        return fail(QStringLiteral("the image holds no pixels"));
    QImage result(width, height, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (result.isNull())
        return fail(QStringLiteral("out of memory"));
    // Rows are copied one by one because libheif's stride and QImage's bytes per line may differ;
    // a 1000-pixel RGB row copies 3000 bytes.
    const size_t rowBytes = size_t(width) * (alpha ? 4 : 3);
    for (int y = 0; y < height; ++y)
        std::memcpy(result.scanLine(y), pixels + qsizetype(y) * stride, rowBytes);
    return result;
}

}  // namespace dayloom
