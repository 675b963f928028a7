#include "face/shape_predictor_cache.h"

#include "platform/atomic_file.h"
#include "platform/file_descriptor.h"
#include "platform/log.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace dayloom {

namespace {

// The cache file, in the byte order of the machine that wrote it (a file from a machine of the
// other order fails the byte order mark and is made again):
//
//   Header
//   the original's absolute path, UTF-8                      pathBytes, to a multiple of 8
//   the mean shape                                           shapeSize floats, to a multiple of 8
//   per cascade: its pixels, its trees                       cascadeCount × 2 u64
//   every cascade's anchors, in cascade order                pixelCount u64
//   every cascade's offsets: x, y                            pixelCount × 2 floats
//   trees: first split, split count, first leaf value        treeCount × 3 u64
//   splits: first pixel, second pixel, threshold             splitCount × (2 u32, 1 float), to 8
//   leaves                                                   leafValueCount floats
//
// and nothing after. Numbers are kept as their bits, so a predictor read back predicts what the
// one written predicted, bit for bit. A change to this layout or to what ShapePredictor::Parts
// hold must raise kShapePredictorCacheVersion.
struct Header {
    char magic[8];
    std::uint32_t version;
    std::uint32_t byteOrder;
    // CRC-32C of the whole file, this field read as zero.
    std::uint32_t checksum;
    std::uint32_t pathBytes;
    std::int64_t sourceSize;
    std::int64_t sourceModifiedSeconds;
    std::int64_t sourceModifiedNanoseconds;
    std::int64_t sourceChangedSeconds;
    std::int64_t sourceChangedNanoseconds;
    std::uint64_t sourceInode;
    std::uint64_t sourceDevice;
    std::uint64_t shapeSize;
    std::uint64_t cascadeCount;
    std::uint64_t pixelCount;
    std::uint64_t treeCount;
    std::uint64_t splitCount;
    std::uint64_t leafValueCount;
};
static_assert(sizeof(Header) == 128 && std::is_trivially_copyable_v<Header>);

constexpr char kMagic[8] = {'D', 'a', 'y', 'S', 'P', 'C', '\r', '\n'};
constexpr std::uint32_t kByteOrder = 0x01020304;

constexpr std::uint64_t kCascadeBytes = 2 * sizeof(std::uint64_t);
constexpr std::uint64_t kPixelBytes = sizeof(std::uint64_t) + 2 * sizeof(float);
constexpr std::uint64_t kTreeBytes = 3 * sizeof(std::uint64_t);
constexpr std::uint64_t kSplitBytes = 2 * sizeof(std::uint32_t) + sizeof(float);

// Where each part starts in the file, and where the file ends.
struct Layout {
    std::uint64_t path, shape, cascades, anchors, offsets, trees, splits, leaves, end;
};

constexpr std::uint64_t alignedTo8(std::uint64_t offset) { return (offset + 7) & ~std::uint64_t(7); }

// The layout of a file of `header`'s counts; none when the counts do not fit a file of
// `fileSize` bytes. Each count is bounded by the file's size before it is multiplied, and each
// offset before the next is added, so nothing overflows and nothing is allocated later that the
// file does not hold.
std::optional<Layout> layoutOf(const Header& header, std::uint64_t fileSize)
{
    Layout layout{};
    std::uint64_t at = sizeof(Header);
    const auto take = [&](std::uint64_t& start, std::uint64_t count, std::uint64_t itemBytes, bool align) {
        if (at > fileSize || count > (fileSize - at) / itemBytes)
            return false;
        start = at;
        at += count * itemBytes;
        if (align)
            at = alignedTo8(at);
        return true;
    };
    if (!take(layout.path, header.pathBytes, 1, true) || !take(layout.shape, header.shapeSize, sizeof(float), true)
        || !take(layout.cascades, header.cascadeCount, kCascadeBytes, false)
        || !take(layout.anchors, header.pixelCount, sizeof(std::uint64_t), false)
        || !take(layout.offsets, header.pixelCount, 2 * sizeof(float), false)
        || !take(layout.trees, header.treeCount, kTreeBytes, false)
        || !take(layout.splits, header.splitCount, kSplitBytes, true)
        || !take(layout.leaves, header.leafValueCount, sizeof(float), false))
        return std::nullopt;
    layout.end = at;
    return layout;
}

// CRC-32C (Castagnoli), which catches every flipped bit and every burst of up to 32. With the
// SSE 4.2 instruction where the processor has it, over three stretches at once whose results are
// then joined (Mark Adler's crc32c.c shows how): some 15 GB/s here, a third of a single chain's
// time, against a table's 0.4 GB/s.
constexpr std::uint32_t kCrcPolynomial = 0x82F63B78u;

constexpr std::array<std::uint32_t, 256> crcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (kCrcPolynomial & (0u - (crc & 1u)));
        table[i] = crc;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = crcTable();

std::uint32_t crcBySoftware(std::uint32_t crc, const unsigned char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        crc = kCrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

#if defined(__x86_64__)
// a × b modulo the polynomial, both in the reflected order of the CRC's bits.
constexpr std::uint32_t multipliedModulo(std::uint32_t a, std::uint32_t b)
{
    std::uint32_t product = 0;
    for (std::uint32_t bit = 1u << 31; bit != 0; bit >>= 1) {
        if (a & bit)
            product ^= b;
        b = (b & 1) ? (b >> 1) ^ kCrcPolynomial : b >> 1;
    }
    return product;
}

// x^(8 × bytes) modulo the polynomial: multiplying a CRC's state by it is running the state over
// that many zero bytes.
constexpr std::uint32_t shiftOver(std::size_t bytes)
{
    std::uint32_t power = 1u << 31;  // x^0
    std::uint32_t square = 1u << 23; // x^8
    for (; bytes > 0; bytes >>= 1) {
        if (bytes & 1)
            power = multipliedModulo(power, square);
        square = multipliedModulo(square, square);
    }
    return power;
}

constexpr std::size_t kCrcStretch = 8192;
constexpr std::uint32_t kCrcStretchShift = shiftOver(kCrcStretch);

__attribute__((target("sse4.2"))) std::uint32_t crcByInstruction(std::uint32_t crc, const unsigned char* data,
                                                                   std::size_t size)
{
    // The state after A B C from s is the state after A from s, run over |B C| zero bytes, xor
    // that of B C from zero; likewise for B C.
    for (; size >= 3 * kCrcStretch; size -= 3 * kCrcStretch, data += 3 * kCrcStretch) {
        std::uint64_t first = crc, second = 0, third = 0;
        for (std::size_t at = 0; at < kCrcStretch; at += 8) {
            std::uint64_t words[3];
            std::memcpy(&words[0], data + at, 8);
            std::memcpy(&words[1], data + kCrcStretch + at, 8);
            std::memcpy(&words[2], data + 2 * kCrcStretch + at, 8);
            first = _mm_crc32_u64(first, words[0]);
            second = _mm_crc32_u64(second, words[1]);
            third = _mm_crc32_u64(third, words[2]);
        }
        crc = multipliedModulo(kCrcStretchShift, std::uint32_t(first)) ^ std::uint32_t(second);
        crc = multipliedModulo(kCrcStretchShift, crc) ^ std::uint32_t(third);
    }
    std::uint64_t value = crc;
    for (; size >= 8; size -= 8, data += 8) {
        std::uint64_t word;
        std::memcpy(&word, data, sizeof word);
        value = _mm_crc32_u64(value, word);
    }
    crc = static_cast<std::uint32_t>(value);
    for (; size > 0; --size, ++data)
        crc = _mm_crc32_u8(crc, *data);
    return crc;
}
#endif

class Crc32c {
public:
    void add(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
        static const bool hasInstruction = __builtin_cpu_supports("sse4.2");
        if (hasInstruction) {
            state_ = crcByInstruction(state_, bytes, size);
            return;
        }
#endif
        state_ = crcBySoftware(state_, bytes, size);
    }
    std::uint32_t value() const { return ~state_; }

private:
    std::uint32_t state_ = 0xFFFFFFFFu;
};

std::atomic<int> readCount{0};
std::atomic<int> writtenCount{0};
std::atomic<qint64> settleMilliseconds{kModelSettleMilliseconds};

// Why a cache file is not used; the log says it.
struct Unusable {
    QString reason;
};

// The file open for reading, closed when it goes.
class Descriptor {
public:
    explicit Descriptor(const QString& path)
        : file_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC)), error_(file_.fd() < 0 ? errno : 0)
    {
    }

