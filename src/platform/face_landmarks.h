#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <variant>
#include <vector>

namespace dayloom {

// One face as the landmark analysis reports it, in continuous pixel coordinates of the analysed
// image: origin at the top-left corner of the top-left pixel, so the centre of pixel (i, j) is
// (i + 0.5, j + 0.5). The points follow the 68-point iBUG layout; index = 1-based number − 1.
// A face whose landmarks could not be placed has fewer points (none at all).
struct FaceLandmarks {
    QRectF boundingBox;
    std::vector<QPointF> points;
};

// What the analysis gives back: the faces, largest first (clear detections before doubtful
// ones), or the analysis' own failure
// (for example a missing model file).
struct FaceAnalysisFailure {
    QString description;
};
using FaceAnalysisResult = std::variant<std::vector<FaceLandmarks>, FaceAnalysisFailure>;

// Finds faces and places their landmarks. Implementations are safe to call from several threads
// at once.
class FaceLandmarkDetector {
public:
    virtual ~FaceLandmarkDetector() = default;
    virtual FaceAnalysisResult analyze(const QImage& image) const = 0;
};

// dlib's HOG frontal face detector (run on a reduced copy) and its 68-point shape predictor (run
// on the full image, twice: the second time on the face levelled by the first pass's eye line,
// because the model drifts on tilted faces). The model file is read once per process, on first
// use; until it can be read every analysis fails with a description naming the path.
class DlibFaceLandmarkDetector : public FaceLandmarkDetector {
public:
    explicit DlibFaceLandmarkDetector(QString modelPath = defaultModelPath());
    FaceAnalysisResult analyze(const QImage& image) const override;

    // Nominal long side of the copy that the face detector scans (reduced by whole pixel blocks,
    // so the actual side is within about a third of it).
    static constexpr int kDetectionLongSide = 800;
    // Nominal long side of the quick first look, which finds faces of about a sixth of the
    // picture's long side and more.
    static constexpr int kQuickDetectionLongSide = 480;
    static QString defaultModelPath();

    // The detector that the application shares; any thread.
    static const DlibFaceLandmarkDetector& shared();

private:
    QString modelPath_;
};

// The 1-based landmark numbers of each eye's outline, as DESIGN names them: the subject's own
// left eye is 43–48, the right eye 37–42.
inline constexpr int kLeftEyeFirstPoint = 43;
inline constexpr int kRightEyeFirstPoint = 37;
inline constexpr int kEyePointCount = 6;

}  // namespace dayloom
