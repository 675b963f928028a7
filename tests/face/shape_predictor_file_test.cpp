#include "face/face_landmarks.h"
#include "face/shape_predictor_cache.h"
#include "face/shape_predictor_file.h"
#include "platform/atomic_file.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <dlib/array2d.h>
#include <dlib/image_processing/shape_predictor.h>
#include <dlib/serialize.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace dayloom;
using namespace dayloom::test;

namespace {

using Shape = dlib::matrix<float, 0, 1>;
using Point = dlib::vector<float, 2>;
using Tree = dlib::impl::regression_tree;

template <typename T>
std::string serialized(const T& value)
{
    std::ostringstream out;
    dlib::serialize(value, out);
    return out.str();
}

std::optional<dlib::shape_predictor> readByDlib(const std::string& bytes)
{
    try {
        std::istringstream in(bytes);
        dlib::shape_predictor predictor;
        dlib::deserialize(predictor, in);
        return predictor;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Shape column(std::initializer_list<float> values)
{
    Shape shape(long(values.size()));
    long i = 0;
    for (float value : values)
        shape(i++) = value;
    return shape;
}

// A tree of depth two (three splits, four leaves) over `pixels` feature pixels.
Tree treeOf(unsigned long pixels, float threshold, float leafValue, long shapeSize)
{
    Tree tree;
    for (unsigned long i = 0; i < 3; ++i)
        tree.splits.push_back({i % pixels, (i + 1) % pixels, threshold * float(i + 1)});
    for (int leaf = 0; leaf < 4; ++leaf) {
        Shape values(shapeSize);
        for (long j = 0; j < shapeSize; ++j)
            values(j) = leafValue * float(leaf + 1) - 0.01f * float(j);
        tree.leaf_values.push_back(values);
    }
    return tree;
}

struct TinyModelParts {
    Shape initialShape;
    std::vector<std::vector<Tree>> forests;
    std::vector<std::vector<Point>> pixels;
};

// Three points and two cascades of two trees, the way training hands them to the predictor.
TinyModelParts tinyModelParts(float threshold = 0.05f, float leafValue = 0.003f)
{
    TinyModelParts parts;
    parts.initialShape = column({0.2f, 0.3f, 0.8f, 0.35f, 0.5f, 0.9f});
    parts.pixels = {{Point(0.1f, 0.1f), Point(0.55f, 0.6f), Point(0.93f, 0.2f), Point(0.5f, 1.1f)},
                    {Point(-0.05f, 0.4f), Point(0.3f, 0.33f), Point(0.7f, 0.8f)}};
    for (const auto& pixels : parts.pixels)
        parts.forests.push_back({treeOf(pixels.size(), threshold, leafValue, parts.initialShape.size()),
                                 treeOf(pixels.size(), -threshold, -leafValue, parts.initialShape.size())});
    return parts;
}

std::string tinyModel(float threshold = 0.05f, float leafValue = 0.003f)
{
    const TinyModelParts parts = tinyModelParts(threshold, leafValue);
    return serialized(dlib::shape_predictor(parts.initialShape, parts.forests, parts.pixels));
}

// A model file written part by part, as dlib's serializer lays it out, so that tests can write
// parts that its constructor would never produce.
struct ModelFileParts {
    int version = 1;
    std::string initialShape;
    std::vector<std::vector<Tree>> forests;
    std::vector<std::vector<unsigned long>> anchors;
    std::vector<std::vector<Point>> deltas;

    std::string bytes() const
    {
        return serialized(version) + initialShape + serialized(forests) + serialized(anchors) + serialized(deltas);
    }
};

ModelFileParts tinyModelFileParts()
{
    const TinyModelParts parts = tinyModelParts();
    ModelFileParts file;
    file.initialShape = serialized(parts.initialShape);
    file.forests = parts.forests;
    for (const auto& pixels : parts.pixels) {
        file.anchors.emplace_back();
        file.deltas.emplace_back();
        dlib::impl::create_shape_relative_encoding(parts.initialShape, pixels, file.anchors.back(), file.deltas.back());
    }
    return file;
}

// The mean shape in the form dlib wrote before it negated matrix sizes, its numbers as text.
std::string initialShapeInOldForm()
{
    const Shape shape = tinyModelParts().initialShape;
    std::string bytes = serialized(long(shape.size())) + serialized(1L);
    for (long i = 0; i < shape.size(); ++i) {
        std::ostringstream text;
        text.precision(35);
        text << shape(i) << ' ';
        bytes += text.str();
    }
    return bytes;
}

// A 64×64 image of noise, so that the trees' comparisons go both ways.
const dlib::array2d<unsigned char>& noise()
{
    static const dlib::array2d<unsigned char> pixels = [] {
        dlib::array2d<unsigned char> image(64, 64);
        std::mt19937 random(7);
        for (long y = 0; y < image.nr(); ++y) {
            for (long x = 0; x < image.nc(); ++x)
                image[y][x] = static_cast<unsigned char>(random() & 0xFF);
        }
        return image;
    }();
    return pixels;
}

// The points a predictor gives on the noise for boxes inside it, across its edge, and one so
// large that the rounding to whole pixels keeps every bit of the predicted numbers.
template <typename Predictor>
std::vector<dlib::point> predictions(const Predictor& predictor)
{
    const dlib::rectangle boxes[] = {
        dlib::rectangle(8, 8, 40, 40), dlib::rectangle(20, 5, 60, 30), dlib::rectangle(0, 0, 63, 63),
        dlib::rectangle(-30, 40, 30, 90), dlib::rectangle(-(1L << 30), -(1L << 30), 1L << 30, 1L << 30)};
    std::vector<dlib::point> points;
    for (const auto& box : boxes) {
        const dlib::full_object_detection shape = predictor(noise(), box);
        for (unsigned long i = 0; i < shape.num_parts(); ++i)
            points.push_back(shape.part(i));
    }
    return points;
}

class ShapePredictorFileTest : public TempHomeTest {
protected:
    QString write(const std::string& bytes, const QString& name = QStringLiteral("model.dat"))
    {
        const QString path = home.filePath(name);
        writeBytes(path, QByteArray::fromStdString(bytes));
        return path;
    }
};

struct ReadableCase {
    const char* name;
    std::string (*bytes)();
};

void PrintTo(const ReadableCase& model, std::ostream* out) { *out << model.name; }

class ReadableModelTest : public ShapePredictorFileTest, public ::testing::WithParamInterface<ReadableCase> {};

// Every number and structure that dlib reads comes out the same: the predictor predicts what
// dlib's own reading of the file predicts, to the last bit that the points show.
TEST_P(ReadableModelTest, PredictsWhatDlibsReadingPredicts)
{
    const std::string bytes = GetParam().bytes();
    const auto expected = readByDlib(bytes);
    ASSERT_TRUE(expected.has_value());

    QString error;
    const auto predictor = readShapePredictor(write(bytes), &error);

    ASSERT_NE(predictor, nullptr) << error.toStdString();
    EXPECT_EQ(predictor->pointCount(), 3u);
    EXPECT_EQ(predictions(*predictor), predictions(*expected));
}

INSTANTIATE_TEST_SUITE_P(
    Models, ReadableModelTest,
    ::testing::Values(
        ReadableCase{"BuiltByTheConstructor", [] { return tinyModel(); }},
        ReadableCase{"SmallestNormalNumbers",
                     [] { return tinyModel(std::numeric_limits<float>::min(), -std::numeric_limits<float>::min()); }},
        ReadableCase{"SubnormalNumbers",
                     [] { return tinyModel(std::numeric_limits<float>::denorm_min(), 3.7e-41f); }},
        ReadableCase{"LargestNumbers",
                     [] { return tinyModel(std::numeric_limits<float>::max() / 3, -std::numeric_limits<float>::max() / 4); }},
        ReadableCase{"Infinities", [] { return tinyModel(std::numeric_limits<float>::infinity(), 1e30f); }},
        ReadableCase{"NotANumber", [] { return tinyModel(std::numeric_limits<float>::quiet_NaN(), 123456.789f); }},
        ReadableCase{"MeanShapeInTheOldForm",
                     [] {
                         ModelFileParts file = tinyModelFileParts();
                         file.initialShape = initialShapeInOldForm();
                         return file.bytes();
                     }},
        ReadableCase{"OffsetsTheConstructorWouldNotMake",
                     [] {
                         ModelFileParts file = tinyModelFileParts();
                         file.deltas[0][1] = Point(1e-12f, -0.0f);
                         file.anchors[1][0] = 2;
                         return file.bytes();
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

struct DamagedCase {
    const char* name;
    std::string (*bytes)();
    const char* error;
};

void PrintTo(const DamagedCase& model, std::ostream* out) { *out << model.name; }

class DamagedModelTest : public ShapePredictorFileTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedModelTest, FailsWithTheReason)
{
    QString error;
    bool damaged = false;
    const auto predictor = readShapePredictor(write(GetParam().bytes()), &error, &damaged);

    EXPECT_EQ(predictor, nullptr);
    EXPECT_TRUE(error.contains(QLatin1String(GetParam().error))) << error.toStdString();
    EXPECT_TRUE(damaged);
}

INSTANTIATE_TEST_SUITE_P(
    Models, DamagedModelTest,
    ::testing::Values(
        DamagedCase{"Empty", [] { return std::string(); }, "the file ends too soon"},
        DamagedCase{"HugeTreeCount",
                    [] {
                        // One cascade that claims 2^40 trees: refused before anything is allocated.
                        const ModelFileParts file = tinyModelFileParts();
                        return serialized(1) + file.initialShape + serialized(1UL) + serialized(1UL << 40);
                    },
                    "the file ends before the 1099511627776 items it announces"},
        DamagedCase{"HugeColumn",
                    [] { return serialized(1) + serialized(-(1L << 50)) + serialized(-1L); },
                    "the file ends before the 1125899906842624 numbers it announces"},
        DamagedCase{"SplitReadsAMissingPixel",
                    [] {
                        ModelFileParts file = tinyModelFileParts();
                        file.forests[1][0].splits[2].idx2 = 3;
                        return file.bytes();
                    },
                    "a tree compares a pixel that does not exist"},
        DamagedCase{"PixelAnchoredToAMissingPoint",
                    [] {
                        ModelFileParts file = tinyModelFileParts();
                        file.anchors[0][3] = 3;
                        return file.bytes();
                    },
                    "a pixel is anchored to a point that does not exist"},
        DamagedCase{"LeafOfTheWrongSize",
                    [] {
                        ModelFileParts file = tinyModelFileParts();
                        file.forests[0][1].leaf_values[3] = column({1, 2, 3, 4});
                        return file.bytes();
                    },
                    "a leaf does not move every point"},
        DamagedCase{"LeafMissing",
                    [] {
                        ModelFileParts file = tinyModelFileParts();
                        file.forests[0][0].leaf_values.pop_back();
                        return file.bytes();
                    },
                    "a tree has not one more leaf than it has splits"},
        DamagedCase{"PixelWithoutOffset",
                    [] {
                        ModelFileParts file = tinyModelFileParts();
                        file.deltas[1].pop_back();
                        return file.bytes();
                    },
                    "a pixel set has anchors and offsets of different numbers"},
        // What this reader does not take goes to dlib, whose own message tells why.
        DamagedCase{"AnotherVersion",
                    [] {
                        ModelFileParts file = tinyModelFileParts();
                        file.version = 2;
                        return file.bytes();
                    },
                    "Unexpected version found while deserializing dlib::shape_predictor"},
        DamagedCase{"InvalidIntegerSize",
                    [] { return serialized(1) + std::string("\x0f\x01", 2); },
                    "Error deserializing object of type long"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShapePredictorFileTest, EveryShortenedFileFails)
{
    const std::string bytes = tinyModel();
    for (size_t length = 0; length < bytes.size(); ++length) {
        QString error;
        const auto predictor = readShapePredictor(write(bytes.substr(0, length)), &error);
        EXPECT_EQ(predictor, nullptr) << length;
        EXPECT_FALSE(error.isEmpty()) << length;
    }
}

// Whatever byte is damaged, the result is dlib's own reading of the damaged file or a failure
// with a reason; only parts that would make the predictor read outside them fail where dlib
// reads on.
TEST_F(ShapePredictorFileTest, EveryDamagedByteGivesDlibsReadingOrAReason)
{
    const std::string bytes = tinyModel();
    for (size_t at = 0; at < bytes.size(); ++at) {
        for (const unsigned char damage : {0xFF, 0x55, 0x80}) {
            std::string damaged = bytes;
            damaged[at] = char(damaged[at] ^ damage);
            QString error;
            const auto predictor = readShapePredictor(write(damaged), &error);
            if (predictor) {
                const auto expected = readByDlib(damaged);
                ASSERT_TRUE(expected.has_value()) << at;
                EXPECT_EQ(predictions(*predictor), predictions(*expected)) << at;
            } else {
                EXPECT_FALSE(error.isEmpty()) << at;
            }
        }
    }
}

TEST_F(ShapePredictorFileTest, MissingFileFails)
{
    QString error;
    bool damaged = true;
    EXPECT_EQ(readShapePredictor(home.filePath(QStringLiteral("absent.dat")), &error, &damaged), nullptr);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(damaged);
}

// Tests that need the installed landmark model (libdlib-data); they may copy it, changed as they
// have it, into the temporary home. CI installs the model, so there a missing one fails the test:
// a skip would hide that the predictor went unchecked against dlib. A developer's machine without
// it skips these tests.
class InstalledModelTest : public ShapePredictorFileTest {
protected:
    void SetUp() override
    {
        const QString path = DlibFaceLandmarkDetector::defaultModelPath();
        if (QFile::exists(path))
            return;
        const std::string missing = "the landmark model is not installed at " + path.toStdString()
                                    + " (Debian's libdlib-data installs it)";
        if (!qEnvironmentVariableIsEmpty("CI"))
            FAIL() << missing << "; CI must check the predictor against dlib on the real model";
        GTEST_SKIP() << missing;
    }

    static const QByteArray& installedModel()
    {
        static const QByteArray bytes = [] {
            QFile file(DlibFaceLandmarkDetector::defaultModelPath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }();
        return bytes;
    }

    QString copyOfModel(void (*change)(QByteArray&), const QString& name = QStringLiteral("landmarks.dat"))
    {
        QByteArray bytes = installedModel();
        change(bytes);
        const QString path = home.filePath(name);
        QFile::remove(path);
        writeBytes(path, bytes);
        return path;
    }
};

// An 8-bit grey copy of an image that dlib's predictor reads.
dlib::array2d<unsigned char> grayPixels(const QImage& image)
{
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    dlib::array2d<unsigned char> pixels(gray.height(), gray.width());
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            pixels[y][x] = line[x];
    }
    return pixels;
}

// The points a predictor gives on the faces of the astronaut photo, for boxes around its face and
// beside it.
template <typename Predictor>
std::vector<dlib::point> astronautLandmarks(const Predictor& predictor)
{
    const QImage image(testDataPath(QStringLiteral("astronaut.jpg")));
    EXPECT_FALSE(image.isNull());
    const auto pixels = grayPixels(image);
    const long side = std::min(pixels.nr(), pixels.nc());
    const dlib::rectangle boxes[] = {
        dlib::rectangle(side / 4, side / 8, side * 3 / 4, side * 5 / 8),
        dlib::rectangle(side / 3, side / 6, side / 3 + side / 4, side / 6 + side / 4),
        dlib::rectangle(0, 0, side / 2, side / 2),
        dlib::rectangle(side / 2, side / 2, side - 1, side - 1),
    };
    std::vector<dlib::point> points;
    for (const auto& box : boxes) {
        const dlib::full_object_detection shape = predictor(pixels, box);
        for (unsigned long i = 0; i < shape.num_parts(); ++i)
            points.push_back(shape.part(i));
    }
    return points;
}

const std::vector<dlib::point>& dlibsAstronautLandmarks()
{
    static const std::vector<dlib::point> points = [] {
        dlib::shape_predictor predictor;
        dlib::deserialize(QFile::encodeName(DlibFaceLandmarkDetector::defaultModelPath()).toStdString()) >> predictor;
        return astronautLandmarks(predictor);
    }();
    return points;
}

TEST_F(InstalledModelTest, RealModelGivesDlibsPredictions)
{
    QString error;
    const auto predictor = readShapePredictor(DlibFaceLandmarkDetector::defaultModelPath(), &error);

    ASSERT_NE(predictor, nullptr) << error.toStdString();
    EXPECT_EQ(predictor->pointCount(), 68u);
    const std::vector<dlib::point> expected = dlibsAstronautLandmarks();
    ASSERT_EQ(expected.size(), 4 * 68u);
    EXPECT_EQ(astronautLandmarks(*predictor), expected);
}

// What the analysis of a model at `path` says, or nothing when it works.
std::optional<QString> analysisFailure(const QString& path)
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::gray);
    const FaceAnalysisResult result = DlibFaceLandmarkDetector(path).analyze(image);
    if (const auto* failure = std::get_if<FaceAnalysisFailure>(&result))
        return failure->description;
    return std::nullopt;
}

void flipBitOfTheMeanShape(QByteArray& bytes) { bytes[8] = char(bytes[8] ^ 0x40); }

// Damage done to a file's bytes, and the words the refusal or the log line must hold.
struct ByteDamage {
    const char* name;
    void (*apply)(QByteArray& bytes);
    const char* reason;
};

void PrintTo(const ByteDamage& damage, std::ostream* out) { *out << damage.name; }

class DamagedInstalledModelTest : public InstalledModelTest, public ::testing::WithParamInterface<ByteDamage> {};

// Each of these files still read as a model before its bytes were checked: one flipped bit of a
// number moved an eye by five pixels without a word.
TEST_P(DamagedInstalledModelTest, FailsNamingTheFile)
{
    const QString path = copyOfModel(GetParam().apply);

    const std::optional<QString> failure = analysisFailure(path);

    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->startsWith(QStringLiteral("Eye detection model at %1 is damaged: ").arg(path)))
        << failure->toStdString();
    EXPECT_TRUE(failure->contains(QLatin1String(GetParam().reason))) << failure->toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Models, DamagedInstalledModelTest,
    ::testing::Values(
        ByteDamage{"OneBitOfTheMeanShape", flipBitOfTheMeanShape, "differ from those of libdlib-data's model"},
        ByteDamage{"OneBitOfTheLastOffset", [](QByteArray& bytes) { bytes[bytes.size() - 4] = char(bytes[bytes.size() - 4] ^ 0x01); },
                    "differ from those of libdlib-data's model"},
        // dlib would refuse another version itself; the bytes tell first.
        ByteDamage{"OneBitOfTheVersion", [](QByteArray& bytes) { bytes[1] = char(bytes[1] ^ 0x02); },
                    "differ from those of libdlib-data's model"},
        ByteDamage{"FirstHalfOnly", [](QByteArray& bytes) { bytes.truncate(bytes.size() / 2); }, "the file ends"}),
    [](const auto& info) { return std::string(info.param.name); });

// A damaged model keeps failing, the same way, until it is replaced; then it is read again.
TEST_F(InstalledModelTest, ARepairedModelIsReadAgain)
{
    const QString path = copyOfModel(flipBitOfTheMeanShape);
    const std::optional<QString> failure = analysisFailure(path);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(analysisFailure(path), failure);

    copyOfModel([](QByteArray&) {});

    EXPECT_EQ(analysisFailure(path), std::nullopt);
}

// The cache of models read before (see shape_predictor_cache.h).

QString cacheFileOf(const QString& modelPath)
{
    return shapePredictorCachePath(QFileInfo(modelPath).absoluteFilePath());
}

// A read, and which way its predictor came.
struct Reading {
    std::shared_ptr<const ShapePredictor> predictor;
    bool fromCache = false;
    bool cached = false;  // the cache written
};

Reading readCounting(const QString& path)
{
    const ShapePredictorCacheCounts before = shapePredictorCacheCounts();
    QString error;
    Reading reading;
    reading.predictor = readShapePredictor(path, &error);
    EXPECT_NE(reading.predictor, nullptr) << error.toStdString();
    const ShapePredictorCacheCounts after = shapePredictorCacheCounts();
    reading.fromCache = after.read > before.read;
    reading.cached = after.written > before.written;
    return reading;
}

// Every form of model that is read is cached, and what the cache gives predicts what dlib's own
// reading predicts, to the last bit: NaN, infinities and subnormal numbers included.
TEST_P(ReadableModelTest, PredictsTheSameFromTheCache)
{
    const ScopedModelSettleTime settleAtOnce(0);
    const std::string bytes = GetParam().bytes();
    const auto expected = readByDlib(bytes);
    ASSERT_TRUE(expected.has_value());
    const QString path = write(bytes);

    const Reading first = readCounting(path);
    const Reading second = readCounting(path);

    EXPECT_FALSE(first.fromCache);
    EXPECT_TRUE(first.cached);
    EXPECT_TRUE(second.fromCache);
    EXPECT_FALSE(second.cached);
    ASSERT_NE(second.predictor, nullptr);
    EXPECT_EQ(predictions(*second.predictor), predictions(*expected));
}

class ShapePredictorCacheTest : public ShapePredictorFileTest {
protected:
    // The models that these tests write count as settled at once, so that they are cached.
    ScopedModelSettleTime settleAtOnce{0};
};

// A file written again within one tick of the clock that stamps it keeps its size and times:
// a model that changed a moment ago is not cached until it has stood still for a while.
TEST_F(ShapePredictorFileTest, AModelJustWrittenIsNotCached)
{
    const QString path = write(tinyModel());

    const Reading first = readCounting(path);
    const Reading second = readCounting(path);

    EXPECT_FALSE(first.cached);
    EXPECT_FALSE(second.fromCache);
    EXPECT_FALSE(second.cached);
    EXPECT_FALSE(QFileInfo::exists(cacheFileOf(path)));
}

TEST_F(ShapePredictorCacheTest, ATouchedModelIsReadAgain)
{
    const QString path = write(tinyModel());
    ASSERT_TRUE(readCounting(path).cached);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(file.fileTime(QFileDevice::FileModificationTime).addSecs(-1),
                                     QFileDevice::FileModificationTime));
    }

    const Reading touched = readCounting(path);
    const Reading after = readCounting(path);

    EXPECT_FALSE(touched.fromCache);
    EXPECT_TRUE(touched.cached);
    EXPECT_TRUE(after.fromCache);
}

// Another model put in its place, of the same size and modification time: the cache is not
// taken for it (its inode and status change time differ).
TEST_F(ShapePredictorCacheTest, AModelReplacedByOneOfTheSameSizeAndTimeIsReadAgain)
{
    const std::string original = tinyModel(0.05f, 0.003f);
    const std::string replacement = tinyModel(0.05f, 0.0031f);
    ASSERT_EQ(original.size(), replacement.size());
    const auto expected = readByDlib(replacement);
    ASSERT_TRUE(expected.has_value());
    const QString path = write(original);
    const Reading first = readCounting(path);
    ASSERT_TRUE(first.cached);
    ASSERT_NE(predictions(*first.predictor), predictions(*expected));
    const QDateTime modified = QFileInfo(path).lastModified();
    const QString next = write(replacement, QStringLiteral("next.dat"));
    {
        QFile file(next);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime));
    }
    ASSERT_EQ(std::rename(QFile::encodeName(next).constData(), QFile::encodeName(path).constData()), 0);
    ASSERT_EQ(QFileInfo(path).lastModified(), modified);

    const Reading replaced = readCounting(path);

    EXPECT_FALSE(replaced.fromCache);
    ASSERT_NE(replaced.predictor, nullptr);
    EXPECT_EQ(predictions(*replaced.predictor), predictions(*expected));
}

// The cache file's header, as shape_predictor_cache.cpp lays it out: the fields the damage below
// changes, at their offsets.
constexpr qsizetype kHeaderSize = 128;
constexpr qsizetype kVersionAt = 8;
constexpr qsizetype kChecksumAt = 16;
constexpr qsizetype kPathBytesAt = 20;
constexpr qsizetype kInodeAt = 64;
constexpr qsizetype kShapeSizeAt = 80;
constexpr qsizetype kCascadeCountAt = 88;
constexpr qsizetype kPixelCountAt = 96;
constexpr qsizetype kTreeCountAt = 104;
constexpr qsizetype kLeafValueCountAt = 120;

template <typename T>
T fieldAt(const QByteArray& bytes, qsizetype at)
{
    T value;
    std::memcpy(&value, bytes.constData() + at, sizeof value);
    return value;
}

template <typename T>
void setField(QByteArray& bytes, qsizetype at, T value)
{
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

qsizetype alignedTo8(quint64 offset) { return qsizetype((offset + 7) & ~quint64(7)); }

qsizetype meanShapeAt(const QByteArray& cache)
{
    return kHeaderSize + alignedTo8(fieldAt<quint32>(cache, kPathBytesAt));
}

qsizetype cascadesAt(const QByteArray& cache)
{
    return meanShapeAt(cache) + alignedTo8(fieldAt<quint64>(cache, kShapeSizeAt) * sizeof(float));
}

qsizetype splitsAt(const QByteArray& cache)
{
    return cascadesAt(cache) + qsizetype(fieldAt<quint64>(cache, kCascadeCountAt)) * 16
           + qsizetype(fieldAt<quint64>(cache, kPixelCountAt)) * 16 + qsizetype(fieldAt<quint64>(cache, kTreeCountAt)) * 24;
}

// CRC-32C, bit by bit.
quint32 crc32c(const QByteArray& bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0x82F63B78u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The checksum made to fit the damaged bytes, so that only the checks behind it can tell.
void reseal(QByteArray& cache)
{
    setField<quint32>(cache, kChecksumAt, 0);
    setField<quint32>(cache, kChecksumAt, crc32c(cache));
}

void flipBit(QByteArray& bytes, qsizetype at) { bytes[at] = char(bytes[at] ^ 0x10); }

class DamagedCacheTest : public ShapePredictorCacheTest, public ::testing::WithParamInterface<ByteDamage> {};

// A damaged cache is passed over with a log line, the model read from its file and cached again.
// Damage behind a checksum made to fit shows as well: counts beyond the file are refused before
// anything is allocated, and parts that do not fit together by the predictor's own checks.
TEST_P(DamagedCacheTest, IsIgnoredAndMadeAgain)
{
    const std::string bytes = tinyModel();
    const auto expected = readByDlib(bytes);
    ASSERT_TRUE(expected.has_value());
    const QString path = write(bytes);
    ASSERT_TRUE(readCounting(path).cached);
    const QString cachePath = cacheFileOf(path);
    QFile cacheFile(cachePath);
    ASSERT_TRUE(cacheFile.open(QIODevice::ReadOnly));
    QByteArray cache = cacheFile.readAll();
    cacheFile.close();
    ASSERT_EQ(fieldAt<quint64>(cache, kLeafValueCountAt), 96u);
    ASSERT_EQ(crc32c([&] {
                  QByteArray unsealed = cache;
                  setField<quint32>(unsealed, kChecksumAt, 0);
                  return unsealed;
              }()),
              fieldAt<quint32>(cache, kChecksumAt));
    GetParam().apply(cache);
    writeBytes(cachePath, cache);
    LogCapture log;

    const Reading damaged = readCounting(path);
    const Reading after = readCounting(path);

    EXPECT_FALSE(damaged.fromCache);
    EXPECT_TRUE(damaged.cached);
    ASSERT_NE(damaged.predictor, nullptr);
    EXPECT_EQ(predictions(*damaged.predictor), predictions(*expected));
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Landmark model cache at %1 not used: ").arg(cachePath)))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[0].contains(QLatin1String(GetParam().reason))) << lines[0].toStdString();
    EXPECT_TRUE(after.fromCache);
    ASSERT_NE(after.predictor, nullptr);
    EXPECT_EQ(predictions(*after.predictor), predictions(*expected));
}

INSTANTIATE_TEST_SUITE_P(
    Caches, DamagedCacheTest,
    ::testing::Values(
        ByteDamage{"Empty", [](QByteArray& cache) { cache.clear(); }, "it ends too soon"},
        ByteDamage{"CutInsideTheHeader", [](QByteArray& cache) { cache.truncate(kHeaderSize / 2); },
                    "it ends too soon"},
        ByteDamage{"FirstHalfOnly", [](QByteArray& cache) { cache.truncate(cache.size() / 2); },
                    "does not fit the counts it holds"},
        ByteDamage{"LastLeafValueCut", [](QByteArray& cache) { cache.chop(4); }, "does not fit the counts it holds"},
        ByteDamage{"OneByteTooMany", [](QByteArray& cache) { cache.append('\0'); },
                    "does not fit the counts it holds"},
        ByteDamage{"AnotherVersion",
                    [](QByteArray& cache) {
                        setField<quint32>(cache, kVersionAt, kShapePredictorCacheVersion + 1);
                        reseal(cache);
                    },
                    "it is of format version 2, not 1"},
        ByteDamage{"NoCache", [](QByteArray& cache) { cache.fill('x'); }, "it is no landmark model cache"},
        ByteDamage{"OneBitOfTheLastLeafValue", [](QByteArray& cache) { flipBit(cache, cache.size() - 2); },
                    "its checksum does not match its bytes"},
        ByteDamage{"OneBitOfTheMeanShape", [](QByteArray& cache) { flipBit(cache, meanShapeAt(cache) + 1); },
                    "its checksum does not match its bytes"},
        ByteDamage{"OneBitOfTheChecksum", [](QByteArray& cache) { flipBit(cache, kChecksumAt + 3); },
                    "its checksum does not match its bytes"},
        ByteDamage{"OfAnotherFile",
                    [](QByteArray& cache) {
                        setField<quint64>(cache, kInodeAt, fieldAt<quint64>(cache, kInodeAt) + 1);
                        reseal(cache);
                    },
                    "the model changed since it was made"},
        ByteDamage{"HugeLeafCount",
                    [](QByteArray& cache) {
                        setField<quint64>(cache, kLeafValueCountAt, quint64(1) << 61);
                        reseal(cache);
                    },
                    "does not fit the counts it holds"},
        ByteDamage{"HugeCascadeCount",
                    [](QByteArray& cache) {
                        setField<quint64>(cache, kCascadeCountAt, ~quint64(0));
                        reseal(cache);
                    },
                    "does not fit the counts it holds"},
        ByteDamage{"CascadeWithATreeTooMany",
                    [](QByteArray& cache) {
                        const qsizetype firstTreeCount = cascadesAt(cache) + 8;
                        setField<quint64>(cache, firstTreeCount, fieldAt<quint64>(cache, firstTreeCount) + 1);
                        reseal(cache);
                    },
                    "its cascades hold more pixels or trees than it counts"},
        ByteDamage{"SplitReadsAMissingPixel",
                    [](QByteArray& cache) {
                        setField<quint32>(cache, splitsAt(cache) + 4, 4);
                        reseal(cache);
                    },
                    "a tree compares a pixel that does not exist"}),
    [](const auto& info) { return std::string(info.param.name); });

struct CacheFailure {
    const char* name;
    void (*prepare)(std::optional<ScopedWriteFailure>& failure);
};

void PrintTo(const CacheFailure& failure, std::ostream* out) { *out << failure.name; }

class UnwritableCacheTest : public ShapePredictorCacheTest, public ::testing::WithParamInterface<CacheFailure> {};

// A cache that cannot be written costs the next read its speed, nothing more.
TEST_P(UnwritableCacheTest, StillGivesAWorkingPredictor)
{
    const std::string bytes = tinyModel();
    const auto expected = readByDlib(bytes);
    ASSERT_TRUE(expected.has_value());
    const QString path = write(bytes);
    std::optional<ScopedWriteFailure> failure;
    GetParam().prepare(failure);
    LogCapture log;

    const Reading first = readCounting(path);
    const Reading second = readCounting(path);

    for (const Reading& reading : {first, second}) {
        EXPECT_FALSE(reading.fromCache);
        EXPECT_FALSE(reading.cached);
        ASSERT_NE(reading.predictor, nullptr);
        EXPECT_EQ(predictions(*reading.predictor), predictions(*expected));
    }
    EXPECT_TRUE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("Landmark model cache could not be written at %1: ").arg(cacheFileOf(path))))
        << log.lines().join(QLatin1Char('\n')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Caches, UnwritableCacheTest,
    ::testing::Values(
        // Running as root (as CI does) no folder is closed by its permissions; a file where the
        // cache folder should be stops its making.
        CacheFailure{"FileInPlaceOfTheFolder",
                     [](std::optional<ScopedWriteFailure>&) {
                         const QString folder = QFileInfo(cacheFileOf(QStringLiteral("/model.dat"))).absolutePath();
                         QDir(folder).removeRecursively();
                         writeBytes(folder, "not a folder");
                     }},
        CacheFailure{"DiskFull", [](std::optional<ScopedWriteFailure>& failure) { failure.emplace(ENOSPC); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The installed model, cached: the cache holds for it, and the landmarks it places on a face are
// dlib's, point for point.
TEST_F(InstalledModelTest, CachedModelGivesDlibsPredictions)
{
    const QString path = DlibFaceLandmarkDetector::defaultModelPath();

    const Reading first = readCounting(path);
    const Reading second = readCounting(path);

    EXPECT_TRUE(first.cached);
    EXPECT_TRUE(second.fromCache);
    ASSERT_NE(second.predictor, nullptr);
    EXPECT_EQ(second.predictor->pointCount(), 68u);
    EXPECT_EQ(astronautLandmarks(*second.predictor), dlibsAstronautLandmarks());
    EXPECT_EQ(astronautLandmarks(*second.predictor), astronautLandmarks(*first.predictor));
}

}  // namespace