    int fd() const { return file_.fd(); }
    int error() const { return error_; }

    // Exactly `size` bytes at `offset` into `into`, or Unusable.
    void read(void* into, std::uint64_t size, std::uint64_t offset) const
    {
        auto* at = static_cast<char*>(into);
        while (size > 0) {
            const ssize_t got = ::pread(fd(), at, size, off_t(offset));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw Unusable{fileErrorText(errno)};
            if (got == 0)
                throw Unusable{QStringLiteral("it ends too soon")};
            at += got;
            size -= std::uint64_t(got);
            offset += std::uint64_t(got);
        }
    }

private:
    const FileDescriptor file_;
    const int error_;
};

// Reads values one after another out of the part of the file before the leaves, whose layout was
// checked against its size: every read stays inside.
class Tables {
public:
    Tables(std::vector<char> bytes, std::uint64_t start) : bytes_(std::move(bytes)), start_(start) {}

    template <typename T>
    T next()
    {
        static_assert(std::is_trivially_copyable_v<T>);
        if (at_ + sizeof(T) > bytes_.size())
            throw Unusable{QStringLiteral("its parts lie outside it")};
        T value;
        std::memcpy(&value, bytes_.data() + at_, sizeof(T));
        at_ += sizeof(T);
        return value;
    }

