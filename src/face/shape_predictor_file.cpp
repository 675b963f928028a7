#include "face/shape_predictor_file.h"

#include "face/shape_predictor_cache.h"
#include "platform/sha256.h"

#include <QFile>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

namespace {

using Shape = dlib::matrix<float, 0, 1>;
using Forests = std::vector<std::vector<dlib::impl::regression_tree>>;
using Anchors = std::vector<std::vector<unsigned long>>;
using Deltas = std::vector<std::vector<dlib::vector<float, 2>>>;

// A file in a form this reader does not take is read by dlib, whose predictor gives its parts only
// to its own stream writer. Its members are named here in explicit instantiations, the one place
// where the language does not check access; a change of their names or types in dlib stops the
// build instead of misreading.
template <typename Tag, typename Tag::Type Member>
struct MemberOf {
    friend typename Tag::Type member(Tag) { return Member; }
};

#define DAYLOOM_PREDICTOR_MEMBER(Tag, Value, name)                                                            \
    struct Tag {                                                                                              \
        using Type = Value dlib::shape_predictor::*;                                                          \
        friend Type member(Tag);                                                                              \
    };                                                                                                        \
    template struct MemberOf<Tag, &dlib::shape_predictor::name>;

DAYLOOM_PREDICTOR_MEMBER(InitialShape, Shape, initial_shape)
DAYLOOM_PREDICTOR_MEMBER(ForestsMember, Forests, forests)
DAYLOOM_PREDICTOR_MEMBER(AnchorsMember, Anchors, anchor_idx)
DAYLOOM_PREDICTOR_MEMBER(DeltasMember, Deltas, deltas)

#undef DAYLOOM_PREDICTOR_MEMBER

}  // namespace

namespace dayloom {

namespace {

// The file holds something this reader does not take, though dlib may: dlib decides.
struct Unfamiliar {};

// The file cannot be a shape predictor that works: no reader could make sense of it.
struct Damaged {
    QString reason;
};

// The fewest bytes that any encoding dlib reads gives an integer or a number (a control byte and
// one digit; the old text form of a number and the space after it).
constexpr qint64 kSmallestValue = 2;

// The longest integer, a control byte and eight bytes, and the longest number, an int64 and an
// int16 each after its control byte.
constexpr qint64 kLongestInteger = 1 + 8;
constexpr qint64 kLongestNumber = kLongestInteger + 1 + 2;

// Walks dlib's serialization format: integers are a control byte (byte count, and 0x80 for
// negative signed ones) followed by that many little-endian bytes; numbers are an int64 mantissa
// and an int16 binary exponent with three codes for infinities and NaN. The file is read in
// pieces through one buffer: reading is far cheaper than mapping the whole file, whose pages
// would each be touched once. Each piece read goes into `digest` too, when there is one, while
// it is still in the cache.
class ModelBytes {
public:
    ModelBytes(QFile& file, Sha256* digest)
        : file_(file), digest_(digest), fileLeft_(file.size()), buffer_(kBufferSize + kSlack)
    {
    }

    unsigned long unsignedValue()
    {
        fill(kLongestInteger);
        // dlib ignores the three reserved bits; a set sign bit makes the count invalid.
        const unsigned size = *at_ & 0x8F;
        if (size == 0 || size > sizeof(unsigned long))
            throw Unfamiliar{};
        const auto value = static_cast<unsigned long>(littleEndian(at_ + 1, size));
        at_ += 1 + size;
        checkInside();
        return value;
    }

    template <typename T>
    T signedValue()
    {
        fill(kLongestInteger);
        const T value = decodeSigned<T>();
        checkInside();
        return value;
    }

    float number()
    {
        fill(kLongestNumber);
        // The binary form starts with a control byte whose bits 0x70 are clear; ASCII text, the
        // old form, never does.
        if (*at_ & 0x70)
            throw Unfamiliar{};
        const auto mantissa = decodeSigned<dlib::int64>();
        if (at_ >= end_)
            throw Damaged{QStringLiteral("the file ends too soon")};
        const auto exponent = decodeSigned<dlib::int16>();
        checkInside();
        if (exponent >= dlib::float_details::is_inf) {
            if (exponent == dlib::float_details::is_inf)
                return std::numeric_limits<float>::infinity();
            if (exponent == dlib::float_details::is_ninf)
                return -std::numeric_limits<float>::infinity();
            return std::numeric_limits<float>::quiet_NaN();
        }
        // dlib computes ldexp(float(mantissa), exponent). Within a double's exponent range the
        // product in double is exact and its conversion rounds once, as ldexp does, at a fraction
        // of the cost.
        const auto rounded = static_cast<float>(mantissa);
        if (exponent >= -1022 && exponent <= 1023) {
            const auto scale = std::bit_cast<double>(static_cast<std::uint64_t>(exponent + 1023) << 52);
            return static_cast<float>(double(rounded) * scale);
        }
        return std::ldexp(rounded, exponent);
    }

