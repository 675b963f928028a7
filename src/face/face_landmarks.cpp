#include "face/face_landmarks.h"

#include "platform/async.h"
#include "platform/atomic_file.h"
#include "platform/image_io.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "face/sampled_chip.h"
#include "face/shape_predictor_file.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <QTransform>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>
#include <dlib/serialize.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <span>
#include <sstream>

namespace {

// An 8-bit luminance image that dlib reads through its generic image interface. `origin` is where
// its top-left pixel lies in the image it was taken from, so crops keep their place.
struct GrayImage {
    std::vector<unsigned char> pixels;
    long rows = 0;
    long columns = 0;
    QPoint origin;
};

long num_rows(const GrayImage& image) { return image.rows; }
long num_columns(const GrayImage& image) { return image.columns; }
const void* image_data(const GrayImage& image) { return image.pixels.data(); }
long width_step(const GrayImage& image) { return image.columns; }

}  // namespace

namespace dlib {
template <>
struct image_traits<GrayImage> {
    typedef unsigned char pixel_type;
};
}  // namespace dlib

namespace dayloom {

namespace {

using FaceDetector = dlib::frontal_face_detector;

// The model is about 100 MB and takes a while to read (and to check: see readShapePredictor):
// one copy per process and path, shared by every thread (a shape predictor may be used from
// several threads at once). A file found damaged or the wrong model is remembered as such only
// as it was, so that an export does not read it again for each of its photos, while installing
// or repairing the model later makes detection work without a restart: a file written or
// replaced has a new status change time. Other failures (no file, no rights, no memory) are not
// remembered at all.
std::shared_ptr<const ShapePredictor> loadShapePredictor(const QString& path, QString* error)
{
    struct Failure {
        qint64 size;
        QDateTime changed;
        QString error;
    };
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<const ShapePredictor>> loaded;
    static QHash<QString, Failure> failed;
    std::lock_guard lock(mutex);
    if (auto found = loaded.constFind(path); found != loaded.constEnd())
        return *found;
    const QFileInfo file(path);
    if (!file.isFile()) {
        *error = QStringLiteral("Eye detection model not found at %1").arg(path);
        return nullptr;
    }
    const auto refuse = [&](const QString& message) {
        failed.insert(path, Failure{file.size(), file.metadataChangeTime(), message});
        *error = message;
        return nullptr;
    };
    if (auto found = failed.constFind(path);
        found != failed.constEnd() && found->size == file.size() && found->changed == file.metadataChangeTime()) {
        *error = found->error;
        return nullptr;
    }
    QString reason;
    bool damaged = false;
    auto predictor = readShapePredictor(path, &reason, &damaged);
    if (!predictor && damaged)
        return refuse(QStringLiteral("Eye detection model at %1 is damaged: %2").arg(path, reason));
    if (!predictor) {
        *error = QStringLiteral("Eye detection model could not be read at %1: %2").arg(path, reason);
        return nullptr;
    }
    if (predictor->pointCount() != 68)
        return refuse(QStringLiteral("Eye detection model at %1 is not a 68-point landmark model").arg(path));
    loaded.insert(path, predictor);
    return predictor;
}

// The face detector, read from its unpacked copy in the cache, or unpacked and cached.
FaceDetector cachedFaceDetector()
{
    const QString path = QDir(cacheDirectory()).filePath(QStringLiteral("frontal_face_detector.dat"));
    QFile cached(path);
    if (cached.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = cached.readAll();
        try {
            std::istringstream in(bytes.toStdString());
            FaceDetector detector;
            dlib::deserialize(detector, in);
            return detector;
        } catch (const std::exception& e) {
            // Unreadable: made again below, and the copy replaced.
            logLine(QStringLiteral("Face detector cache unreadable at %1: %2").arg(path, QString::fromUtf8(e.what())));
        }
    }
    FaceDetector detector = dlib::get_frontal_face_detector();
    std::ostringstream out;
    dlib::serialize(detector, out);
    // Only a speed-up: a cache that cannot be written costs the next start 0.3 s, nothing more.
    if (QDir().mkpath(QFileInfo(path).absolutePath()))
        writeFileAtomically(path, QByteArray::fromStdString(out.str()));
    return detector;
}

// The HOG detector keeps scratch state while it scans, so one instance must not be used by two
// threads at once. Instances are lent out from a small pool and returned after each scan.
class DetectorPool {
public:
    std::unique_ptr<FaceDetector> take()
    {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto detector = std::move(idle_.back());
                idle_.pop_back();
                return detector;
            }
        }
        return std::make_unique<FaceDetector>(prototype());
    }
    // dlib ships the detector compressed, and unpacking it takes about 0.3 s of a core: it is
    // made once per process, from an unpacked copy in the cache when there is one (read in a few
    // milliseconds), and every further instance is a copy.
    static const FaceDetector& prototype()
    {
        static const FaceDetector unpacked = cachedFaceDetector();
        return unpacked;
    }