    void seek(std::uint64_t fileOffset)
    {
        if (fileOffset < start_ || fileOffset - start_ > bytes_.size())
            throw Unusable{QStringLiteral("its parts lie outside it")};
        at_ = std::size_t(fileOffset - start_);
    }

    const char* data(std::uint64_t fileOffset) const { return bytes_.data() + (fileOffset - start_); }

private:
    std::vector<char> bytes_;
    std::uint64_t start_;
    std::size_t at_ = 0;
};

std::size_t asSize(std::uint64_t value)
{
    if (value > std::numeric_limits<std::size_t>::max())
        throw Unusable{QStringLiteral("a count is too large")};
    return std::size_t(value);
}

std::shared_ptr<const ShapePredictor> readCache(const Descriptor& file, const FileIdentity& source)
{
    struct stat status {};
    if (::fstat(file.fd(), &status) != 0)
        throw Unusable{fileErrorText(errno)};
    const auto fileSize = std::uint64_t(status.st_size);
    if (fileSize < sizeof(Header))
        throw Unusable{QStringLiteral("it ends too soon")};
    Header header;
    file.read(&header, sizeof header, 0);
    if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0 || header.byteOrder != kByteOrder)
        throw Unusable{QStringLiteral("it is no landmark model cache of this machine")};
    if (header.version != kShapePredictorCacheVersion)
        throw Unusable{QStringLiteral("it is of format version %1, not %2")
                           .arg(header.version)
                           .arg(kShapePredictorCacheVersion)};
    // The identity comes before the checksum: a stale cache is told apart without reading it all.
    const QByteArray path = source.path.toUtf8();
    const bool sameFile = header.sourceSize == source.size && header.sourceModifiedSeconds == source.modifiedSeconds
                          && header.sourceModifiedNanoseconds == source.modifiedNanoseconds
                          && header.sourceChangedSeconds == source.changedSeconds
                          && header.sourceChangedNanoseconds == source.changedNanoseconds
                          && header.sourceInode == source.inode && header.sourceDevice == source.device
                          && header.pathBytes == std::uint64_t(path.size());
    if (!sameFile)
        throw Unusable{QStringLiteral("the model changed since it was made")};
    const std::optional<Layout> layout = layoutOf(header, fileSize);
    if (!layout || layout->end != fileSize)
        throw Unusable{QStringLiteral("its size (%1 bytes) does not fit the counts it holds").arg(fileSize)};

    Crc32c crc;
    Header zeroed = header;
    zeroed.checksum = 0;
    crc.add(&zeroed, sizeof zeroed);

    // Everything before the leaves in one read, then the leaves straight into their block, in
    // pieces that the checksum reads while they are still in the processor's cache.
    std::vector<char> tableBytes(asSize(layout->leaves - sizeof(Header)));
    file.read(tableBytes.data(), tableBytes.size(), sizeof(Header));
    crc.add(tableBytes.data(), tableBytes.size());
    Tables tables(std::move(tableBytes), sizeof(Header));
    if (std::memcmp(tables.data(layout->path), path.constData(), std::size_t(path.size())) != 0)
        throw Unusable{QStringLiteral("the model changed since it was made")};

    ShapePredictor::Parts parts;
    parts.leafValueCount = asSize(header.leafValueCount);
    const std::uint64_t leafBytes = header.leafValueCount * sizeof(float);
    parts.leafValues = std::make_unique<HugePageMemory>(asSize(leafBytes));
    constexpr std::uint64_t kPiece = 1 << 20;
    for (std::uint64_t done = 0; done < leafBytes;) {
        const std::uint64_t piece = std::min(kPiece, leafBytes - done);
        std::byte* const into = parts.leafValues->data() + done;
        file.read(into, piece, layout->leaves + done);
        crc.add(into, std::size_t(piece));
        done += piece;
    }
    if (crc.value() != header.checksum)
        throw Unusable{QStringLiteral("its checksum does not match its bytes")};

    parts.meanShape.set_size(long(header.shapeSize));
    if (header.shapeSize > 0)
        std::memcpy(&parts.meanShape(0), tables.data(layout->shape), std::size_t(header.shapeSize) * sizeof(float));

    // Pixels and trees are counted per cascade and in all; the two must agree.
    tables.seek(layout->cascades);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> perCascade(asSize(header.cascadeCount));
    std::uint64_t pixels = 0;
    std::uint64_t trees = 0;
    for (auto& [cascadePixels, cascadeTrees] : perCascade) {
        cascadePixels = tables.next<std::uint64_t>();
        cascadeTrees = tables.next<std::uint64_t>();
        if (cascadePixels > header.pixelCount - pixels || cascadeTrees > header.treeCount - trees)
            throw Unusable{QStringLiteral("its cascades hold more pixels or trees than it counts")};
        pixels += cascadePixels;
        trees += cascadeTrees;
    }
    if (pixels != header.pixelCount || trees != header.treeCount)
        throw Unusable{QStringLiteral("its cascades hold fewer pixels or trees than it counts")};

    parts.cascades.resize(perCascade.size());
    tables.seek(layout->anchors);
    for (std::size_t c = 0; c < perCascade.size(); ++c) {
        auto& anchors = parts.cascades[c].anchors;
        anchors.resize(std::size_t(perCascade[c].first));
        for (auto& anchor : anchors) {
            const auto value = tables.next<std::uint64_t>();
            if (value > std::numeric_limits<unsigned long>::max())
                throw Unusable{QStringLiteral("a pixel is anchored to a point that does not exist")};
            anchor = static_cast<unsigned long>(value);
        }
    }
    tables.seek(layout->offsets);
    for (std::size_t c = 0; c < perCascade.size(); ++c) {
        auto& offsets = parts.cascades[c].offsets;
        offsets.resize(std::size_t(perCascade[c].first));
        for (auto& offset : offsets) {
            offset.x() = tables.next<float>();
            offset.y() = tables.next<float>();
        }
    }
    tables.seek(layout->trees);
    for (std::size_t c = 0; c < perCascade.size(); ++c) {
        auto& cascadeTrees = parts.cascades[c].trees;
        cascadeTrees.resize(std::size_t(perCascade[c].second));
        for (auto& tree : cascadeTrees) {
            tree.firstSplit = asSize(tables.next<std::uint64_t>());
            tree.splitCount = asSize(tables.next<std::uint64_t>());
            tree.firstLeafValue = asSize(tables.next<std::uint64_t>());
        }
    }
    tables.seek(layout->splits);
    parts.splits.resize(asSize(header.splitCount));
    for (auto& split : parts.splits) {
        split.first = tables.next<std::uint32_t>();
        split.second = tables.next<std::uint32_t>();
        split.threshold = tables.next<float>();
    }
    // Every index inside what it indexes, every leaf of the mean shape's size: the predictor's
    // own checks, as for a model file.
    try {
        return std::make_shared<const ShapePredictor>(std::move(parts));
    } catch (const std::invalid_argument& misfit) {
        throw Unusable{QString::fromUtf8(misfit.what())};
    }
}

