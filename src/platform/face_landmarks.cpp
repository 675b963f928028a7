#include "platform/face_landmarks.h"

#include <QFileInfo>
#include <QHash>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/image_transforms.h>
#include <dlib/serialize.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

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

using ShapePredictor = dlib::shape_predictor;
using FaceDetector = dlib::frontal_face_detector;

// The model is about 100 MB and takes a second to read: one copy per process and path, shared by
// every thread (a shape predictor may be used from several threads at once). A failed load is
// not remembered, so installing the model later makes detection work without a restart.
std::shared_ptr<const ShapePredictor> loadShapePredictor(const QString& path, QString* error)
{
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<const ShapePredictor>> loaded;
    std::lock_guard lock(mutex);
    if (auto found = loaded.constFind(path); found != loaded.constEnd())
        return *found;
    if (!QFileInfo(path).isFile()) {
        *error = QStringLiteral("Eye detection model not found at %1").arg(path);
        return nullptr;
    }
    try {
        auto predictor = std::make_shared<ShapePredictor>();
        dlib::deserialize(path.toStdString()) >> *predictor;
        if (predictor->num_parts() != 68) {
            *error = QStringLiteral("Eye detection model at %1 is not a 68-point landmark model").arg(path);
            return nullptr;
        }
        loaded.insert(path, predictor);
        return predictor;
    } catch (const std::exception& e) {
        *error = QStringLiteral("Eye detection model could not be read at %1: %2").arg(path, QString::fromUtf8(e.what()));
        return nullptr;
    }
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
        return std::make_unique<FaceDetector>(dlib::get_frontal_face_detector());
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

std::vector<dlib::rect_detection> scanForFaces(const GrayImage& image)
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
GrayImage reducedGray(const QImage& rgb, int factor)
{
    GrayImage gray;
    gray.columns = std::max(1, rgb.width() / factor);
    gray.rows = std::max(1, rgb.height() / factor);
    const int blockW = std::min(factor, rgb.width());
    const int blockH = std::min(factor, rgb.height());
    gray.pixels.assign(size_t(gray.rows) * size_t(gray.columns), 0);
    std::vector<unsigned> sums(size_t(gray.columns));
    const unsigned count = unsigned(blockW * blockH);
    for (long row = 0; row < gray.rows; ++row) {
        std::fill(sums.begin(), sums.end(), 0u);
        for (int dy = 0; dy < blockH; ++dy) {
            const QRgb* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(int(row) * factor + dy));
            for (long column = 0; column < gray.columns; ++column) {
                const QRgb* block = line + column * factor;
                unsigned sum = 0;
                for (int dx = 0; dx < blockW; ++dx)
                    sum += unsigned(luma(block[dx]));
                sums[size_t(column)] += sum;
            }
        }
        unsigned char* out = gray.pixels.data() + row * gray.columns;
        for (long column = 0; column < gray.columns; ++column)
            out[column] = static_cast<unsigned char>((sums[size_t(column)] + count / 2) / count);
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

bool anyClearFace(const std::vector<dlib::rect_detection>& found)
{
    return std::any_of(found.begin(), found.end(), [](const dlib::rect_detection& detection) {
        return detection.detection_confidence >= kClearFaceConfidence;
    });
}

std::vector<QRectF> findFaces(const QImage& rgb)
{
    const int longSide = std::max(rgb.width(), rgb.height());
    std::vector<dlib::rect_detection> found;
    double scale = 1;  // full-image pixels per pixel of the scanned copy
    // A daily selfie's face is large: a quick look at a small copy finds it at a quarter of the
    // cost. Only when that shows no clear face is the copy of the nominal size scanned.
    const int coarse = reductionFactor(longSide, DlibFaceLandmarkDetector::kQuickDetectionLongSide);
    const int factor = reductionFactor(longSide, DlibFaceLandmarkDetector::kDetectionLongSide);
    if (coarse > factor) {
        found = scanForFaces(reducedGray(rgb, coarse));
        scale = coarse;
    }
    if (!anyClearFace(found)) {
        const GrayImage scanned = reducedGray(rgb, factor);
        found = scanForFaces(scanned);
        scale = factor;
        // The detector's smallest face is about 80 pixels; a small image gets one enlarged look
        // so that a face filling a quarter of a thumbnail is still found.
        if (found.empty() && std::max(scanned.rows, scanned.columns) <= DlibFaceLandmarkDetector::kDetectionLongSide / 2) {
            found = scanForFaces(enlargedGray(scanned));
            scale /= 2.0;
        }
    }
    struct Candidate {
        QRectF box;
        bool clear;
    };
    std::vector<Candidate> candidates;
    candidates.reserve(found.size());
    for (const dlib::rect_detection& detection : found) {
        const dlib::rectangle& r = detection.rect;
        // dlib boxes are inclusive pixel index ranges.
        candidates.push_back({QRectF(r.left() * scale, r.top() * scale, (r.right() + 1 - r.left()) * scale,
                                     (r.bottom() + 1 - r.top()) * scale),
                              detection.detection_confidence >= kClearFaceConfidence});
    }
    // Largest first, so a selfie's own face beats a face in the background.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.clear != b.clear)
            return a.clear;
        return a.box.width() * a.box.height() > b.box.width() * b.box.height();
    });
    std::vector<QRectF> boxes;
    boxes.reserve(candidates.size());
    for (const Candidate& candidate : candidates)
        boxes.push_back(candidate.box);
    return boxes;
}