    void giveBack(std::unique_ptr<FaceDetector> detector)
    {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(detector));
    }

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<FaceDetector>> idle_;
};

DetectorPool& detectorPool()
{
    static DetectorPool pool;
    return pool;
}

template <typename Image>
std::vector<dlib::rect_detection> scanForFaces(const Image& image)
{
    auto detector = detectorPool().take();
    std::vector<dlib::rect_detection> faces;
    try {
        (*detector)(image, faces);
    } catch (...) {
        detectorPool().giveBack(std::move(detector));
        throw;
    }
    detectorPool().giveBack(std::move(detector));
    return faces;
}

// Detections below this score are often patterns that merely look like a face (a round badge, a
// pattern on a shirt); they come after every clear face whatever their size.
constexpr double kClearFaceConfidence = 0.3;

// Rec. 601 luma in 8-bit fixed point, the weighting the face models were trained with.
inline int luma(QRgb pixel)
{
    return (77 * qRed(pixel) + 150 * qGreen(pixel) + 29 * qBlue(pixel) + 128) >> 8;
}

// Luminance of `area` of a 32-bit image at full resolution.
GrayImage grayCrop(const QImage& rgb, const QRect& area)
{
    GrayImage gray;
    gray.rows = area.height();
    gray.columns = area.width();
    gray.origin = area.topLeft();
    gray.pixels.resize(size_t(gray.rows) * size_t(gray.columns));
    unsigned char* out = gray.pixels.data();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y)) + area.left();
        for (int x = 0; x < area.width(); ++x)
            *out++ = static_cast<unsigned char>(luma(row[x]));
    }
    return gray;
}

// Luminance of the whole image reduced by averaging blocks of `factor` × `factor` pixels (a
// partial block at the right or bottom edge is dropped): one pass, and no aliasing for the scan.
// Each line's luma is added to per-column sums first, a loop the compiler turns into vector code;
// only then are a block's columns summed.
GrayImage reducedGray(const QImage& rgb, int factor)
{
    GrayImage gray;
    gray.columns = std::max(1, rgb.width() / factor);
    gray.rows = std::max(1, rgb.height() / factor);
    const int blockW = std::min(factor, rgb.width());
    const int blockH = std::min(factor, rgb.height());
    gray.pixels.resize(size_t(gray.rows) * size_t(gray.columns));
    const long width = gray.columns * blockW;
    std::vector<unsigned> columnSums(static_cast<size_t>(width));
    const unsigned count = unsigned(blockW * blockH);
    for (long row = 0; row < gray.rows; ++row) {
        std::fill(columnSums.begin(), columnSums.end(), 0u);
        for (int dy = 0; dy < blockH; ++dy) {
            const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(int(row) * factor + dy));
            unsigned* sums = columnSums.data();
            for (long x = 0; x < width; ++x)
                sums[x] += unsigned(luma(line[x]));
        }
        unsigned char* out = gray.pixels.data() + row * gray.columns;
        for (long column = 0; column < gray.columns; ++column) {
            const unsigned* block = columnSums.data() + column * blockW;
            unsigned sum = 0;
            for (int dx = 0; dx < blockW; ++dx)
                sum += block[dx];
            out[column] = static_cast<unsigned char>((sum + count / 2) / count);
        }
    }
    return gray;
}

