#include "platform/exif.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTimeZone>

#include <libexif/exif-data.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace dayloom {
namespace {

// An APP1 segment holds at most 65533 bytes after its marker and length.
constexpr qsizetype kMaxSegmentPayload = 0xffff - 2;

// --- writing (libexif) ---

struct ExifDataRelease {
    void operator()(ExifData* data) const { exif_data_unref(data); }
};
using ExifDataPointer = std::unique_ptr<ExifData, ExifDataRelease>;

QString offsetText(int secondsAheadOfUtc)
{
    const int minutes = std::abs(secondsAheadOfUtc) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(secondsAheadOfUtc < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// Replaces the tag's entry in `ifd` by an ASCII value (NUL-terminated, as EXIF counts it).
void setAscii(ExifData* data, ExifIfd ifd, ExifTag tag, const QByteArray& text)
{
    ExifContent* content = data->ifd[ifd];
    if (ExifEntry* old = exif_content_get_entry(content, tag))
        exif_content_remove_entry(content, old);
    ExifMem* memory = exif_mem_new_default();
    ExifEntry* entry = exif_entry_new_mem(memory);
    const auto size = unsigned(text.size() + 1);
    entry->data = static_cast<unsigned char*>(exif_mem_alloc(memory, size));
    if (entry->data) {
        std::memcpy(entry->data, text.constData(), size_t(text.size()));
        entry->data[text.size()] = 0;
        entry->size = size;
        entry->components = size;
        entry->format = EXIF_FORMAT_ASCII;
        entry->tag = tag;
        exif_content_add_entry(content, entry);
    }
    exif_entry_unref(entry);
    exif_mem_unref(memory);
}

// Sets a SHORT or LONG dimension tag that exif_data_fix() added with no value.
void setDimension(ExifData* data, ExifTag tag, int pixels)
{
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], tag);
    if (!entry || !entry->data || pixels <= 0)
        return;
    const ExifByteOrder order = exif_data_get_byte_order(data);
    if (entry->format == EXIF_FORMAT_SHORT && entry->size >= 2 && pixels <= 0xffff && exif_get_short(entry->data, order) == 0)
        exif_set_short(entry->data, order, ExifShort(pixels));
    else if (entry->format == EXIF_FORMAT_LONG && entry->size >= 4 && exif_get_long(entry->data, order) == 0)
        exif_set_long(entry->data, order, ExifLong(pixels));
}

// OffsetTimeOriginal came with EXIF 2.31; an older version number would make the tag invalid.
void requireExifVersion231(ExifData* data)
{
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_EXIF_VERSION);
    if (entry && entry->data && entry->size == 4 && std::memcmp(entry->data, "0231", 4) < 0)
        std::memcpy(entry->data, "0231", 4);
}

// A new block describes Dayloom's own encoding, which writes sRGB pixels.
void setSrgbColorSpace(ExifData* data)
{
    ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], EXIF_TAG_COLOR_SPACE);
    if (entry && entry->data && entry->format == EXIF_FORMAT_SHORT && entry->size >= 2)
        exif_set_short(entry->data, exif_data_get_byte_order(data), 1);
}

// Where the first EXIF APP1 segment sits (its marker) and how many bytes it spans; at < 0 when
// the stream has none before its image data.
struct SegmentSpan {
    qsizetype at = -1;
    qsizetype size = 0;
};

SegmentSpan exifSegmentOf(QByteArrayView jpeg)
{
    if (jpeg.size() < 4 || quint8(jpeg[0]) != 0xff || quint8(jpeg[1]) != 0xd8)
        return {};
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xff) {
        const quint8 marker = quint8(jpeg[at + 1]);
        if (marker == 0xda || marker == 0xd9)
            break;
        const int length = quint8(jpeg[at + 2]) << 8 | quint8(jpeg[at + 3]);
        if (length < 2 || at + 2 + length > jpeg.size())
            break;
        if (marker == 0xe1 && length >= 8 && jpeg.sliced(at + 4, 6) == QByteArrayView("Exif\0\0", 6))
            return {at, 2 + length};
        at += 2 + length;
    }
    return {};
}

