#include "platform/thumbnail_disk_cache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QThreadPool>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace dayloom {
namespace {

struct Flavor {
    const char* folder;
    int pixels;
};
constexpr std::array<Flavor, 3> kFlavors{{{"large", 256}, {"x-large", 512}, {"xx-large", 1024}}};

// Cache writes run behind the decodes that tiles are waiting for.
constexpr int kCacheWritePriority = -1;

QString fileUri(const QString& path)
{
    return QString::fromUtf8(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded());
}

QString modificationTime(const QFileInfo& info)
{
    return QString::number(info.lastModified().toSecsSinceEpoch());
}

const char* folderOf(int flavorPixels)
{
    for (const Flavor& flavor : kFlavors) {
        if (flavor.pixels == flavorPixels)
            return flavor.folder;
    }
    return nullptr;
}

bool covers(QSize size, int pixels, DownsampleMode mode)
{
    const int side = mode == DownsampleMode::LongSideAtMost ? std::max(size.width(), size.height())
                                                            : std::min(size.width(), size.height());
    return side >= pixels;
}

// The image at the size a fresh down-sampled decode would have given.
QImage fitted(const QImage& image, int pixels, DownsampleMode mode)
{
    if (covers(image.size(), pixels + 1, mode) == false)
        return image;
    const QSize size = image.size();
    const double bounded = mode == DownsampleMode::LongSideAtMost ? std::max(size.width(), size.height())
                                                                  : std::min(size.width(), size.height());
    const double factor = pixels / bounded;
    return image.scaled(QSize(std::max(1, int(std::lround(size.width() * factor))),
                              std::max(1, int(std::lround(size.height() * factor)))),
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// What a cache entry's header says: its pixel size and its text keys. Read from the chunks before
// the image data, so stale or small entries cost no decode. (Qt's reader splits keys at ':', which
// every Thumb:: key contains, so the chunks are read here.)
struct PngHeader {
    QSize size;
    QHash<QString, QString> text;
};

quint32 bigEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

QByteArray inflated(const QByteArray& deflated)
{
    // qUncompress wants the expected length in front; text values are small.
    QByteArray framed("\x00\x01\x00\x00", 4);
    framed += deflated;
    return qUncompress(framed);
}

// The value of a text chunk after its key: tEXt holds Latin-1, zTXt a compressed Latin-1 text
// (Qt writes long values so), iTXt UTF-8, compressed or not.
std::optional<QString> textChunkValue(const QByteArray& type, const QByteArray& rest)
{
    if (type == "tEXt")
        return QString::fromLatin1(rest);
    if (type == "zTXt")
        return rest.isEmpty() ? std::nullopt : std::optional(QString::fromLatin1(inflated(rest.mid(1))));
    // iTXt: compression flag, method, language tag \0, translated key \0, text.
    if (rest.size() < 2)
        return std::nullopt;
    const bool compressed = rest[0] != 0;
    const qsizetype language = rest.indexOf('\0', 2);
    const qsizetype translated = language < 0 ? -1 : rest.indexOf('\0', language + 1);
    if (translated < 0)
        return std::nullopt;
    const QByteArray text = rest.mid(translated + 1);
    return QString::fromUtf8(compressed ? inflated(text) : text);
}

std::optional<PngHeader> readPngHeader(QFile& file)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (file.read(8) != signature)
        return std::nullopt;
    PngHeader header;
    constexpr qint64 kLargestTextChunk = 64 * 1024;
    for (;;) {
        const QByteArray head = file.read(8);
        if (head.size() != 8)
            return std::nullopt;
        const quint32 length = bigEndian32(head.constData());
        const QByteArray type = head.mid(4, 4);
        if (type == "IDAT" || type == "IEND")
            break;
        if (type == "IHDR" || type == "tEXt" || type == "zTXt" || type == "iTXt") {
            if (length > kLargestTextChunk)
                return std::nullopt;
            const QByteArray data = file.read(length);
            if (data.size() != qsizetype(length))
                return std::nullopt;
            if (type == "IHDR" && length >= 8) {
                header.size = QSize(int(bigEndian32(data.constData())), int(bigEndian32(data.constData() + 4)));
            } else if (const qsizetype separator = data.indexOf('\0'); separator > 0) {
                const QString key = QString::fromLatin1(data.left(separator));
                if (const std::optional<QString> value = textChunkValue(type, data.mid(separator + 1)))
                    header.text.insert(key, *value);
            }
            file.skip(4);  // CRC
        } else if (!file.skip(qint64(length) + 4)) {
            return std::nullopt;
        }
    }
    return header;
}

// Requests of the same file and size already queued for writing.
QMutex pendingMutex;
QSet<QString> pendingWrites;

}  // namespace

QString thumbnailCacheFolder(int flavorPixels)
{
    const char* folder = folderOf(flavorPixels);
    if (!folder)
        return {};
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/thumbnails/") +
           QLatin1String(folder);
}

QString thumbnailCacheFile(const QString& path, int flavorPixels)
{
    const QByteArray hash = QCryptographicHash::hash(fileUri(path).toUtf8(), QCryptographicHash::Md5).toHex();
    return thumbnailCacheFolder(flavorPixels) + QLatin1Char('/') + QString::fromLatin1(hash) + QStringLiteral(".png");
}

QImage cachedThumbnail(const QString& path, int pixels, DownsampleMode mode)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return {};
    const QString uri = fileUri(path);
    const QString mtime = modificationTime(info);
    for (const Flavor& flavor : kFlavors) {
        const QString file = thumbnailCacheFile(path, flavor.pixels);
        if (!QFileInfo::exists(file))
            continue;
        QFile entry(file);
        if (!entry.open(QIODevice::ReadOnly))
            continue;
        const std::optional<PngHeader> header = readPngHeader(entry);
        if (!header || header->text.value(QStringLiteral("Thumb::URI")) != uri ||
            header->text.value(QStringLiteral("Thumb::MTime")) != mtime)
            continue;
        const QSize original(header->text.value(QStringLiteral("Thumb::Image::Width")).toInt(),
                             header->text.value(QStringLiteral("Thumb::Image::Height")).toInt());
        // A thumbnail as large as its original covers every request.
        if (!covers(header->size, pixels, mode) && !(original.isValid() && header->size == original))
            continue;
        entry.seek(0);
        QImageReader reader(&entry, "png");
        const QImage image = reader.read();
        if (!image.isNull())
            return fitted(image, pixels, mode);
    }
    return {};
}

