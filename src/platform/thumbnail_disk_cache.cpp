#include "platform/thumbnail_disk_cache.h"

#include "platform/file_descriptor.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QMutex>
#include <QRandomGenerator>
#include <QSet>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dayloom {
namespace {

struct Flavor {
    const char* folder;
    int pixels;
};
constexpr std::array<Flavor, 3> kFlavors{{{"large", 256}, {"x-large", 512}, {"xx-large", 1024}}};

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

quint32 bigEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return (quint32(b[0]) << 24) | (quint32(b[1]) << 16) | (quint32(b[2]) << 8) | quint32(b[3]);
}

// The most bytes an entry of a size class may have: its pixels stored without compression at 16
// bits a channel with alpha, and a megabyte of text besides. Anything larger is not read at all.
qint64 largestEntryBytes(int flavorPixels)
{
    return qint64(flavorPixels) * flavorPixels * 8 + (1 << 20);
}

// The longest values of the keys that Dayloom reads; the values of other keys are never looked at.
constexpr qsizetype kLongestNumber = 20;

// The text compressed in `deflated` (a zlib stream, as PNG keeps text) when it is at most
// `longest` bytes. A crafted stream inflates to a thousand times its size, while zlib adds but a
// few bytes to text that does not compress: a stream longer than the text could need is not
// inflated at all, so no inflation holds more than a thousand times `longest`.
std::optional<QByteArray> inflatedAtMost(QByteArrayView deflated, qsizetype longest)
{
    constexpr qsizetype kLargestZlibOverhead = 64;
    if (deflated.size() > longest + kLargestZlibOverhead)
        return std::nullopt;
    // qUncompress wants the expected length in front.
    QByteArray framed(4, '\0');
    for (int i = 0; i < 4; ++i)
        framed[i] = char(quint32(longest) >> (24 - 8 * i));
    framed += deflated;
    const QByteArray text = qUncompress(framed);
    return text.size() <= longest ? std::optional(text) : std::nullopt;
}

// The value of a text chunk after its key when it is at most `longest` bytes: tEXt holds Latin-1,
// zTXt a compressed Latin-1 text (Qt writes long values so), iTXt UTF-8, compressed or not.
std::optional<QString> textValue(QByteArrayView type, QByteArrayView rest, qsizetype longest)
{
    if (type == "tEXt")
        return rest.size() <= longest ? std::optional(QString::fromLatin1(rest)) : std::nullopt;
    if (type == "zTXt") {
        // The compression method comes first.
        const std::optional<QByteArray> text = rest.isEmpty() ? std::nullopt : inflatedAtMost(rest.sliced(1), longest);
        return text ? std::optional(QString::fromLatin1(*text)) : std::nullopt;
    }
    // iTXt: compression flag, method, language tag \0, translated key \0, text.
    const auto nul = [&](qsizetype from) {
        const auto* found = from < rest.size() ? std::find(rest.begin() + from, rest.end(), '\0') : rest.end();
        return found == rest.end() ? qsizetype(-1) : qsizetype(found - rest.begin());
    };
    const qsizetype language = rest.size() < 2 ? -1 : nul(2);
    const qsizetype translated = language < 0 ? -1 : nul(language + 1);
    if (translated < 0)
        return std::nullopt;
    const QByteArrayView text = rest.sliced(translated + 1);
    if (rest[0] == 0)
        return text.size() <= longest ? std::optional(QString::fromUtf8(text)) : std::nullopt;
    const std::optional<QByteArray> inflated = inflatedAtMost(text, longest);
    return inflated ? std::optional(QString::fromUtf8(*inflated)) : std::nullopt;
}

// A cache entry as far as Dayloom reads it, taken from its bytes before any pixel is decoded: its
// size, the keys that tell whether it is current, and the PNG that is left for the decoder, made
// of the chunks that give its pixels only. (Qt's reader splits keys at ':', which every Thumb::
// key contains, so the chunks are read here; and left to it, it would inflate every text chunk.)
struct CacheEntry {
    QSize size;
    QString uri, mtime;
    QSize original;  // Thumb::Image::Width and Height, when the entry states them
    QByteArray image;
};

// The chunks that make a PNG's pixels; text, colour profiles and anything else stay behind.
bool isImageChunk(QByteArrayView type)
{
    static const std::array<QByteArrayView, 9> kImageChunks{"IHDR", "PLTE", "tRNS", "gAMA", "cHRM",
                                                            "sRGB", "sBIT", "IDAT", "IEND"};
    return std::find(kImageChunks.begin(), kImageChunks.end(), type) != kImageChunks.end();
}

