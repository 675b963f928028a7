#include "face/eye_detection.h"

#include "face/face_landmarks.h"

#include <functional>

namespace dayloom {

QString errorDescription(EyeDetectionError error)
{
    switch (error) {
    case EyeDetectionError::noFaceDetected:
        return QStringLiteral("No face detected in image");
    case EyeDetectionError::missingEyeLandmarks:
        return QStringLiteral("Could not detect eye landmarks");
    case EyeDetectionError::imageConversionFailed:
        return QStringLiteral("Failed to process image");
    }
    return {};
}

namespace {

// Centroid of the whole eye outline (not a pupil point): summed and divided in double precision,
// then narrowed to single precision as the landmark points themselves are.
std::optional<QPointF> regionCentre(const FaceLandmarks& face, int firstPoint)
{
    const int first = firstPoint - 1;
    if (first < 0 || first + kEyePointCount > int(face.points.size()))
        return std::nullopt;
    double x = 0, y = 0;
    for (int i = first; i < first + kEyePointCount; ++i) {
        x += face.points[i].x();
        y += face.points[i].y();
    }
    return QPointF(float(x / kEyePointCount), float(y / kEyePointCount));
}

}  // namespace

namespace {
// Steps 1 to 10 of the detection on the answer of `analyze`.
EyeDetectionResult eyesOf(const QImage& image, const std::function<FaceAnalysisResult()>& analyze);
}  // namespace

EyeDetectionResult detectEyeLocations(const QImage& image)
{
    return detectEyeLocations(image, DlibFaceLandmarkDetector::shared());
}

EyeDetectionResult detectEyeLocations(const QImage& image, const FaceLandmarkDetector& analysis)
{
    return eyesOf(image, [&] { return analysis.analyze(image); });
}

EyeDetectionResult detectEyeLocationsThoroughly(const QImage& image, const FaceLandmarkDetector& analysis)
{
    return eyesOf(image, [&] { return analysis.analyzeThoroughly(image); });
}

namespace {

EyeDetectionResult eyesOf(const QImage& image, const std::function<FaceAnalysisResult()>& analyze)
{
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return EyeDetectionFailure(EyeDetectionError::imageConversionFailed);
    const double width = image.width();
    const double height = image.height();

    const FaceAnalysisResult result = analyze();
    if (const auto* failure = std::get_if<FaceAnalysisFailure>(&result))
        return EyeDetectionFailure::analysisFailure(failure->description);
    const auto& faces = std::get<std::vector<FaceLandmarks>>(result);
    if (faces.empty())
        return EyeDetectionFailure(EyeDetectionError::noFaceDetected);

    const FaceLandmarks& face = faces.front();
    const std::optional<QPointF> left = regionCentre(face, kLeftEyeFirstPoint);
    if (!left)
        return EyeDetectionFailure(EyeDetectionError::missingEyeLandmarks);
    const std::optional<QPointF> right = regionCentre(face, kRightEyeFirstPoint);
    if (!right)
        return EyeDetectionFailure(EyeDetectionError::missingEyeLandmarks);

    // The analysis already reports top-left pixel coordinates, the convention of EyeLocations.
    return EyeLocations{*left, *right, QSizeF(width, height)};
}

}  // namespace

}  // namespace dayloom
