/*
 * Turns a landmark analysis into eye positions. facesOf checks the image, runs the quick or
 * thorough analysis it is handed, and gives every reported face its box plus, when both eye
 * outlines are present, their centres. eyesOfFace then picks one face by index and maps a missing
 * face or missing eyes to the matching error. The detectEyeLocations forms chain the two on face
 * 0, and analysis failures pass through with their own description.
 */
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
    // Reached only for a value outside the enumerators, since the switch returns for each of the
    // three.
    return {};
}

namespace {

// Centroid of the whole eye outline (not a pupil point): summed and divided in double precision,
// then narrowed to single precision as the landmark points themselves are.
std::optional<QPointF> regionCentre(const FaceLandmarks& face, int firstPoint)
{
    // Landmark numbers are one-based, so the outline starting at point 1 begins at index 0; a face
    // whose point list is too short for the whole outline, such as an empty one, yields no centre.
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

// Every face of the analysis' answer with the eyes of those whose landmarks hold both outlines.
FaceDetectionResult facesOf(const QImage& image, const std::function<FaceAnalysisResult()>& analyze)
{
    // Checked before the analysis runs, so an unusable image never reaches the landmark detector
    // and always reports imageConversionFailed.
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return EyeDetectionFailure(EyeDetectionError::imageConversionFailed);
    const QSizeF size(image.width(), image.height());

    // The analysis comes in as a callable so the quick and thorough entry points share this single
    // path.
    const FaceAnalysisResult result = analyze();
    if (const auto* failure = std::get_if<FaceAnalysisFailure>(&result))
        return EyeDetectionFailure::analysisFailure(failure->description);
    std::vector<DetectedFace> faces;
    for (const FaceLandmarks& face : std::get<std::vector<FaceLandmarks>>(result)) {
        // A face keeps its place in the list even without eyes, so face indices stay those of the
        // analysis.
        DetectedFace detected{face.boundingBox, std::nullopt};
        const std::optional<QPointF> left = regionCentre(face, kLeftEyeFirstPoint);
        const std::optional<QPointF> right = regionCentre(face, kRightEyeFirstPoint);
        // The analysis already reports top-left pixel coordinates, the convention of EyeLocations.
        if (left && right)
            detected.eyes = EyeLocations{*left, *right, size};
        faces.push_back(detected);
    }
    return faces;
}

}  // namespace

FaceDetectionResult detectAllFaces(const QImage& image)
{
    return detectAllFaces(image, DlibFaceLandmarkDetector::shared());
}

FaceDetectionResult detectAllFaces(const QImage& image, const FaceLandmarkDetector& analysis)
{
    return facesOf(image, [&] { return analysis.analyze(image); });
}

FaceDetectionResult detectAllFacesThoroughly(const QImage& image, const FaceLandmarkDetector& analysis)
{
    return facesOf(image, [&] { return analysis.analyzeThoroughly(image); });
}

EyeDetectionResult eyesOfFace(const FaceDetectionResult& faces, int index)
{
    if (const auto* failure = std::get_if<EyeDetectionFailure>(&faces))
        return *failure;
    const auto& found = std::get<std::vector<DetectedFace>>(faces);
    // A negative index, one past the end, or any index into an empty list all count as
    // noFaceDetected.
    if (index < 0 || index >= int(found.size()))
        return EyeDetectionFailure(EyeDetectionError::noFaceDetected);
    if (!found[size_t(index)].eyes)
        return EyeDetectionFailure(EyeDetectionError::missingEyeLandmarks);
    return *found[size_t(index)].eyes;
}

EyeDetectionResult detectEyeLocations(const QImage& image)
{
    return detectEyeLocations(image, DlibFaceLandmarkDetector::shared());
}

EyeDetectionResult detectEyeLocations(const QImage& image, const FaceLandmarkDetector& analysis)
{
    // eyesOfFace's default index 0 takes the first face, the one the analysis puts first.
    return eyesOfFace(detectAllFaces(image, analysis));
}

EyeDetectionResult detectEyeLocationsThoroughly(const QImage& image, const FaceLandmarkDetector& analysis)
{
    return eyesOfFace(detectAllFacesThoroughly(image, analysis));
}

}  // namespace dayloom