// The EXIF block ("Exif\0\0" and the TIFF structure) that libexif writes; empty on failure.
QByteArray savedExif(ExifData* data)
{
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data, &bytes, &size);
    QByteArray result(reinterpret_cast<const char*>(bytes), qsizetype(size));
    free(bytes);
    return result;
}

// --- loading (libexif, for both) ---

// A new EXIF block that keeps every tag a loaded block holds, also those this libexif does not know.
ExifDataPointer newExifData()
{
    ExifDataPointer data(exif_data_new());
    if (data)
        exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    return data;
}

// Loads the EXIF block of `segment` of `jpeg` into `data`, which takes the byte order the block
// declares.
void loadSegment(ExifData* data, QByteArrayView jpeg, SegmentSpan segment)
{
    exif_data_load_data(data, reinterpret_cast<const unsigned char*>(jpeg.data() + segment.at + 4),
                        unsigned(segment.size - 4));
}

// --- reading (libexif) ---

// The block of the stream's first EXIF segment as it stands: nothing added or corrected to follow
// the standard. Null when the stream has none.
ExifDataPointer loadedExif(QByteArrayView jpeg)
{
    const SegmentSpan segment = exifSegmentOf(jpeg);
    if (segment.at < 0)
        return nullptr;
    ExifDataPointer data = newExifData();
    if (!data)
        return nullptr;
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    loadSegment(data.get(), jpeg, segment);
    return data;
}

// The same for a block on its own, which libexif reads when it starts with its "Exif\0\0" header.
ExifDataPointer loadedExifBlock(QByteArrayView block)
{
    if (!block.startsWith(QByteArrayView("Exif\0\0", 6)))
        return nullptr;
    ExifDataPointer data = newExifData();
    if (!data)
        return nullptr;
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), reinterpret_cast<const unsigned char*>(block.data()), unsigned(block.size()));
    return data;
}

// The text of an ASCII tag of the EXIF IFD up to its first NUL, trimmed; empty when the tag is
// missing or of another type.
QString exifAscii(ExifData* data, ExifTag tag)
{
    const ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_EXIF], tag);
    if (!entry || !entry->data || entry->format != EXIF_FORMAT_ASCII)
        return {};
    QByteArrayView bytes(reinterpret_cast<const char*>(entry->data), qsizetype(entry->size));
    if (const auto nul = bytes.indexOf('\0'); nul >= 0)
        bytes = bytes.first(nul);
    return QString::fromLatin1(bytes).trimmed();
}

std::optional<int> parseOffset(const QString& text)
{
    // "+HH:MM" or "-HH:MM"
    if (text.size() != 6 || (text[0] != QLatin1Char('+') && text[0] != QLatin1Char('-')) || text[3] != QLatin1Char(':'))
        return std::nullopt;
    bool okHours = false, okMinutes = false;
    const int hours = text.mid(1, 2).toInt(&okHours);
    const int minutes = text.mid(4, 2).toInt(&okMinutes);
    // Offsets on Earth run from -12:00 to +14:00; anything beyond is not a time zone.
    if (!okHours || !okMinutes || minutes > 59 || hours * 60 + minutes > 14 * 60)
        return std::nullopt;
    const int seconds = (hours * 60 + minutes) * 60;
    return text[0] == QLatin1Char('-') ? -seconds : seconds;
}

}  // namespace