// Doubles a small image by pixel replication; the scan's own pyramid smooths it.
GrayImage enlargedGray(const GrayImage& gray)
{
    GrayImage big;
    big.rows = gray.rows * 2;
    big.columns = gray.columns * 2;
    big.pixels.resize(size_t(big.rows) * size_t(big.columns));
    for (long y = 0; y < big.rows; ++y)
        for (long x = 0; x < big.columns; ++x)
            big.pixels[size_t(y * big.columns + x)] = gray.pixels[size_t((y / 2) * gray.columns + x / 2)];
    return big;
}

// Face boxes in continuous coordinates of the full image, largest first.
// Whole-pixel blocks keep the reduction a single cheap pass; the scanned long side then lies
// within about a third of the nominal one.
int reductionFactor(int longSide, int nominalLongSide)
{
    return std::max(1, int(std::lround(double(longSide) / nominalLongSide)));
}

// A face the scan found: its box in continuous coordinates of the full image, turned by `roll`
// radians about its centre (the angle of the face's eye line), and the detector's score.
struct FoundFace {
    QRectF box;
    double roll = 0;
    double score = 0;
};

// `gray` turned by `angle` radians about its centre, on a canvas that holds all of it; returns
// the copy and fills `mapBack` with the map from the copy's continuous coordinates to `gray`'s.
GrayImage rotatedGray(const GrayImage& gray, double angle, QTransform& mapBack)
{
    const double c = std::cos(angle), s = std::sin(angle);
    GrayImage out;
    out.columns = long(std::ceil(std::abs(gray.columns * c) + std::abs(gray.rows * s)));
    out.rows = long(std::ceil(std::abs(gray.columns * s) + std::abs(gray.rows * c)));
    out.pixels.assign(size_t(out.rows) * size_t(out.columns), 128);
    const QPointF inCentre(gray.columns / 2.0, gray.rows / 2.0);
    const QPointF outCentre(out.columns / 2.0, out.rows / 2.0);
    // q in the copy shows the point inCentre + Rot(angle)·(q − outCentre) of the original, so a
    // face standing upright in the copy has its eye line at `angle` in the original.
    mapBack = QTransform(c, s, -s, c, 0, 0);
    mapBack = QTransform::fromTranslate(-outCentre.x(), -outCentre.y()) * mapBack *
              QTransform::fromTranslate(inCentre.x(), inCentre.y());
    // QTransform::map's arithmetic, written out: a call, a floor and a round per pixel were a
    // tenth of the most careful analysis.
    const double m11 = mapBack.m11(), m12 = mapBack.m12(), m21 = mapBack.m21(), m22 = mapBack.m22();
    const double dx = mapBack.dx(), dy = mapBack.dy();
    const auto floorOf = [](double v) {
        const long whole = long(v);
        return v < double(whole) ? whole - 1 : whole;
    };
    for (long y = 0; y < out.rows; ++y) {
        for (long x = 0; x < out.columns; ++x) {
            const double qx = x + 0.5, qy = y + 0.5;
            const double px = (m11 * qx + m21 * qy + dx) - 0.5, py = (m12 * qx + m22 * qy + dy) - 0.5;
            const long x0 = floorOf(px), y0 = floorOf(py);
            if (x0 < 0 || y0 < 0 || x0 + 1 >= gray.columns || y0 + 1 >= gray.rows)
                continue;
            const double fx = px - x0, fy = py - y0;
            const unsigned char* row0 = gray.pixels.data() + y0 * gray.columns + x0;
            const unsigned char* row1 = row0 + gray.columns;
            const double value = (row0[0] * (1 - fx) + row0[1] * fx) * (1 - fy) + (row1[0] * (1 - fx) + row1[1] * fx) * fy;
            // Rounds half away from zero, as std::lround does for these non-negative values.
            const long whole = long(value);
            out.pixels[size_t(y * out.columns + x)] = static_cast<unsigned char>(value - double(whole) >= 0.5 ? whole + 1 : whole);
        }
    }
    return out;
}