// A box in continuous coordinates as dlib's inclusive index rectangle, relative to `origin`.
dlib::rectangle indexRect(const QRectF& box, QPointF origin = {})
{
    const QRectF r = box.translated(-origin);
    return dlib::rectangle(std::lround(r.left()), std::lround(r.top()), std::lround(r.right()) - 1,
                           std::lround(r.bottom()) - 1);
}

dlib::dpoint eyeCentre(const dlib::full_object_detection& shape, int firstPoint)
{
    dlib::dpoint sum(0, 0);
    for (int i = 0; i < kEyePointCount; ++i)
        sum += dlib::dpoint(shape.part(firstPoint - 1 + i));
    return sum / kEyePointCount;
}

// Longest side, in pixels, of the levelled face region handed to the second pass. The model
// works on a normalised face anyway; more pixels than this only cost time.
constexpr double kLevelledRegionMaxSide = 640.0;
// The region around the face box that is levelled: large enough that the box, turned by any
// angle, stays inside it.
constexpr double kLevelledRegionFactor = 1.5;

FaceLandmarks landmarksFor(const QImage& rgb, const QRectF& box, const ShapePredictor& predictor)
{
    // Only the face's surroundings are needed at full resolution: the levelled region below,
    // turned by any angle, stays inside a square of √2 times its side.
    const double side = std::max(box.width(), box.height()) * kLevelledRegionFactor;
    const double reach = side * M_SQRT1_2 + 2;
    const QRect area = QRect(QPoint(int(std::floor(box.center().x() - reach)), int(std::floor(box.center().y() - reach))),
                             QPoint(int(std::ceil(box.center().x() + reach)), int(std::ceil(box.center().y() + reach))))
                           .intersected(rgb.rect());
    if (area.isEmpty())
        return FaceLandmarks{box, {}};
    const GrayImage gray = grayCrop(rgb, area);
    const QPointF origin = area.topLeft();

    const dlib::full_object_detection first = predictor(gray, indexRect(box, origin));

    // Angle of the eye line, from the subject's right eye (image left) to the left eye.
    const dlib::dpoint eyeLine = eyeCentre(first, kLeftEyeFirstPoint) - eyeCentre(first, kRightEyeFirstPoint);
    const double angle = std::atan2(eyeLine.y(), eyeLine.x());

    // Second pass on the levelled face: a chip of the region around the box, turned by the eye
    // angle so the eye line is horizontal, with the box at its centre and of its size.
    const double chipScale = std::min(1.0, kLevelledRegionMaxSide / side);
    const long chipSide = std::max(1L, std::lround(side * chipScale));
    const QPointF centre = box.center() - origin - QPointF(0.5, 0.5);  // index coordinates of the crop
    const dlib::drectangle region(centre.x() - side / 2, centre.y() - side / 2, centre.x() + side / 2,
                                  centre.y() + side / 2);
    const dlib::chip_details details(region, dlib::chip_dims(chipSide, chipSide), angle);
    dlib::array2d<unsigned char> chip;
    dlib::extract_image_chip(gray, details, chip);

    const dlib::point_transform_affine toChip = dlib::get_mapping_to_chip(details);
    const dlib::point_transform_affine fromChip = dlib::inv(toChip);
    const dlib::dpoint chipCentre = toChip(dlib::dpoint(centre.x(), centre.y()));
    const QRectF chipBox(chipCentre.x() + 0.5 - box.width() * chipScale / 2,
                         chipCentre.y() + 0.5 - box.height() * chipScale / 2, box.width() * chipScale,
                         box.height() * chipScale);
    const dlib::full_object_detection levelled = predictor(chip, indexRect(chipBox));

    FaceLandmarks face;
    face.boundingBox = box;
    face.points.reserve(levelled.num_parts());
    for (unsigned long i = 0; i < levelled.num_parts(); ++i) {
        const dlib::dpoint p = fromChip(dlib::dpoint(levelled.part(i)));
        face.points.emplace_back(p.x() + 0.5 + origin.x(), p.y() + 0.5 + origin.y());
    }
    return face;
}

// The detector and the luminance helpers read 32-bit pixels.
QImage as32Bit(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image;
    default:
        return image.convertToFormat(QImage::Format_RGB32);
    }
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

FaceAnalysisResult DlibFaceLandmarkDetector::analyze(const QImage& image) const
{
    if (image.isNull())
        return FaceAnalysisFailure{QStringLiteral("Empty image")};
    QString error;
    const std::shared_ptr<const ShapePredictor> predictor = loadShapePredictor(modelPath_, &error);
    if (!predictor)
        return FaceAnalysisFailure{error};
    try {
        const QImage rgb = as32Bit(image);
        if (rgb.isNull())
            return FaceAnalysisFailure{QStringLiteral("Image could not be converted for face analysis")};
        std::vector<FaceLandmarks> faces;
        for (const QRectF& box : findFaces(rgb))
            faces.push_back(landmarksFor(rgb, box, *predictor));
        return faces;
    } catch (const std::exception& e) {
        return FaceAnalysisFailure{QStringLiteral("Face analysis failed: %1").arg(QString::fromUtf8(e.what()))};
    }
}

}  // namespace dayloom
