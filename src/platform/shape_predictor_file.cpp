#include "platform/shape_predictor_file.h"

#include <QFile>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

using Shape = dlib::matrix<float, 0, 1>;
using Forests = std::vector<std::vector<dlib::impl::regression_tree>>;
using Anchors = std::vector<std::vector<unsigned long>>;
using Deltas = std::vector<std::vector<dlib::vector<float, 2>>>;

// dlib's shape_predictor takes its parts only through its stream reader, the slow path this unit
// replaces (its public constructor derives the pixel anchors itself and copies every tree). Its
// members are named here in explicit instantiations, the one place where the language does not
// check access; a change of their names or types in dlib stops the build instead of misreading.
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

// The longest number: an int64 and an int16, each after its control byte.
constexpr qint64 kLongestNumber = 1 + 8 + 1 + 2;

// Walks dlib's serialization format: integers are a control byte (byte count, and 0x80 for
// negative signed ones) followed by that many little-endian bytes; numbers are an int64 mantissa
// and an int16 binary exponent with three codes for infinities and NaN. The file is read in
// pieces through one buffer: reading is far cheaper than mapping the whole file, whose pages
// would each be touched once.
class ModelBytes {
public:
    explicit ModelBytes(QFile& file) : file_(file), fileLeft_(file.size()), buffer_(1 << 20) {}

    unsigned long unsignedValue()
    {
        need(1);
        // dlib ignores the three reserved bits; a set sign bit makes the count invalid.
        const unsigned size = *at_ & 0x8F;
        if (size == 0 || size > sizeof(unsigned long))
            throw Unfamiliar{};
        ++at_;
        need(size);
        return static_cast<unsigned long>(littleEndian(at_, size));
    }

    // Wraps exactly as dlib's shifts and negation in T do.
    template <typename T>
    T signedValue()
    {
        using Unsigned = std::make_unsigned_t<T>;
        need(1);
        const unsigned char control = *at_;
        const unsigned size = control & 0x0F;
        if (size == 0 || size > sizeof(T))
            throw Unfamiliar{};
        ++at_;
        need(size);
        auto value = static_cast<Unsigned>(littleEndian(at_, size));
        if (control & 0x80)
            value = static_cast<Unsigned>(Unsigned(0) - value);
        return static_cast<T>(value);
    }

    float number()
    {
        // One refill check for the whole number where the file still holds that much.
        need(std::clamp(remaining(), qint64(1), kLongestNumber));
        // The binary form starts with a control byte whose bits 0x70 are clear; ASCII text, the
        // old form, never does.
        if (*at_ & 0x70)
            throw Unfamiliar{};
        const auto mantissa = signedValue<dlib::int64>();
        const auto exponent = signedValue<dlib::int16>();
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

    void readColumn(Shape& values)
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
        values.set_size(rows);
        for (long i = 0; i < rows; ++i)
            values(i) = number();
    }

private:
    qint64 remaining() const { return (end_ - at_) + fileLeft_; }

    // At least `bytes` bytes at at_, refilling the buffer when it holds fewer.
    void need(qint64 bytes)
    {
        if (end_ - at_ >= bytes) [[likely]]
            return;
        const qint64 kept = end_ - at_;
        std::memmove(buffer_.data(), at_, size_t(kept));
        const qint64 wanted = std::min<qint64>(qint64(buffer_.size()) - kept, fileLeft_);
        const qint64 got = wanted > 0 ? file_.read(reinterpret_cast<char*>(buffer_.data()) + kept, wanted) : 0;
        if (got < 0)
            throw Damaged{file_.errorString()};
        fileLeft_ -= got;
        at_ = buffer_.data();
        end_ = at_ + kept + got;
        if (end_ - at_ < bytes)
            throw Damaged{QStringLiteral("the file ends too soon")};
    }

    std::uint64_t littleEndian(const unsigned char*& at, unsigned size)
    {
        std::uint64_t value = 0;
        for (unsigned i = size; i-- > 0;)
            value = (value << 8) | at[i];
        at += size;
        return value;
    }

    QFile& file_;
    qint64 fileLeft_;
    std::vector<unsigned char> buffer_;
    const unsigned char* at_ = nullptr;
    const unsigned char* end_ = nullptr;
};