FoundFace foundFace(const QRectF& box, double angle, double score, double scale)
{
    return {QRectF(box.x() * scale, box.y() * scale, box.width() * scale, box.height() * scale), angle, score};
}

// The faces of one scan of `scanned` turned by `angle`, in full-image coordinates; `scale` is
// full-image pixels per scanned pixel. The scan may start `firstLevel` levels up the detector's
// pyramid: the detector builds each level from the one before, so scanning a level as an image of
// its own gives the very pixels and scores of a whole scan there and above, without the cost of
// the levels below, whose windows only hold smaller faces.
std::vector<FoundFace> scanTurned(const GrayImage& scanned, double angle, double scale, int firstLevel = 0)
{
    QTransform mapBack;
    const GrayImage turned = angle == 0 ? GrayImage() : rotatedGray(scanned, angle, mapBack);
    const GrayImage& image = angle == 0 ? scanned : turned;
    const dlib::pyramid_down<6> pyramid;
    std::vector<dlib::rect_detection> detections;
    if (firstLevel == 0) {
        detections = scanForFaces(image);
    } else {
        dlib::array2d<unsigned char> level, next;
        pyramid(image, level);
        for (int l = 1; l < firstLevel; ++l) {
            pyramid(level, next);
            dlib::swap(level, next);
        }
        detections = scanForFaces(level);
    }
    std::vector<FoundFace> faces;
    for (const dlib::rect_detection& detection : detections) {
        // dlib boxes are inclusive pixel index ranges; their corners go down the pyramid as the
        // detector's own do, without its rounding to whole pixels.
        const dlib::dpoint topLeft = pyramid.point_up(dlib::dpoint(detection.rect.tl_corner()), unsigned(firstLevel));
        const dlib::dpoint bottomRight = pyramid.point_up(dlib::dpoint(detection.rect.br_corner()), unsigned(firstLevel));
        QRectF box(QPointF(topLeft.x(), topLeft.y()), QPointF(bottomRight.x() + 1, bottomRight.y() + 1));
        if (angle != 0)
            box.moveCenter(mapBack.map(box.center()));
        faces.push_back(foundFace(box, angle, detection.detection_confidence, scale));
    }
    return faces;
}

// The first level of the detector's pyramid whose window holds a face of `side` scanned pixels,
// or one down to 0.7 of it (the levels are a step of 1.2 apart, and a face is found on the level
// nearest its size); the levels below only look for smaller faces.
int firstLevelFor(double side)
{
    constexpr double kLevelStep = 6.0 / 5.0;  // dlib::pyramid_down<6>
    constexpr double kSmallestShare = 0.7;
    const double window = double(DetectorPool::prototype().get_scanner().get_detection_window_width());
    int level = 0;
    while (window * std::pow(kLevelStep, level) < kSmallestShare * side)
        ++level;
    return level;
}

double bestScore(const std::vector<FoundFace>& faces)
{
    double best = -std::numeric_limits<double>::infinity();
    for (const FoundFace& face : faces)
        best = std::max(best, face.score);
    return best;
}

// An upright scan scoring below this finds a face only weakly, as with a head rolled by 30° or
// more; turned copies are then scanned as well.
constexpr double kStrongFaceConfidence = 0.5;
// The turns tried for a weak or missing face (the frontal detector itself covers about ±15°),
// and the finer ones added when the most careful analysis is asked for.
constexpr double kQuickTurns[] = {20, -20, 40, -40};
constexpr double kThoroughTurns[] = {10, -10, 20, -20, 30, -30, 40, -40};