QByteArray withExifDateTaken(const QByteArray& jpeg, const QDateTime& taken, QByteArrayView imageUniqueID)
{
    if (jpeg.size() < 4 || quint8(jpeg[0]) != 0xff || quint8(jpeg[1]) != 0xd8 || !taken.isValid())
        return {};
    const SegmentSpan existing = exifSegmentOf(jpeg);

    // Keep every tag of an original, and its maker note as it is.
    ExifDataPointer data = newExifData();
    if (!data)
        return {};
    exif_data_set_option(data.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    exif_data_set_data_type(data.get(), EXIF_DATA_TYPE_COMPRESSED);
    if (existing.at >= 0)
        loadSegment(data.get(), jpeg, existing);
    else
        exif_data_set_byte_order(data.get(), EXIF_BYTE_ORDER_INTEL);
    // The tags that the standard requires (versions, colour space, resolution, ...).
    exif_data_fix(data.get());
    requireExifVersion231(data.get());
    if (existing.at < 0)
        setSrgbColorSpace(data.get());
    QBuffer buffer;
    buffer.setData(jpeg);
    const QSize stored = QImageReader(&buffer).size();
    setDimension(data.get(), EXIF_TAG_PIXEL_X_DIMENSION, stored.width());
    setDimension(data.get(), EXIF_TAG_PIXEL_Y_DIMENSION, stored.height());

    setAscii(data.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL,
             taken.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")).toLatin1());
    setAscii(data.get(), EXIF_IFD_EXIF, EXIF_TAG_OFFSET_TIME_ORIGINAL, offsetText(taken.offsetFromUtc()).toLatin1());
    setAscii(data.get(), EXIF_IFD_EXIF, EXIF_TAG_SUB_SEC_TIME_ORIGINAL,
             QStringLiteral("%1").arg(taken.time().msec(), 3, 10, QLatin1Char('0')).toLatin1());
    if (!imageUniqueID.isEmpty())
        setAscii(data.get(), EXIF_IFD_EXIF, EXIF_TAG_IMAGE_UNIQUE_ID, imageUniqueID.toByteArray());

    QByteArray exif = savedExif(data.get());
    if (exif.size() > kMaxSegmentPayload && data->data) {
        // An embedded preview that leaves no room for the dates goes; the dates matter more.
        free(data->data);
        data->data = nullptr;
        data->size = 0;
        exif = savedExif(data.get());
    }
    if (exif.isEmpty() || exif.size() > kMaxSegmentPayload)
        return {};
    QByteArray segment("\xff\xe1", 2);
    segment.append(char((exif.size() + 2) >> 8));
    segment.append(char((exif.size() + 2) & 0xff));
    segment.append(exif);

    QByteArray result = jpeg;
    if (existing.at >= 0) {
        result.replace(existing.at, existing.size, segment);
        return result;
    }
    // Keep a JFIF APP0 first, where readers look for it.
    qsizetype insertAt = 2;
    if (quint8(jpeg[2]) == 0xff && quint8(jpeg[3]) == 0xe0 && jpeg.size() >= 6)
        insertAt = 4 + (quint8(jpeg[4]) << 8 | quint8(jpeg[5]));
    if (insertAt > jpeg.size())
        return {};
    result.insert(insertAt, segment);
    return result;
}

namespace {

std::optional<QDateTime> dateTakenOf(ExifData* data)
{
    if (!data)
        return std::nullopt;
    const QString text = exifAscii(data, EXIF_TAG_DATE_TIME_ORIGINAL);
    QDateTime local = QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!local.isValid())
        return std::nullopt;

    const QString subSec = exifAscii(data, EXIF_TAG_SUB_SEC_TIME_ORIGINAL);
    bool subSecOk = false;
    if (const int fraction = subSec.left(3).leftJustified(3, QLatin1Char('0')).toInt(&subSecOk); subSecOk && !subSec.isEmpty())
        local = local.addMSecs(fraction);

    if (const auto offset = parseOffset(exifAscii(data, EXIF_TAG_OFFSET_TIME_ORIGINAL)))
        return QDateTime(local.date(), local.time(), QTimeZone(*offset));
    return QDateTime(local.date(), local.time(), Qt::LocalTime);
}

}  // namespace

std::optional<QDateTime> exifDateTaken(const QByteArray& jpegHead)
{
    return dateTakenOf(loadedExif(jpegHead).get());
}

std::optional<QDateTime> exifDateTakenOfBlock(QByteArrayView exifBlock)
{
    return dateTakenOf(loadedExifBlock(exifBlock).get());
}

QByteArray exifImageUniqueID(QByteArrayView jpegHead)
{
    const ExifDataPointer data = loadedExif(jpegHead);
    if (!data)
        return {};
    return exifAscii(data.get(), EXIF_TAG_IMAGE_UNIQUE_ID).toLatin1();
}

std::optional<QDateTime> exifDateTakenOfFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The EXIF segment sits at the start; 128 KiB covers it along with any embedded thumbnail.
    return exifDateTaken(file.read(128 * 1024));
}

}  // namespace dayloom