void readForests(ModelBytes& bytes, Forests& forests)
{
    // A tree is at least its two counts; a split, two indices and a threshold; a leaf, its sizes.
    constexpr qint64 smallestTree = 2 * kSmallestValue;
    constexpr qint64 smallestSplit = 3 * kSmallestValue;
    constexpr qint64 smallestLeaf = 2 * kSmallestValue;
    forests.resize(bytes.count(kSmallestValue));
    for (auto& forest : forests) {
        forest.resize(bytes.count(smallestTree));
        for (auto& tree : forest) {
            tree.splits.resize(bytes.count(smallestSplit));
            for (auto& split : tree.splits) {
                split.idx1 = bytes.unsignedValue();
                split.idx2 = bytes.unsignedValue();
                split.thresh = bytes.number();
            }
            tree.leaf_values.resize(bytes.count(smallestLeaf));
            for (auto& leaf : tree.leaf_values)
                bytes.readColumn(leaf);
        }
    }
}

void readPixels(ModelBytes& bytes, Anchors& anchors, Deltas& deltas)
{
    anchors.resize(bytes.count(kSmallestValue));
    for (auto& cascade : anchors) {
        cascade.resize(bytes.count(kSmallestValue));
        for (auto& anchor : cascade)
            anchor = bytes.unsignedValue();
    }
    deltas.resize(bytes.count(kSmallestValue));
    for (auto& cascade : deltas) {
        cascade.resize(bytes.count(2 * kSmallestValue));
        for (auto& delta : cascade) {
            delta.x() = bytes.number();
            delta.y() = bytes.number();
        }
    }
}

// What the predictor needs of its parts to predict without reading outside them; dlib itself
// checks none of it.
void checkFit(const Shape& initialShape, const Forests& forests, const Anchors& anchors, const Deltas& deltas)
{
    const long shapeSize = initialShape.size();
    if (shapeSize == 0 || shapeSize % 2 != 0)
        throw Damaged{QStringLiteral("the mean shape has no points or half a point")};
    if (anchors.size() != forests.size() || deltas.size() != forests.size())
        throw Damaged{QStringLiteral("the cascades and their pixel sets differ in number")};
    const auto points = static_cast<unsigned long>(shapeSize / 2);
    for (size_t cascade = 0; cascade < forests.size(); ++cascade) {
        const size_t pixels = anchors[cascade].size();
        if (deltas[cascade].size() != pixels)
            throw Damaged{QStringLiteral("a pixel set has anchors and offsets of different numbers")};
        for (unsigned long anchor : anchors[cascade]) {
            if (anchor >= points)
                throw Damaged{QStringLiteral("a pixel is anchored to a point that does not exist")};
        }
        for (const auto& tree : forests[cascade]) {
            if (tree.leaf_values.size() != tree.splits.size() + 1)
                throw Damaged{QStringLiteral("a tree has not one more leaf than it has splits")};
            for (const auto& split : tree.splits) {
                if (split.idx1 >= pixels || split.idx2 >= pixels)
                    throw Damaged{QStringLiteral("a tree compares a pixel that does not exist")};
            }
            for (const Shape& leaf : tree.leaf_values) {
                if (leaf.size() != shapeSize)
                    throw Damaged{QStringLiteral("a leaf does not move every point")};
            }
        }
    }
}

std::shared_ptr<const dlib::shape_predictor> readWithDlib(const QString& path, QString* error)
{
    try {
        auto predictor = std::make_shared<dlib::shape_predictor>();
        dlib::deserialize(QFile::encodeName(path).toStdString()) >> *predictor;
        return predictor;
    } catch (const std::exception& e) {
        *error = QString::fromUtf8(e.what());
        return nullptr;
    }
}

}  // namespace

std::shared_ptr<const dlib::shape_predictor> readShapePredictor(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        *error = file.errorString();
        return nullptr;
    }
    try {
        auto predictor = std::make_shared<dlib::shape_predictor>();
        auto& initialShape = (*predictor).*member(InitialShape{});
        auto& forests = (*predictor).*member(ForestsMember{});
        auto& anchors = (*predictor).*member(AnchorsMember{});
        auto& deltas = (*predictor).*member(DeltasMember{});
        ModelBytes bytes(file);
        if (bytes.signedValue<int>() != 1)
            throw Unfamiliar{};
        bytes.readColumn(initialShape);
        readForests(bytes, forests);
        readPixels(bytes, anchors, deltas);
        checkFit(initialShape, forests, anchors, deltas);
        return predictor;
    } catch (const Damaged& damage) {
        *error = damage.reason;
        return nullptr;
    } catch (const Unfamiliar&) {
        return readWithDlib(path, error);
    } catch (const std::bad_alloc&) {
        *error = QStringLiteral("not enough memory");
        return nullptr;
    }
}

}  // namespace dayloom