// `turn` asks for the turned copies whatever the upright scan found.
std::vector<FoundFace> findFaces(const QImage& rgb, bool thorough, bool turn)
{
    const int longSide = std::max(rgb.width(), rgb.height());
    std::vector<FoundFace> found;
    // A daily selfie's face is large: a quick look at a small copy, from the second level of its
    // pyramid up (faces of about a fifth of the picture and more), finds it at a sixth of the
    // cost. Only when that shows no clear face is the copy of the nominal size scanned.
    const int coarse = reductionFactor(longSide, DlibFaceLandmarkDetector::kQuickDetectionLongSide);
    const int factor = reductionFactor(longSide, DlibFaceLandmarkDetector::kDetectionLongSide);
    if (coarse > factor && !thorough)
        found = scanTurned(reducedGray(rgb, coarse), 0, coarse, 1);
    GrayImage scanned;
    double scale = factor;
    if (bestScore(found) < kClearFaceConfidence) {
        scanned = reducedGray(rgb, factor);
        found = scanTurned(scanned, 0, scale);
        // The detector's smallest face is about 80 pixels; a small image gets one enlarged look
        // so that a face filling a quarter of a thumbnail is still found.
        if (found.empty() && std::max(scanned.rows, scanned.columns) <= DlibFaceLandmarkDetector::kDetectionLongSide / 2) {
            scanned = enlargedGray(scanned);
            scale /= 2.0;
            found = scanTurned(scanned, 0, scale);
        }
    }
    // A rolled head: the best of the turned copies, when it beats the upright scan. A selfie's
    // face is large, so the quick copy serves, except for the most careful analysis.
    if (thorough || turn || bestScore(found) < kStrongFaceConfidence) {
        const bool quick = !thorough && coarse > factor;
        const GrayImage turnable = quick || scanned.pixels.empty() ? reducedGray(rgb, quick ? coarse : factor) : scanned;
        const double turnedScale = quick || scanned.pixels.empty() ? (quick ? coarse : factor) : scale;
        const auto turns = thorough ? std::span<const double>(kThoroughTurns) : std::span<const double>(kQuickTurns);
        // The most careful analysis knows from its upright scan how large its clear faces are:
        // its turned copies look for faces of the smallest of those sizes and larger.
        int firstLevel = 0;
        if (thorough) {
            double smallestClearFace = std::numeric_limits<double>::infinity();
            for (const FoundFace& face : found) {
                if (face.score >= kClearFaceConfidence)
                    smallestClearFace = std::min(smallestClearFace, std::max(face.box.width(), face.box.height()) / turnedScale);
            }
            if (std::isfinite(smallestClearFace))
                firstLevel = firstLevelFor(smallestClearFace);
        }
        // The most careful analysis runs alone, before any frame can be placed: its turns are
        // scanned on every core (each scan holds a pyramid of tens of megabytes, so no more at
        // once). A quick one runs beside other frames' analyses, one turn after the other.
        std::vector<std::vector<FoundFace>> turned(turns.size());
        std::atomic<std::size_t> nextTurn = 0;
        std::mutex failureMutex;
        std::exception_ptr failure;
        const auto scanTurns = [&] {
            try {
                for (std::size_t k; (k = nextTurn++) < turns.size();)
                    turned[k] = scanTurned(turnable, turns[k] * M_PI / 180.0, turnedScale, firstLevel);
            } catch (...) {
                const std::lock_guard lock(failureMutex);
                if (!failure)
                    failure = std::current_exception();
                nextTurn = turns.size();
            }
        };
        {
            const int helpers = thorough ? QThread::idealThreadCount() - 1 : 0;
            WorkerPool scanners(helpers, QStringLiteral("Dayloom face scans"));
            for (int h = 0; h < helpers; ++h)
                runInBackground(scanners, TaskPriority::UserInitiated, scanTurns);
            scanTurns();
            // Leaving the scope waits for the helpers still scanning; those not yet started find
            // every turn taken and are dropped.
        }
        if (failure)
            std::rethrow_exception(failure);
        for (std::vector<FoundFace>& faces : turned) {
            if (bestScore(faces) > bestScore(found))
                found = std::move(faces);
        }
    }
    // Largest first, so a selfie's own face beats a face in the background; clear faces before
    // doubtful ones.
    std::stable_sort(found.begin(), found.end(), [](const FoundFace& a, const FoundFace& b) {
        const bool aClear = a.score >= kClearFaceConfidence, bClear = b.score >= kClearFaceConfidence;
        if (aClear != bClear)
            return aClear;
        return a.box.width() * a.box.height() > b.box.width() * b.box.height();
    });
    return found;
}

