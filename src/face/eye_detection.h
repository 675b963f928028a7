#pragma once

#include <QHashFunctions>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

namespace dayloom {

class FaceLandmarkDetector;

// The two eye centres of one face, in pixels of the analysed bitmap: origin at its top-left
// corner, x to the right, y downwards. Left and right are the subject's own, as the landmark
// analysis labels them; they are never reordered.
struct EyeLocations {
    QPointF leftEye;
    QPointF rightEye;
    QSizeF imageSize;  // pixel width and height of the analysed bitmap
};

enum class EyeDetectionError { noFaceDetected, missingEyeLandmarks, imageConversionFailed };

// The user-visible text of each error.
QString errorDescription(EyeDetectionError error);

inline size_t qHash(EyeDetectionError error, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(error), seed);
}

// Why detection failed: one of the errors above, or the analysis' own failure (such as a missing
// model), whose description is passed on unchanged.
class EyeDetectionFailure {
public:
    explicit EyeDetectionFailure(EyeDetectionError error) : error_(error) {}
    static EyeDetectionFailure analysisFailure(QString description)
    {
        EyeDetectionFailure failure;
        failure.analysisDescription_ = std::move(description);
        return failure;
    }

    // None for a failure of the analysis itself.
    std::optional<EyeDetectionError> error() const { return error_; }
    QString message() const { return error_ ? errorDescription(*error_) : analysisDescription_; }

    friend bool operator==(const EyeDetectionFailure&, const EyeDetectionFailure&) = default;

private:
    EyeDetectionFailure() = default;
    std::optional<EyeDetectionError> error_;
    QString analysisDescription_;
};

using EyeDetectionResult = std::variant<EyeLocations, EyeDetectionFailure>;

// One face of an image as the analysis reports it: its box in the image's pixels (same
// convention as EyeLocations) and its eyes, none when its eye landmarks could not be placed.
struct DetectedFace {
    QRectF box;
    std::optional<EyeLocations> eyes;
};

// Every face of an image, in the order of the analysis (largest first: index 0 is the face the
// single-face operations below take, and a face's index is how a photo's chosen face is kept),
// or why the image could not be analysed (imageConversionFailed or the analysis' own failure;
// never noFaceDetected or missingEyeLandmarks, which belong to one face).
using FaceDetectionResult = std::variant<std::vector<DetectedFace>, EyeDetectionFailure>;

// Same threads and cost as detectEyeLocations below, which is the first face of these.
FaceDetectionResult detectAllFaces(const QImage& image);
FaceDetectionResult detectAllFaces(const QImage& image, const FaceLandmarkDetector& analysis);
FaceDetectionResult detectAllFacesThoroughly(const QImage& image, const FaceLandmarkDetector& analysis);

// The eyes of face `index` of `faces`: a failure passed on, noFaceDetected when there is no such
// face, missingEyeLandmarks when that face has no eyes. Pure.
EyeDetectionResult eyesOfFace(const FaceDetectionResult& faces, int index = 0);

// Finds the eyes of the first face the analysis reports (the largest). Synchronous, touches no
// shared state, safe on any thread at once; it takes a noticeable time, so callers run it off the
// main thread. The second form takes the analysis to use (tests drive it with a fake).
EyeDetectionResult detectEyeLocations(const QImage& image);
EyeDetectionResult detectEyeLocations(const QImage& image, const FaceLandmarkDetector& analysis);
// The same with the analysis' most careful (and slowest) effort, for a photo whose eyes decide
// those of many others, such as the first photo of an aligned montage.
EyeDetectionResult detectEyeLocationsThoroughly(const QImage& image, const FaceLandmarkDetector& analysis);

}  // namespace dayloom