    // A count of items that take at least `smallestItem` bytes each, checked against what is left
    // so that a damaged count never turns into a huge allocation.
    size_t count(qint64 smallestItem)
    {
        const unsigned long value = unsignedValue();
        if (value > static_cast<unsigned long>(remaining() / smallestItem))
            throw Damaged{QStringLiteral("the file ends before the %1 items it announces").arg(value)};
        return value;
    }

    // The length of a column of numbers, checked against what is left of the file.
    long columnLength()
    {
        long rows = signedValue<long>();
        long columns = signedValue<long>();
        // Newer dlib writes both sizes negated.
        if (rows < 0 || columns < 0) {
            rows = -rows;
            columns = -columns;
        }
        if (columns != 1 || rows < 0)
            throw Damaged{QStringLiteral("a table of numbers is not a single column")};
        if (rows > remaining() / kSmallestValue)
            throw Damaged{QStringLiteral("the file ends before the %1 numbers it announces").arg(rows)};
        return rows;
    }

    void readColumn(Shape& values)
    {
        values.set_size(columnLength());
        for (long i = 0; i < values.size(); ++i)
            values(i) = number();
    }

    qint64 remaining() const { return (end_ - at_) + fileLeft_; }

private:
    // At least `bytes` bytes at at_ where the file still holds that many, and at least one. One
    // check covers a whole value: the reads of a value that runs past the file's end stay in the
    // slack behind the buffer, and checkInside() then tells.
    void fill(qint64 bytes)
    {
        if (end_ - at_ >= bytes) [[likely]]
            return;
        const qint64 kept = end_ - at_;
        std::memmove(buffer_.data(), at_, size_t(kept));
        unsigned char* const begin = buffer_.data();
        unsigned char* filled = begin + kept;
        while (filled - begin < bytes && fileLeft_ > 0) {
            const qint64 got = file_.read(reinterpret_cast<char*>(filled), std::min(kBufferSize - (filled - begin), fileLeft_));
            if (got < 0)
                throw Damaged{file_.errorString()};
            if (got == 0)
                break;
            if (digest_)
                digest_->addData(reinterpret_cast<const char*>(filled), got);
            fileLeft_ -= got;
            filled += got;
        }
        at_ = begin;
        end_ = filled;
        if (end_ == at_)
            throw Damaged{QStringLiteral("the file ends too soon")};
    }

    void checkInside() const
    {
        if (at_ > end_)
            throw Damaged{QStringLiteral("the file ends too soon")};
    }

    // A signed integer at at_, wrapping exactly as dlib's shifts and negation in T do.
    template <typename T>
    T decodeSigned()
    {
        using Unsigned = std::make_unsigned_t<T>;
        const unsigned char control = *at_;
        const unsigned size = control & 0x0F;
        if (size == 0 || size > sizeof(T))
            throw Unfamiliar{};
        auto value = static_cast<Unsigned>(littleEndian(at_ + 1, size));
        at_ += 1 + size;
        if (control & 0x80)
            value = static_cast<Unsigned>(Unsigned(0) - value);
        return static_cast<T>(value);
    }

    // The `size` (1 to 8) bytes at `at`, read as one word: the buffer has a word of slack behind
    // its end.
    static std::uint64_t littleEndian(const unsigned char* at, unsigned size)
    {
        std::uint64_t value;
        std::memcpy(&value, at, sizeof value);
        if constexpr (std::endian::native == std::endian::big)
            value = __builtin_bswap64(value);
        return size == 8 ? value : value & ((std::uint64_t(1) << (8 * size)) - 1);
    }

    static constexpr qint64 kBufferSize = 1 << 20;
    static constexpr qint64 kSlack = sizeof(std::uint64_t);

