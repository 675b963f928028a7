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
    // The most careful analysis, for an image whose answer decides many others (the reference
    // photo of a montage): slower, never less right. By default the same as analyze().
    virtual FaceAnalysisResult analyzeThoroughly(const QImage& image) const { return analyze(image); }
};

// dlib's HOG frontal face detector (run on a reduced copy; when it finds no face or only a weak
// one, also on copies turned by ±20° and ±40°, since it covers little head roll) and its
// 68-point shape predictor (run on the full image three times: upright as the scan saw the face,
// then twice on the face levelled by its eye line and framed by the previous landmarks, because
// the model drifts on tilted faces and follows the detector's box). Eyes that fail plausibility
// checks (inside the box, a distance that fits the box, the last two passes agreeing) are not
// reported: such a face comes without landmarks. The thorough analysis always scans turned
// copies, in steps of 10° to ±40°, and never takes the quick first look. The model file is read
// once per process, on first use; until it can be read, and is found intact, every analysis
// fails with a description naming the path.
class DlibFaceLandmarkDetector : public FaceLandmarkDetector {
public:
    explicit DlibFaceLandmarkDetector(QString modelPath = defaultModelPath());
    FaceAnalysisResult analyze(const QImage& image) const override;
    FaceAnalysisResult analyzeThoroughly(const QImage& image) const override;
    // Reads the model and unpacks the face detector now unless that is done, so that a caller who
    // knows analyses will follow can have it overlap other work; a failure shows at the first
    // analysis. Any thread; an analysis meanwhile waits for this instead of starting its own.
    void preload() const;

    // Nominal long side of the copy that the face detector scans (reduced by whole pixel blocks,
    // so the actual side is within about a third of it).
    static constexpr int kDetectionLongSide = 800;
    // Nominal long side of the quick first look, which finds faces of about a fifth of the
    // picture's long side and more.
    static constexpr int kQuickDetectionLongSide = 480;
    static QString defaultModelPath();

    // The detector that the application shares; any thread.
    static const DlibFaceLandmarkDetector& shared();

private:
    FaceAnalysisResult analyze(const QImage& image, bool thorough) const;
    QString modelPath_;
};

// The 1-based landmark numbers of each eye's outline in the 68-point model: the subject's own
// left eye is 43–48, the right eye 37–42.
inline constexpr int kLeftEyeFirstPoint = 43;
inline constexpr int kRightEyeFirstPoint = 37;
inline constexpr int kEyePointCount = 6;

}  // namespace dayloom