// The entry in `bytes` of the size class `flavorPixels`, whose Thumb::URI is expected to be
// `uriLength` bytes long; none when it is no whole PNG or is larger than its class.
std::optional<CacheEntry> readCacheEntry(const QByteArray& bytes, int flavorPixels, qsizetype uriLength)
{
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.startsWith(signature))
        return std::nullopt;
    CacheEntry entry;
    entry.image = signature;
    QString width, height;
    for (qsizetype at = signature.size();;) {
        if (bytes.size() - at < 12)
            return std::nullopt;
        const quint32 length = bigEndian32(bytes.constData() + at);
        if (length > quint64(bytes.size() - at - 12))
            return std::nullopt;
        const QByteArrayView chunk(bytes.constData() + at, 12 + qsizetype(length));
        const QByteArrayView type = chunk.sliced(4, 4), data = chunk.sliced(8, length);
        at += chunk.size();
        if (entry.size.isEmpty() != (type == "IHDR"))
            return std::nullopt;  // IHDR comes first, and once
        if (type == "IHDR") {
            if (length < 8)
                return std::nullopt;
            entry.size = QSize(int(bigEndian32(data.data())), int(bigEndian32(data.data() + 4)));
            // An entry larger than its class is no thumbnail of it, and is not decoded.
            if (entry.size.width() < 1 || entry.size.height() < 1 || entry.size.width() > flavorPixels ||
                entry.size.height() > flavorPixels)
                return std::nullopt;
        } else if (type == "tEXt" || type == "zTXt" || type == "iTXt") {
            // Keys are at most 79 bytes.
            const QByteArrayView head = data.first(std::min<qsizetype>(data.size(), 80));
            const qsizetype separator = std::find(head.begin(), head.end(), '\0') - head.begin();
            if (separator == head.size())
                continue;
            const QByteArrayView key = data.first(separator), rest = data.sliced(separator + 1);
            const struct {
                QByteArrayView key;
                QString* value;
                qsizetype longest;
            } wanted[] = {
                {"Thumb::URI", &entry.uri, uriLength},
                {"Thumb::MTime", &entry.mtime, kLongestNumber},
                {"Thumb::Image::Width", &width, kLongestNumber},
                {"Thumb::Image::Height", &height, kLongestNumber},
            };
            for (const auto& w : wanted) {
                if (key == w.key)
                    *w.value = textValue(type, rest, w.longest).value_or(QString());
            }
            continue;
        }
        if (isImageChunk(type))
            entry.image += chunk;
        if (type == "IEND")
            break;
    }
    entry.original = QSize(width.toInt(), height.toInt());
    return entry;
}

// The folder `name` inside the open folder `parent`, made private (0700) when it is missing; -1
// when it cannot be opened, also when a symbolic link stands in its place. The cache is shared
// with every program of the user: a link planted there must not have Dayloom write, or change
// permissions, anywhere else.
int openFolderInside(int parent, const char* name)
{
    if (parent < 0 || (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST))
        return -1;
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Writes `png` as the entry `name` of the open cache folder `folder`: whole, under a fresh private
// name first, then renamed over the entry, so a reader never sees half a thumbnail and a symbolic
// link at the entry's name is replaced rather than written through.
bool replaceEntry(int folder, const QByteArray& name, const QByteArray& png)
{
    constexpr int kAttempts = 16;
    QByteArray staged;
    int fd = -1;
    for (int attempt = 0; attempt < kAttempts && fd < 0; ++attempt) {
        staged = ".dayloom-" + QByteArray::number(::getpid()) + '-' +
                 QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".png";
        fd = ::openat(folder, staged.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    bool written = false;
    QFile file;
    if (file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::AutoCloseHandle)) {
        written = file.write(png) == png.size();
        file.close();
        written = written && file.error() == QFileDevice::NoError;
    } else {
        ::close(fd);
    }
    written = written && ::renameat(folder, staged.constData(), folder, name.constData()) == 0;
    if (!written)
        ::unlinkat(folder, staged.constData(), 0);
    return written;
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
        const QByteArray bytes = readImageFile(thumbnailCacheFile(path, flavor.pixels), largestEntryBytes(flavor.pixels));
        const std::optional<CacheEntry> entry =
            bytes.isEmpty() ? std::nullopt : readCacheEntry(bytes, flavor.pixels, uri.toUtf8().size());
        if (!entry || entry->uri != uri || entry->mtime != mtime)
            continue;
        // A thumbnail as large as its original covers every request.
        if (!covers(entry->size, pixels, mode) && !(entry->original.isValid() && entry->size == entry->original))
            continue;
        const QImage image = decodeImageData(entry->image);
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

    // The keys go on the image, not the writer: the writer would split them at their ':'.
    QImage entry = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB888);
    entry.setText(QStringLiteral("Thumb::URI"), fileUri(path));
    entry.setText(QStringLiteral("Thumb::MTime"), modificationTime(info));
    entry.setText(QStringLiteral("Thumb::Size"), QString::number(info.size()));
    entry.setText(QStringLiteral("Thumb::Image::Width"), QString::number(original.width()));
    entry.setText(QStringLiteral("Thumb::Image::Height"), QString::number(original.height()));
    entry.setText(QStringLiteral("Software"), QStringLiteral("Dayloom"));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // Light compression: writing runs once per photo and reading stays as fast.
    writer.setQuality(90);
    if (!writer.write(entry))
        return false;

    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!QDir().mkpath(cache))
        return false;
    const FileDescriptor root(::open(QFile::encodeName(cache).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const FileDescriptor thumbnails(openFolderInside(root.fd(), "thumbnails"));
    const FileDescriptor folder(openFolderInside(thumbnails.fd(), flavor->folder));
    // Thumbnails are private to the user, like the photos they show.
    if (folder.fd() < 0 || ::fchmod(folder.fd(), 0700) != 0)
        return false;
    return replaceEntry(folder.fd(), QFile::encodeName(QFileInfo(thumbnailCacheFile(path, flavor->pixels)).fileName()), png);
}

QImage downsampledImageWithDiskCache(const QString& path, int pixels, WorkerPool& cacheWrites, DownsampleMode mode)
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
    runInBackground(cacheWrites, TaskPriority::Utility, [path, pixels, mode, key] {
        writeCachedThumbnail(path, pixels, mode);
        QMutexLocker lock(&pendingMutex);
        pendingWrites.remove(key);
    });
    return image;
}

}  // namespace dayloom