// A box in continuous coordinates as dlib's inclusive index rectangle, relative to `origin`.
dlib::rectangle indexRect(const QRectF& box, QPointF origin = {})
{
    const QRectF r = box.translated(-origin);
    return dlib::rectangle(std::lround(r.left()), std::lround(r.top()), std::lround(r.right()) - 1,
                           std::lround(r.bottom()) - 1);
}

// Longest side, in pixels, of the levelled face region handed to the landmark model (the face
// box then spans 240 pixels). The model works on a normalised face anyway; more pixels than this
// only cost time (at 640 the copy took as long as the model), and a region always brought to this
// size makes the answer the same whatever size the photo was loaded at.
constexpr double kLevelledRegionMaxSide = 360.0;
// The region around the face box that is levelled: large enough that the box, turned by any
// angle, stays inside it.
constexpr double kLevelledRegionFactor = 1.5;

// The face box that the detector would draw around a face whose landmarks are known: centred
// half-way from the eyes' midpoint to the mouth's centre, its side about 1.08 × (eye distance +
// eyes-to-mouth distance), as the frontal detector's boxes are on average. Boxes made this way
// do not carry the detector's jitter (±10 % in size between scan scales) into the landmarks.
constexpr double kBoxCentreTowardsMouth = 0.5;
constexpr double kBoxSidePerFaceSpan = 1.08;

// Where a face is to be analysed: centre in the crop's index coordinates, side, eye-line angle.
struct FaceRegion {
    QPointF centre;
    QSizeF box;
    double angle = 0;
};

// The 68 landmarks of the face in `region`, on a chip levelled by the region's angle and brought
// to the nominal size; in the crop's index coordinates.
std::vector<QPointF> landmarksInRegion(const GrayImage& gray, const FaceRegion& region, const ShapePredictor& predictor)
{
    const double side = std::max(region.box.width(), region.box.height()) * kLevelledRegionFactor;
    const double chipScale = kLevelledRegionMaxSide / side;
    const long chipSide = std::max(1L, std::lround(side * chipScale));
    const dlib::drectangle area(region.centre.x() - side / 2, region.centre.y() - side / 2,
                                region.centre.x() + side / 2, region.centre.y() + side / 2);
    const dlib::chip_details details(area, dlib::chip_dims(chipSide, chipSide), region.angle);
    const SampledChip<GrayImage> chip(gray, details);

    const dlib::point_transform_affine toChip = dlib::get_mapping_to_chip(details);
    const dlib::point_transform_affine fromChip = dlib::inv(toChip);
    const dlib::dpoint chipCentre = toChip(dlib::dpoint(region.centre.x(), region.centre.y()));
    const QRectF chipBox(chipCentre.x() + 0.5 - region.box.width() * chipScale / 2,
                         chipCentre.y() + 0.5 - region.box.height() * chipScale / 2, region.box.width() * chipScale,
                         region.box.height() * chipScale);
    const dlib::full_object_detection shape = predictor(chip.pixels(), indexRect(chipBox));
    std::vector<QPointF> points;
    points.reserve(shape.num_parts());
    for (unsigned long i = 0; i < shape.num_parts(); ++i) {
        const dlib::dpoint p = fromChip(dlib::dpoint(shape.part(i)));
        points.emplace_back(p.x(), p.y());
    }
    return points;
}

