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

// A read-only dlib view over the rows of a Grayscale8 QImage, so neither the detector nor the
// shape predictor needs a copy of the pixels.
struct GrayView {
    const unsigned char* data = nullptr;
    long rows = 0;
    long columns = 0;
    long stride = 0;
};

long num_rows(const GrayView& image) { return image.rows; }
long num_columns(const GrayView& image) { return image.columns; }
const void* image_data(const GrayView& image) { return image.data; }
long width_step(const GrayView& image) { return image.stride; }

GrayView viewOf(const QImage& gray)
{
    return GrayView{gray.constBits(), gray.height(), gray.width(), long(gray.bytesPerLine())};
}

}  // namespace

namespace dlib {
template <>
struct image_traits<GrayView> {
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

std::vector<dlib::rect_detection> scanForFaces(const GrayView& image)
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

// Face boxes in continuous coordinates of the full image, largest first.
std::vector<QRectF> findFaces(const QImage& gray)
{
    const int longSide = std::max(gray.width(), gray.height());
    double factor = 1.0;  // full-image pixels per pixel of the scanned copy
    QImage scanned = gray;
    if (longSide > DlibFaceLandmarkDetector::kDetectionLongSide) {
        factor = double(longSide) / DlibFaceLandmarkDetector::kDetectionLongSide;
        const QSize reduced(std::max(1, int(std::lround(gray.width() / factor))),
                            std::max(1, int(std::lround(gray.height() / factor))));
        scanned = gray.scaled(reduced, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                      .convertToFormat(QImage::Format_Grayscale8);
        factor = double(gray.width()) / scanned.width();
    }
    std::vector<dlib::rect_detection> found = scanForFaces(viewOf(scanned));
    // The detector's smallest face is about 80 pixels; a small image gets one enlarged look so
    // that a face filling a quarter of a thumbnail is still found.
    if (found.empty() && std::max(scanned.width(), scanned.height()) <= DlibFaceLandmarkDetector::kDetectionLongSide / 2) {
        QImage enlarged = scanned.scaled(scanned.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_Grayscale8);
        found = scanForFaces(viewOf(enlarged));
        factor /= 2.0;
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
        candidates.push_back({QRectF(r.left() * factor, r.top() * factor, (r.right() + 1 - r.left()) * factor,
                                     (r.bottom() + 1 - r.top()) * factor),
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

dlib::rectangle indexRect(const QRectF& box)
{
    return dlib::rectangle(std::lround(box.left()), std::lround(box.top()), std::lround(box.right()) - 1,
                           std::lround(box.bottom()) - 1);
}

QPointF eyeCentre(const dlib::full_object_detection& shape, int firstPoint)
{
    double x = 0, y = 0;
    for (int i = 0; i < kEyePointCount; ++i) {
        const dlib::point p = shape.part(firstPoint - 1 + i);
        x += p.x();
        y += p.y();
    }
    return QPointF(x / kEyePointCount, y / kEyePointCount);
}

// Longest side, in pixels, of the levelled face region handed to the second pass. The model
// works on a normalised face anyway; more pixels than this only cost time.
constexpr double kLevelledRegionMaxSide = 640.0;
// The region around the face box that is levelled: large enough that the box, turned by any
// angle, stays inside it.
constexpr double kLevelledRegionFactor = 1.5;

FaceLandmarks landmarksFor(const GrayView& image, const QRectF& box, const ShapePredictor& predictor)
{
    const dlib::full_object_detection first = predictor(image, indexRect(box));

    const QPointF rightEye = eyeCentre(first, kRightEyeFirstPoint);
    const QPointF leftEye = eyeCentre(first, kLeftEyeFirstPoint);
    // Angle of the eye line, from the subject's right eye (image left) to the left eye.
    const double angle = std::atan2(leftEye.y() - rightEye.y(), leftEye.x() - rightEye.x());

    // Second pass on the levelled face: a chip of the region around the box, turned by the eye
    // angle so the eye line is horizontal, with the box at its centre.
    const double side = std::max(box.width(), box.height()) * kLevelledRegionFactor;
    const double chipScale = std::min(1.0, kLevelledRegionMaxSide / side);
    const long chipSide = std::max(1L, std::lround(side * chipScale));
    const QPointF centre = box.center() - QPointF(0.5, 0.5);  // index coordinates
    const dlib::drectangle region(centre.x() - side / 2, centre.y() - side / 2, centre.x() + side / 2,
                                  centre.y() + side / 2);
    const dlib::chip_details details(region, dlib::chip_dims(chipSide, chipSide), angle);
    dlib::array2d<unsigned char> chip;
    dlib::extract_image_chip(image, details, chip);

    const dlib::point_transform_affine toChip = dlib::get_mapping_to_chip(details);
    const dlib::point_transform_affine fromChip = dlib::inv(toChip);
    const dlib::dpoint chipCentre = toChip(dlib::dpoint(centre.x(), centre.y()));
    const double halfW = box.width() * chipScale / 2, halfH = box.height() * chipScale / 2;
    const dlib::rectangle chipBox(std::lround(chipCentre.x() - halfW), std::lround(chipCentre.y() - halfH),
                                  std::lround(chipCentre.x() + halfW) - 1, std::lround(chipCentre.y() + halfH) - 1);
    const dlib::full_object_detection levelled = predictor(chip, chipBox);

    FaceLandmarks face;
    face.boundingBox = box;
    face.points.reserve(levelled.num_parts());
    for (unsigned long i = 0; i < levelled.num_parts(); ++i) {
        const dlib::dpoint p = fromChip(dlib::dpoint(levelled.part(i)));
        face.points.emplace_back(p.x() + 0.5, p.y() + 0.5);
    }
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

FaceAnalysisResult DlibFaceLandmarkDetector::analyze(const QImage& image) const
{
    if (image.isNull())
        return FaceAnalysisFailure{QStringLiteral("Empty image")};
    QString error;
    const std::shared_ptr<const ShapePredictor> predictor = loadShapePredictor(modelPath_, &error);
    if (!predictor)
        return FaceAnalysisFailure{error};
    try {
        const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
        std::vector<FaceLandmarks> faces;
        for (const QRectF& box : findFaces(gray))
            faces.push_back(landmarksFor(viewOf(gray), box, *predictor));
        return faces;
    } catch (const std::exception& e) {
        return FaceAnalysisFailure{QStringLiteral("Face analysis failed: %1").arg(QString::fromUtf8(e.what()))};
    }
}

}  // namespace dayloom