bool writeCachedThumbnail(const QString& path, int pixels, DownsampleMode mode)
{
    const QFileInfo info(path);
    const QSize original = imagePixelSize(path);
    if (!info.isFile() || !original.isValid())
        return false;
    // The long side the entry needs for this request.
    const double aspect = double(std::max(original.width(), original.height())) /
                          std::max(1, std::min(original.width(), original.height()));
    const int longSide = mode == DownsampleMode::LongSideAtMost ? pixels : int(std::ceil(pixels * aspect));
    const auto flavor = std::find_if(kFlavors.begin(), kFlavors.end(), [&](const Flavor& f) { return f.pixels >= longSide; });
    if (flavor == kFlavors.end())
        return false;
    const QImage image = downsampledImage(path, flavor->pixels);
    if (image.isNull())
        return false;
    if (!QDir().mkpath(thumbnailCacheFolder(flavor->pixels)))
        return false;
    QFile::setPermissions(thumbnailCacheFolder(flavor->pixels), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QSaveFile file(thumbnailCacheFile(path, flavor->pixels));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The keys go on the image, not the writer: the writer would split them at their ':'.
    QImage entry = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    entry.setText(QStringLiteral("Thumb::URI"), fileUri(path));
    entry.setText(QStringLiteral("Thumb::MTime"), modificationTime(info));
    entry.setText(QStringLiteral("Thumb::Size"), QString::number(info.size()));
    entry.setText(QStringLiteral("Thumb::Image::Width"), QString::number(original.width()));
    entry.setText(QStringLiteral("Thumb::Image::Height"), QString::number(original.height()));
    entry.setText(QStringLiteral("Software"), QStringLiteral("Dayloom"));
    // Thumbnails are private to the user, like the photos they show.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    QImageWriter writer(&file, "png");
    // Light compression: writing runs once per photo and reading stays as fast.
    writer.setQuality(90);
    if (!writer.write(entry))
        return false;
    return file.commit();
}

QImage downsampledImageWithDiskCache(const QString& path, int pixels, DownsampleMode mode)
{
    if (QImage cached = cachedThumbnail(path, pixels, mode); !cached.isNull())
        return cached;
    QImage image = downsampledImage(path, pixels, mode);
    if (image.isNull())
        return image;
    const QString key = path + QLatin1Char('\n') + QString::number(pixels) + QLatin1Char('\n') + QString::number(int(mode));
    {
        QMutexLocker lock(&pendingMutex);
        if (pendingWrites.contains(key))
            return image;
        pendingWrites.insert(key);
    }
    QThreadPool::globalInstance()->start(
        [path, pixels, mode, key] {
            writeCachedThumbnail(path, pixels, mode);
            QMutexLocker lock(&pendingMutex);
            pendingWrites.remove(key);
        },
        kCacheWritePriority);
    return image;
}

}  // namespace dayloom