    QFile& file_;
    Sha256* digest_;
    qint64 fileLeft_;
    std::vector<unsigned char> buffer_;
    const unsigned char* at_ = nullptr;
    const unsigned char* end_ = nullptr;
};

std::uint32_t pixelIndex(unsigned long index)
{
    // No model has four billion feature pixels, nor a file that could describe them.
    if (index > std::numeric_limits<std::uint32_t>::max())
        throw Damaged{QStringLiteral("a tree compares a pixel that does not exist")};
    return static_cast<std::uint32_t>(index);
}

// The trees, their leaves straight into one block. The block is sized for the most numbers the
// rest of the file could hold, each at least two bytes, and what is left over given back after.
void readForests(ModelBytes& bytes, ShapePredictor::Parts& parts)
{
    // A tree is at least its two counts; a split, two indices and a threshold.
    constexpr qint64 smallestTree = 2 * kSmallestValue;
    constexpr qint64 smallestSplit = 3 * kSmallestValue;
    const auto capacity = std::size_t(bytes.remaining() / kSmallestValue);
    parts.leafValues = std::make_unique<HugePageMemory>(capacity * sizeof(float));
    float* const leafValues = reinterpret_cast<float*>(parts.leafValues->data());
    const long shapeSize = parts.meanShape.size();
    parts.cascades.resize(bytes.count(kSmallestValue));
    for (auto& cascade : parts.cascades) {
        cascade.trees.resize(bytes.count(smallestTree));
        for (auto& tree : cascade.trees) {
            tree.firstSplit = parts.splits.size();
            tree.splitCount = bytes.count(smallestSplit);
            for (std::size_t i = 0; i < tree.splitCount; ++i) {
                ShapePredictor::Split split;
                split.first = pixelIndex(bytes.unsignedValue());
                split.second = pixelIndex(bytes.unsignedValue());
                split.threshold = bytes.number();
                parts.splits.push_back(split);
            }
            if (bytes.count(2 * kSmallestValue) != tree.splitCount + 1)
                throw Damaged{QStringLiteral("a tree has not one more leaf than it has splits")};
            tree.firstLeafValue = parts.leafValueCount;
            for (std::size_t leaf = 0; leaf <= tree.splitCount; ++leaf) {
                const long length = bytes.columnLength();
                if (length != shapeSize)
                    throw Damaged{QStringLiteral("a leaf does not move every point")};
                if (std::size_t(length) > capacity - parts.leafValueCount)
                    throw Damaged{QStringLiteral("the file ends too soon")};
                for (long i = 0; i < length; ++i)
                    leafValues[parts.leafValueCount++] = bytes.number();
            }
        }
    }
    parts.leafValues->shrink(parts.leafValueCount * sizeof(float));
}

void readPixels(ModelBytes& bytes, std::vector<ShapePredictor::Cascade>& cascades)
{
    if (bytes.count(kSmallestValue) != cascades.size())
        throw Damaged{QStringLiteral("the cascades and their pixel sets differ in number")};
    for (auto& cascade : cascades) {
        cascade.anchors.resize(bytes.count(kSmallestValue));
        for (auto& anchor : cascade.anchors)
            anchor = bytes.unsignedValue();
    }
    if (bytes.count(kSmallestValue) != cascades.size())
        throw Damaged{QStringLiteral("the cascades and their pixel sets differ in number")};
    for (auto& cascade : cascades) {
        cascade.offsets.resize(bytes.count(2 * kSmallestValue));
        for (auto& offset : cascade.offsets) {
            offset.x() = bytes.number();
            offset.y() = bytes.number();
        }
    }
}

// The parts of a predictor that dlib read, laid out flat; its pixel sets are moved out.
ShapePredictor::Parts partsOf(dlib::shape_predictor& predictor)
{
    const Forests& forests = predictor.*member(ForestsMember{});
    Anchors& anchors = predictor.*member(AnchorsMember{});
    Deltas& deltas = predictor.*member(DeltasMember{});
    if (anchors.size() != forests.size() || deltas.size() != forests.size())
        throw Damaged{QStringLiteral("the cascades and their pixel sets differ in number")};
    ShapePredictor::Parts parts;
    parts.meanShape = predictor.*member(InitialShape{});
    std::size_t leafValueCount = 0;
    for (const auto& forest : forests) {
        for (const auto& tree : forest) {
            for (const Shape& leaf : tree.leaf_values)
                leafValueCount += std::size_t(leaf.size());
        }
    }
    parts.leafValues = std::make_unique<HugePageMemory>(leafValueCount * sizeof(float));
    float* const leafValues = reinterpret_cast<float*>(parts.leafValues->data());
    for (std::size_t c = 0; c < forests.size(); ++c) {
        ShapePredictor::Cascade& cascade = parts.cascades.emplace_back();
        cascade.anchors = std::move(anchors[c]);
        cascade.offsets = std::move(deltas[c]);
        for (const auto& tree : forests[c]) {
            if (tree.leaf_values.size() != tree.splits.size() + 1)
                throw Damaged{QStringLiteral("a tree has not one more leaf than it has splits")};
            cascade.trees.push_back({parts.splits.size(), tree.splits.size(), parts.leafValueCount});
            for (const auto& split : tree.splits)
                parts.splits.push_back({pixelIndex(split.idx1), pixelIndex(split.idx2), split.thresh});
            for (const Shape& leaf : tree.leaf_values) {
                if (leaf.size() != parts.meanShape.size())
                    throw Damaged{QStringLiteral("a leaf does not move every point")};
                std::copy(leaf.begin(), leaf.end(), leafValues + parts.leafValueCount);
                parts.leafValueCount += std::size_t(leaf.size());
            }
        }
    }
    return parts;
}

ShapePredictor::Parts readWithDlib(const QString& path)
{
    dlib::shape_predictor predictor;
    try {
        dlib::deserialize(QFile::encodeName(path).toStdString()) >> predictor;
    } catch (const std::exception& e) {
        throw Damaged{QString::fromUtf8(e.what())};
    }
    return partsOf(predictor);
}

// Takes what the reading left of `file` into `digest`, which then holds all of it, and throws
// unless that is libdlib-data's model.
void checkIsLandmarkModel(QFile& file, Sha256& digest)
{
    if (!digest.addData(&file))
        throw Damaged{file.errorString()};
    if (digest.result() != QByteArray::fromHex(kLandmarkModelSha256))
        throw Damaged{QStringLiteral("its bytes differ from those of libdlib-data's model, whose size it has "
                                     "(reinstalling libdlib-data restores it)")};
}

}  // namespace

std::shared_ptr<const ShapePredictor> readShapePredictor(const QString& path, QString* error, bool* damaged)
{
    const auto fail = [&](const QString& reason, bool damage) {
        *error = reason;
        if (damaged)
            *damaged = damage;
        return nullptr;
    };
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return fail(file.errorString(), false);
    // A model read and checked before, by this or an earlier process, and unchanged since.
    bool settled = false;
    const std::optional<FileIdentity> identity = modelFileIdentity(file.handle(), path, &settled);
    if (identity) {
        if (auto cached = readCachedShapePredictor(*identity))
            return cached;
    }
    // Only a file of its size can be libdlib-data's model; the bytes of others need no digest.
    std::optional<Sha256> digest;
    if (file.size() == kLandmarkModelSize)
        digest.emplace();
    try {
        ShapePredictor::Parts parts;
        bool familiar = true;
        try {
            ModelBytes bytes(file, digest ? &*digest : nullptr);
            if (bytes.signedValue<int>() != 1)
                throw Unfamiliar{};
            bytes.readColumn(parts.meanShape);
            readForests(bytes, parts);
            readPixels(bytes, parts.cascades);
        } catch (const Unfamiliar&) {
            familiar = false;
        }
        if (digest)
            checkIsLandmarkModel(file, *digest);
        if (!familiar)
            parts = readWithDlib(path);
        const bool cache = identity && settled;
        const QByteArray cacheImage = cache ? shapePredictorCacheImage(*identity, parts) : QByteArray();
        auto predictor = std::make_shared<const ShapePredictor>(std::move(parts));
        // Only what was accepted is cached, and only as the file was all the while it was read.
        if (cache && modelFileIdentity(file.handle(), path) == identity)
            writeShapePredictorCache(*identity, cacheImage);
        return predictor;
    } catch (const Damaged& damage) {
        return fail(damage.reason, true);
    } catch (const std::invalid_argument& misfit) {
        return fail(QString::fromUtf8(misfit.what()), true);
    } catch (const std::bad_alloc&) {
        return fail(QStringLiteral("not enough memory"), false);
    }
}

}  // namespace dayloom
