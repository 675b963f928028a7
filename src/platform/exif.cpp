#include "platform/exif.h"

#include <QFile>
#include <QTimeZone>

namespace dayloom {
namespace {

constexpr quint16 kTagExifIfdPointer = 0x8769;
constexpr quint16 kTagDateTimeOriginal = 0x9003;
constexpr quint16 kTagOffsetTimeOriginal = 0x9011;
constexpr quint16 kTagSubSecTimeOriginal = 0x9291;
constexpr quint16 kTypeAscii = 2;
constexpr quint16 kTypeLong = 4;

// --- writing (big-endian TIFF) ---

void put16(QByteArray& out, quint16 value)
{
    out.append(char(value >> 8));
    out.append(char(value & 0xff));
}

void put32(QByteArray& out, quint32 value)
{
    put16(out, quint16(value >> 16));
    put16(out, quint16(value & 0xffff));
}

QByteArray asciiValue(const QString& text)
{
    QByteArray value = text.toLatin1();
    value.append('\0');
    return value;
}

QString offsetText(int secondsAheadOfUtc)
{
    const int minutes = std::abs(secondsAheadOfUtc) / 60;
    return QStringLiteral("%1%2:%3")
        .arg(secondsAheadOfUtc < 0 ? QLatin1Char('-') : QLatin1Char('+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// TIFF structure: header, IFD0 holding only the Exif IFD pointer, the Exif IFD with the three
// date tags (sorted by tag, as readers expect), then the values that do not fit in an entry.
QByteArray exifTiff(const QDateTime& taken)
{
    const QByteArray dateTime = asciiValue(taken.toString(QStringLiteral("yyyy:MM:dd HH:mm:ss")));
    const QByteArray offset = asciiValue(offsetText(taken.offsetFromUtc()));
    const QByteArray subSec = asciiValue(QStringLiteral("%1").arg(taken.time().msec(), 3, 10, QLatin1Char('0')));

    constexpr quint32 ifd0Offset = 8;
    constexpr quint32 exifIfdOffset = ifd0Offset + 2 + 12 + 4;
    constexpr int exifEntries = 3;
    const quint32 dataOffset = exifIfdOffset + 2 + 12 * exifEntries + 4;

    QByteArray tiff("MM\0\x2a", 4);
    put32(tiff, ifd0Offset);
    put16(tiff, 1);
    put16(tiff, kTagExifIfdPointer);
    put16(tiff, kTypeLong);
    put32(tiff, 1);
    put32(tiff, exifIfdOffset);
    put32(tiff, 0);

    QByteArray data;
    auto entry = [&](quint16 tag, const QByteArray& value) {
        put16(tiff, tag);
        put16(tiff, kTypeAscii);
        put32(tiff, quint32(value.size()));
        if (value.size() <= 4) {
            tiff.append(value.leftJustified(4, '\0'));
        } else {
            put32(tiff, dataOffset + quint32(data.size()));
            data.append(value);
            if (data.size() % 2)
                data.append('\0');
        }
    };
    put16(tiff, exifEntries);
    entry(kTagDateTimeOriginal, dateTime);
    entry(kTagOffsetTimeOriginal, offset);
    entry(kTagSubSecTimeOriginal, subSec);
    put32(tiff, 0);
    tiff.append(data);
    return tiff;
}

// --- reading ---

class TiffReader {
public:
    explicit TiffReader(QByteArrayView tiff) : tiff_(tiff) {}

    bool valid() const { return tiff_.size() >= 8 && (tiff_.startsWith("II") || tiff_.startsWith("MM")); }
    quint32 firstIfd() const { return u32(4); }

    // The offset where the entry of `tag` in the IFD at `ifd` starts, or 0.
    quint32 findEntry(quint32 ifd, quint16 tag) const
    {
        if (ifd == 0 || qsizetype(ifd) + 2 > tiff_.size())
            return 0;
        const quint16 count = u16(ifd);
        for (quint32 i = 0; i < count; ++i) {
            const quint32 at = ifd + 2 + 12 * i;
            if (qsizetype(at) + 12 > tiff_.size())
                return 0;
            if (u16(at) == tag)
                return at;
        }
        return 0;
    }

    quint32 longValue(quint32 entry) const { return entry ? u32(entry + 8) : 0; }

    QString asciiValue(quint32 entry) const
    {
        if (!entry || u16(entry + 2) != kTypeAscii)
            return {};
        const quint32 count = u32(entry + 4);
        const quint32 at = count <= 4 ? entry + 8 : u32(entry + 8);
        if (count == 0 || qsizetype(at) + qsizetype(count) > tiff_.size())
            return {};
        QByteArrayView bytes = tiff_.sliced(at, count);
        if (const auto nul = bytes.indexOf('\0'); nul >= 0)
            bytes = bytes.first(nul);
        return QString::fromLatin1(bytes).trimmed();
    }

private:
    quint16 u16(quint32 at) const
    {
        if (qsizetype(at) + 2 > tiff_.size())
            return 0;
        const auto b0 = quint8(tiff_[at]), b1 = quint8(tiff_[at + 1]);
        return bigEndian() ? quint16(b0 << 8 | b1) : quint16(b1 << 8 | b0);
    }
    quint32 u32(quint32 at) const
    {
        const quint32 a = u16(at), b = u16(at + 2);
        return bigEndian() ? (a << 16 | b) : (b << 16 | a);
    }
    bool bigEndian() const { return tiff_[0] == 'M'; }

    QByteArrayView tiff_;
};

// The TIFF block of the first EXIF APP1 segment, or empty.
QByteArrayView exifTiffOf(QByteArrayView jpeg)
{
    if (jpeg.size() < 4 || quint8(jpeg[0]) != 0xff || quint8(jpeg[1]) != 0xd8)
        return {};
    qsizetype at = 2;
    while (at + 4 <= jpeg.size() && quint8(jpeg[at]) == 0xff) {
        const quint8 marker = quint8(jpeg[at + 1]);
        if (marker == 0xda || marker == 0xd9)
            break;
        const int length = quint8(jpeg[at + 2]) << 8 | quint8(jpeg[at + 3]);
        if (length < 2)
            break;
        if (marker == 0xe1 && length >= 8 && at + 2 + length <= jpeg.size()
            && jpeg.sliced(at + 4, 6) == QByteArrayView("Exif\0\0", 6))
            return jpeg.sliced(at + 10, length - 8);
        at += 2 + length;
    }
    return {};
}

std::optional<int> parseOffset(const QString& text)
{
    // "+HH:MM" or "-HH:MM"
    if (text.size() != 6 || (text[0] != QLatin1Char('+') && text[0] != QLatin1Char('-')) || text[3] != QLatin1Char(':'))
        return std::nullopt;
    bool okHours = false, okMinutes = false;
    const int hours = text.mid(1, 2).toInt(&okHours);
    const int minutes = text.mid(4, 2).toInt(&okMinutes);
    if (!okHours || !okMinutes || hours > 18 || minutes > 59)
        return std::nullopt;
    const int seconds = (hours * 60 + minutes) * 60;
    return text[0] == QLatin1Char('-') ? -seconds : seconds;
}

}  // namespace

QByteArray withExifDateTaken(const QByteArray& jpeg, const QDateTime& taken)
{
    if (jpeg.size() < 4 || quint8(jpeg[0]) != 0xff || quint8(jpeg[1]) != 0xd8 || !taken.isValid())
        return jpeg;
    const QByteArray tiff = exifTiff(taken);
    QByteArray segment("\xff\xe1", 2);
    put16(segment, quint16(2 + 6 + tiff.size()));
    segment.append("Exif\0\0", 6);
    segment.append(tiff);

    // Keep a JFIF APP0 first, where readers look for it.
    qsizetype insertAt = 2;
    if (quint8(jpeg[2]) == 0xff && quint8(jpeg[3]) == 0xe0 && jpeg.size() >= 6)
        insertAt = 4 + (quint8(jpeg[4]) << 8 | quint8(jpeg[5]));
    if (insertAt > jpeg.size())
        return jpeg;
    QByteArray result = jpeg;
    result.insert(insertAt, segment);
    return result;
}

std::optional<QDateTime> exifDateTaken(const QByteArray& jpegHead)
{
    const TiffReader tiff(exifTiffOf(jpegHead));
    if (!tiff.valid())
        return std::nullopt;
    const quint32 exifIfd = tiff.longValue(tiff.findEntry(tiff.firstIfd(), kTagExifIfdPointer));
    const QString text = tiff.asciiValue(tiff.findEntry(exifIfd, kTagDateTimeOriginal));
    QDateTime local = QDateTime::fromString(text, QStringLiteral("yyyy:MM:dd HH:mm:ss"));
    if (!local.isValid())
        return std::nullopt;

    const QString subSec = tiff.asciiValue(tiff.findEntry(exifIfd, kTagSubSecTimeOriginal));
    bool subSecOk = false;
    if (const int fraction = subSec.left(3).leftJustified(3, QLatin1Char('0')).toInt(&subSecOk); subSecOk && !subSec.isEmpty())
        local = local.addMSecs(fraction);

    if (const auto offset = parseOffset(tiff.asciiValue(tiff.findEntry(exifIfd, kTagOffsetTimeOriginal))))
        return QDateTime(local.date(), local.time(), QTimeZone(*offset));
    return QDateTime(local.date(), local.time(), Qt::LocalTime);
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