// Appends values to the image, which was sized for all of them.
class ImageWriter {
public:
    explicit ImageWriter(QByteArray& image) : image_(image) {}

    template <typename T>
    void put(const T& value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        putBytes(&value, sizeof value);
    }
    void putBytes(const void* data, std::size_t size)
    {
        if (size > 0)
            std::memcpy(image_.data() + at_, data, size);
        at_ += qsizetype(size);
    }
    void padTo(std::uint64_t offset)
    {
        while (std::uint64_t(at_) < offset)
            image_[at_++] = '\0';
    }
    qsizetype at() const { return at_; }

private:
    QByteArray& image_;
    qsizetype at_ = 0;
};

}  // namespace

std::optional<FileIdentity> modelFileIdentity(int fd, const QString& path, bool* settled)
{
    // The clock first: a change after this moment has a later timestamp than one before it
    // by more than a tick.
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::optional<FileIdentity> identity = FileIdentity::ofOpen(fd, QFileInfo(path).absoluteFilePath());
    if (identity && settled) {
        // A timestamp centuries away, beyond what 64 bits of nanoseconds hold, never settles.
        constexpr qint64 kBillion = 1'000'000'000;
        const auto nanoseconds = [](qint64 seconds, qint64 nanos) -> std::optional<qint64> {
            if (seconds >= std::numeric_limits<qint64>::max() / kBillion - 1
                || seconds <= std::numeric_limits<qint64>::min() / kBillion + 1)
                return std::nullopt;
            return seconds * kBillion + nanos;
        };
        const auto modified = nanoseconds(identity->modifiedSeconds, identity->modifiedNanoseconds);
        const auto changed = nanoseconds(identity->changedSeconds, identity->changedNanoseconds);
        const auto reading = nanoseconds(qint64(now.tv_sec), qint64(now.tv_nsec));
        const qint64 settle = std::clamp<qint64>(settleMilliseconds.load(), 0, 1'000'000'000) * 1'000'000;
        *settled = modified && changed && reading && std::max(*modified, *changed) <= *reading - settle;
    }
    return identity;
}

QString shapePredictorCachePath(const QString& absolutePath)
{
    const QByteArray digest = QCryptographicHash::hash(absolutePath.toUtf8(), QCryptographicHash::Sha256);
    return QDir(cacheDirectory())
        .filePath(QStringLiteral("landmark-model-%1.flat").arg(QString::fromLatin1(digest.left(16).toHex())));
}

std::shared_ptr<const ShapePredictor> readCachedShapePredictor(const FileIdentity& source)
{
    const QString cachePath = shapePredictorCachePath(source.path);
    const Descriptor file(cachePath);
    if (file.fd() < 0) {
        if (file.error() != ENOENT)
            logLine(QStringLiteral("Landmark model cache at %1 could not be opened (%2); the model at %3 is read instead")
                        .arg(cachePath, fileErrorText(file.error()), source.path));
        return nullptr;
    }
    try {
        auto predictor = readCache(file, source);
        readCount.fetch_add(1);
        return predictor;
    } catch (const Unusable& unusable) {
        logLine(QStringLiteral("Landmark model cache at %1 not used: %2; the model at %3 is read instead")
                    .arg(cachePath, unusable.reason, source.path));
    } catch (const std::bad_alloc&) {
        logLine(QStringLiteral("Landmark model cache at %1 not used: not enough memory").arg(cachePath));
    } catch (const std::exception& e) {
        logLine(QStringLiteral("Landmark model cache at %1 not used: %2").arg(cachePath, QString::fromUtf8(e.what())));
    }
    return nullptr;
}

QByteArray shapePredictorCacheImage(const FileIdentity& source, const ShapePredictor::Parts& parts)
{
    const QByteArray path = source.path.toUtf8();
    Header header{};
    std::memcpy(header.magic, kMagic, sizeof kMagic);
    header.version = kShapePredictorCacheVersion;
    header.byteOrder = kByteOrder;
    header.pathBytes = std::uint32_t(path.size());
    header.sourceSize = source.size;
    header.sourceModifiedSeconds = source.modifiedSeconds;
    header.sourceModifiedNanoseconds = source.modifiedNanoseconds;
    header.sourceChangedSeconds = source.changedSeconds;
    header.sourceChangedNanoseconds = source.changedNanoseconds;
    header.sourceInode = source.inode;
    header.sourceDevice = source.device;
    header.shapeSize = std::uint64_t(parts.meanShape.size());
    header.cascadeCount = parts.cascades.size();
    for (const auto& cascade : parts.cascades) {
        header.pixelCount += cascade.anchors.size();
        header.treeCount += cascade.trees.size();
        // Not what the predictor would take: nothing to cache.
        if (cascade.offsets.size() != cascade.anchors.size())
            return {};
    }
    header.splitCount = parts.splits.size();
    header.leafValueCount = parts.leafValueCount;
    if (parts.leafValueCount > 0 && (!parts.leafValues || parts.leafValues->size() / sizeof(float) < parts.leafValueCount))
        return {};

    // The layout of a file as large as it will be, so that the same code lays it out as reads it.
    std::uint64_t bytes = sizeof(Header) + alignedTo8(header.pathBytes) + alignedTo8(header.shapeSize * sizeof(float))
                          + header.cascadeCount * kCascadeBytes + header.pixelCount * kPixelBytes
                          + header.treeCount * kTreeBytes + alignedTo8(header.splitCount * kSplitBytes)
                          + header.leafValueCount * sizeof(float);
    const std::optional<Layout> layout = layoutOf(header, bytes);
    if (!layout || layout->end != bytes || bytes > std::uint64_t(std::numeric_limits<qsizetype>::max()))
        return {};

    QByteArray image(qsizetype(bytes), Qt::Uninitialized);
    ImageWriter out(image);
    out.put(header);
    out.putBytes(path.constData(), std::size_t(path.size()));
    out.padTo(layout->shape);
    if (header.shapeSize > 0)
        out.putBytes(&parts.meanShape(0), std::size_t(header.shapeSize) * sizeof(float));
    out.padTo(layout->cascades);
    for (const auto& cascade : parts.cascades) {
        out.put(std::uint64_t(cascade.anchors.size()));
        out.put(std::uint64_t(cascade.trees.size()));
    }
    for (const auto& cascade : parts.cascades) {
        for (unsigned long anchor : cascade.anchors)
            out.put(std::uint64_t(anchor));
    }
    for (const auto& cascade : parts.cascades) {
        for (const auto& offset : cascade.offsets) {
            out.put(float(offset.x()));
            out.put(float(offset.y()));
        }
    }
    for (const auto& cascade : parts.cascades) {
        for (const auto& tree : cascade.trees) {
            out.put(std::uint64_t(tree.firstSplit));
            out.put(std::uint64_t(tree.splitCount));
            out.put(std::uint64_t(tree.firstLeafValue));
        }
    }
    for (const auto& split : parts.splits) {
        out.put(split.first);
        out.put(split.second);
        out.put(split.threshold);
    }
    out.padTo(layout->leaves);
    out.putBytes(parts.leafValues ? parts.leafValues->data() : nullptr, parts.leafValueCount * sizeof(float));
    if (std::uint64_t(out.at()) != bytes)
        return {};

    Crc32c crc;
    crc.add(image.constData(), image.size());
    const std::uint32_t checksum = crc.value();
    std::memcpy(image.data() + offsetof(Header, checksum), &checksum, sizeof checksum);
    return image;
}

void writeShapePredictorCache(const FileIdentity& source, const QByteArray& image)
{
    if (image.isEmpty())
        return;
    const QString cachePath = shapePredictorCachePath(source.path);
    QString error;
    if (!QDir().mkpath(QFileInfo(cachePath).absolutePath())) {
        error = QStringLiteral("its folder cannot be made");
    } else if (writeFileAtomically(cachePath, image, &error)) {
        writtenCount.fetch_add(1);
        return;
    }
    // Only a speed-up: the next process reads the model itself, as this one did.
    logLine(QStringLiteral("Landmark model cache could not be written at %1: %2").arg(cachePath, error));
}

ScopedModelSettleTime::ScopedModelSettleTime(qint64 milliseconds)
{
    settleMilliseconds.store(milliseconds);
}

ScopedModelSettleTime::~ScopedModelSettleTime()
{
    settleMilliseconds.store(kModelSettleMilliseconds);
}

ShapePredictorCacheCounts shapePredictorCacheCounts()
{
    return {readCount.load(), writtenCount.load()};
}

}  // namespace dayloom