QPointF meanOf(const std::vector<QPointF>& points, int firstPoint, int count)
{
    QPointF sum;
    for (int i = 0; i < count; ++i)
        sum += points[size_t(firstPoint - 1 + i)];
    return sum / count;
}

QPointF leftEyeOf(const std::vector<QPointF>& points) { return meanOf(points, kLeftEyeFirstPoint, kEyePointCount); }
QPointF rightEyeOf(const std::vector<QPointF>& points) { return meanOf(points, kRightEyeFirstPoint, kEyePointCount); }
QPointF mouthOf(const std::vector<QPointF>& points) { return meanOf(points, 49, 20); }

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// The levelled region that the landmarks themselves imply (see kBoxSidePerFaceSpan).
FaceRegion regionFromLandmarks(const std::vector<QPointF>& points)
{
    const QPointF left = leftEyeOf(points), right = rightEyeOf(points), mouth = mouthOf(points);
    const QPointF eyes = (left + right) / 2;
    const double side = kBoxSidePerFaceSpan * (distance(left, right) + distance(eyes, mouth));
    const QPointF line = left - right;  // the subject's right eye is on the image's left
    return FaceRegion{eyes + (mouth - eyes) * kBoxCentreTowardsMouth, QSizeF(side, side), std::atan2(line.y(), line.x())};
}

// Plausibility of a face's eyes. The eye centres must lie inside the detector's box (turned by
// its roll), their distance must be what the box implies (a frontal face's eye distance is about
// 0.45 of the detector's box side), and two successive landmark passes must agree on them.
constexpr double kMinEyeDistancePerBoxSide = 0.25;
constexpr double kMaxEyeDistancePerBoxSide = 0.75;
constexpr double kMaxPassDisagreement = 0.05;  // of the eye distance

bool plausibleEyes(const FoundFace& found, const std::vector<QPointF>& previous, const std::vector<QPointF>& last,
                   QPointF origin)
{
    const QPointF left = leftEyeOf(last), right = rightEyeOf(last);
    const double eyeDistance = distance(left, right);
    const double boxSide = std::max(found.box.width(), found.box.height());
    if (!(eyeDistance > 0) || eyeDistance < kMinEyeDistancePerBoxSide * boxSide ||
        eyeDistance > kMaxEyeDistancePerBoxSide * boxSide)
        return false;
    // Into the box's own frame: centred, turned back by its roll.
    // `origin` carries the crop's index coordinates into the image's continuous ones.
    const QTransform intoBox = QTransform::fromTranslate(origin.x() - found.box.center().x(),
                                                         origin.y() - found.box.center().y()) *
                               QTransform().rotateRadians(-found.roll);
    for (const QPointF eye : {left, right}) {
        const QPointF p = intoBox.map(eye);
        if (std::abs(p.x()) > found.box.width() / 2 || std::abs(p.y()) > found.box.height() / 2)
            return false;
    }
    return distance(leftEyeOf(previous), left) <= kMaxPassDisagreement * eyeDistance &&
           distance(rightEyeOf(previous), right) <= kMaxPassDisagreement * eyeDistance;
}

FaceLandmarks landmarksFor(const QImage& rgb, const FoundFace& found, const ShapePredictor& predictor)
{
    const QRectF& box = found.box;
    // Only the face's surroundings are needed at full resolution: the levelled regions below,
    // turned by any angle, stay inside a square of √2 times their side (with room for a region
    // re-centred on the landmarks).
    const double side = std::max(box.width(), box.height()) * kLevelledRegionFactor * 1.25;
    const double reach = side * M_SQRT1_2 + 2;
    const QRect area = QRect(QPoint(int(std::floor(box.center().x() - reach)), int(std::floor(box.center().y() - reach))),
                             QPoint(int(std::ceil(box.center().x() + reach)), int(std::ceil(box.center().y() + reach))))
                           .intersected(rgb.rect());
    if (area.isEmpty())
        return FaceLandmarks{box, {}};
    const GrayImage gray = grayCrop(rgb, area);
    const QPointF origin = area.topLeft();

    // First pass on the detector's box, upright as the scan saw the face; then two passes on the
    // face levelled by its eye line, each on the region the previous landmarks imply, so the
    // answer no longer depends on where the detector happened to put its box.
    const QPointF centre = box.center() - origin - QPointF(0.5, 0.5);  // index coordinates of the crop
    const std::vector<QPointF> first = landmarksInRegion(gray, FaceRegion{centre, box.size(), found.roll}, predictor);
    const std::vector<QPointF> second = landmarksInRegion(gray, regionFromLandmarks(first), predictor);
    const std::vector<QPointF> third = landmarksInRegion(gray, regionFromLandmarks(second), predictor);

    FaceLandmarks face;
    face.boundingBox = box;
    // Eyes that fail the plausibility checks are no eyes: the face is reported without landmarks.
    if (!plausibleEyes(found, second, third, origin + QPointF(0.5, 0.5)))
        return face;
    face.points.reserve(third.size());
    for (const QPointF& p : third)
        face.points.emplace_back(p.x() + 0.5 + origin.x(), p.y() + 0.5 + origin.y());
    return face;
}

}  // namespace

DlibFaceLandmarkDetector::DlibFaceLandmarkDetector(QString modelPath) : modelPath_(std::move(modelPath)) {}

QString DlibFaceLandmarkDetector::defaultModelPath()
{
    return QStringLiteral("/usr/share/dlib/shape_predictor_68_face_landmarks.dat");
}

const DlibFaceLandmarkDetector& DlibFaceLandmarkDetector::shared()
{
    static const DlibFaceLandmarkDetector detector;
    return detector;
}

void DlibFaceLandmarkDetector::preload() const
{
    // Both models are made ready side by side.
    WorkerPool unpacking(1, QStringLiteral("Dayloom face detector"));
    runInBackground(unpacking, TaskPriority::UserInitiated, [] { DetectorPool::prototype(); });
    QString ignored;
    loadShapePredictor(modelPath_, &ignored);
    unpacking.waitForDone();
}

FaceAnalysisResult DlibFaceLandmarkDetector::analyze(const QImage& image) const
{
    return analyze(image, false);
}

FaceAnalysisResult DlibFaceLandmarkDetector::analyzeThoroughly(const QImage& image) const
{
    return analyze(image, true);
}

FaceAnalysisResult DlibFaceLandmarkDetector::analyze(const QImage& image, bool thorough) const
{
    if (image.isNull())
        return FaceAnalysisFailure{QStringLiteral("Empty image")};
    try {
        const QImage rgb = as32BitImage(image);
        if (rgb.isNull())
            return FaceAnalysisFailure{QStringLiteral("Image could not be converted for face analysis")};
        // The scan comes first: while a preload still reads the model, it need not wait.
        const std::vector<FoundFace> upright = findFaces(rgb, thorough, false);
        QString error;
        const std::shared_ptr<const ShapePredictor> predictor = loadShapePredictor(modelPath_, &error);
        if (!predictor)
            return FaceAnalysisFailure{error};
        const auto landmarksOf = [&](const std::vector<FoundFace>& found) {
            std::vector<FaceLandmarks> faces;
            for (const FoundFace& face : found)
                faces.push_back(landmarksFor(rgb, face, *predictor));
            return faces;
        };
        std::vector<FaceLandmarks> faces = landmarksOf(upright);
        // A face found upright whose eyes fail the checks may be a rolled head seen poorly: the
        // turned copies get their chance.
        if (!thorough && !faces.empty() && faces.front().points.empty())
            faces = landmarksOf(findFaces(rgb, thorough, true));
        return faces;
    } catch (const std::exception& e) {
        return FaceAnalysisFailure{QStringLiteral("Face analysis failed: %1").arg(QString::fromUtf8(e.what()))};
    }
}

}  // namespace dayloom
