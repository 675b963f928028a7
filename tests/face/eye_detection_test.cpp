/*
 * Tests eye and face detection in two layers. The first uses ScriptedAnalysis, a landmark detector
 * that returns a fixed answer. It checks how detectEyeLocations, detectAllFaces and eyesOfFace
 * turn an analysis into eye centres, failures and per-face results, and in which order their
 * checks run. The second runs the dlib detector on the astronaut test picture and on copies of it
 * that are turned, scaled, shrunk or pasted twice. It measures eye errors as fractions of the
 * distance between the eyes and records the figures as test properties. expectLocations and
 * expectFailure unwrap a result, adding a test failure when it holds the other alternative.
 */
#include "face/eye_detection.h"
#include "support/face_jitter.h"
#include "face/face_landmarks.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QPainter>
#include <QtConcurrent>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>

namespace dayloom {
namespace {

using test::testDataPath;

// A landmark analysis that answers what the test scripted and counts its calls.
class ScriptedAnalysis : public FaceLandmarkDetector {
public:
    explicit ScriptedAnalysis(FaceAnalysisResult answer) : answer_(std::move(answer)) {}
    FaceAnalysisResult analyze(const QImage&) const override
    {
        // calls is atomic and mutable because analyze is const and may run on several threads at
        // once. Tests read it to tell whether, and how often, the analysis was asked.
        ++calls;
        return answer_;
    }
    mutable std::atomic<int> calls = 0;

private:
    FaceAnalysisResult answer_;
};

// A face whose 68 points all sit at `filler`, except the two eye outlines, which are spread
// around the given centres so that their mean is exactly that centre.
FaceLandmarks faceWithEyes(QPointF left, QPointF right, QPointF filler = {5, 5})
{
    FaceLandmarks face;
    face.boundingBox = QRectF(0, 0, 100, 100);
    // All 68 points start at filler, so only the two eye outlines carry positions that matter to
    // the checks.
    face.points.assign(68, filler);
    // The six offsets cancel out: their x values sum to -6 - 3 + 3 + 6 + 3 - 3 = 0 and their y
    // values to 0 - 2 - 2 + 0 + 2 + 2 = 0. So the mean of each outline is exactly the centre
    // given.
    const QPointF offsets[6] = {{-6, 0}, {-3, -2}, {3, -2}, {6, 0}, {3, 2}, {-3, 2}};
    for (int i = 0; i < 6; ++i) {
        // The first-point constants count from one, hence the - 1 to index the vector.
        face.points[size_t(kLeftEyeFirstPoint - 1 + i)] = left + offsets[i];
        face.points[size_t(kRightEyeFirstPoint - 1 + i)] = right + offsets[i];
    }
    return face;
}

// Returns the eye locations, or records a non-fatal failure with the detector's message and
// returns default locations so the test can carry on.
EyeLocations expectLocations(const EyeDetectionResult& result)
{
    if (const auto* failure = std::get_if<EyeDetectionFailure>(&result)) {
        ADD_FAILURE() << "detection failed: " << failure->message().toStdString();
        return {};
    }
    return std::get<EyeLocations>(result);
}

// On an unexpected success it records a failure and returns one with imageConversionFailed, so
// callers still have a value to compare.
EyeDetectionFailure expectFailure(const EyeDetectionResult& result)
{
    if (!std::holds_alternative<EyeDetectionFailure>(result)) {
        ADD_FAILURE() << "detection unexpectedly succeeded";
        return EyeDetectionFailure(EyeDetectionError::imageConversionFailed);
    }
    return std::get<EyeDetectionFailure>(result);
}

// EXPECT is used rather than ASSERT because ASSERT cannot be used in a function that returns a
// value. A missing file gives a null image and a recorded failure.
QImage astronaut()
{
    QImage image(testDataPath(QStringLiteral("astronaut.jpg")));
    EXPECT_FALSE(image.isNull());
    return image;
}

TEST(EyeDetectionErrorTest, DescriptionsAreTheUserVisibleTexts)
{
    const struct {
        EyeDetectionError error;
        const char* text;
    } cases[] = {
        {EyeDetectionError::noFaceDetected, "No face detected in image"},
        {EyeDetectionError::missingEyeLandmarks, "Could not detect eye landmarks"},
        {EyeDetectionError::imageConversionFailed, "Failed to process image"},
    };
    // Each error must give the same text through errorDescription and through a failure built from
    // it, whose error() returns that error.
    for (const auto& c : cases) {
        EXPECT_EQ(errorDescription(c.error), QString::fromUtf8(c.text));
        const EyeDetectionFailure failure(c.error);
        EXPECT_EQ(failure.error(), c.error);
        EXPECT_EQ(failure.message(), QString::fromUtf8(c.text));
    }
    // The errors must hash apart so that they can serve as distinct hash keys.
    EXPECT_NE(qHash(EyeDetectionError::noFaceDetected), qHash(EyeDetectionError::missingEyeLandmarks));
}

TEST(EyeDetectionTest, EyeCentresAreTheMeansOfTheOutlinesOfTheFirstFace)
{
    // The second face is larger and comes later: only the order of the analysis counts here.
    ScriptedAnalysis analysis(std::vector<FaceLandmarks>{
        faceWithEyes({300, 300}, {200, 310}),
        faceWithEyes({800, 600}, {600, 600}),
    });
    const QImage image(1000, 800, QImage::Format_RGB32);
    // The expected centres are exactly those given to faceWithEyes for the first face. The left
    // eye is the one at the larger x here.
    const EyeLocations eyes = expectLocations(detectEyeLocations(image, analysis));
    EXPECT_DOUBLE_EQ(eyes.leftEye.x(), 300);
    EXPECT_DOUBLE_EQ(eyes.leftEye.y(), 300);
    EXPECT_DOUBLE_EQ(eyes.rightEye.x(), 200);
    EXPECT_DOUBLE_EQ(eyes.rightEye.y(), 310);
    EXPECT_EQ(eyes.imageSize, QSizeF(1000, 800));
}

TEST(EyeDetectionTest, ImageSizeIsThePixelSizeWhateverTheDevicePixelRatio)
{
    ScriptedAnalysis analysis(std::vector<FaceLandmarks>{faceWithEyes({30, 20}, {10, 20})});
    QImage image(640, 480, QImage::Format_RGB32);
    // A device pixel ratio of 2 would make the logical size 320x240. imageSize must stay at
    // 640x480, the pixel size in which landmark coordinates are given.
    image.setDevicePixelRatio(2.0);
    EXPECT_EQ(expectLocations(detectEyeLocations(image, analysis)).imageSize, QSizeF(640, 480));
}

TEST(EyeDetectionTest, FailuresComeInTheOrderOfTheChecks)
{
    FaceLandmarks noLandmarks;
    noLandmarks.boundingBox = QRectF(0, 0, 10, 10);
    FaceLandmarks onlyRightEye = faceWithEyes({30, 20}, {10, 20});
    // Cutting the points off just before the left eye's first point leaves a face whose left
    // outline cannot be read.
    onlyRightEye.points.resize(size_t(kLeftEyeFirstPoint - 1));  // ends before the left eye's points

    // The second case puts a good face after one without landmarks. It shows that only the first
    // face is examined: a later good face does not rescue it.
    const struct {
        const char* name;
        FaceAnalysisResult answer;
        EyeDetectionError expected;
    } cases[] = {
        {"no faces", std::vector<FaceLandmarks>{}, EyeDetectionError::noFaceDetected},
        {"face without landmarks", std::vector<FaceLandmarks>{noLandmarks, faceWithEyes({1, 1}, {2, 2})},
         EyeDetectionError::missingEyeLandmarks},
        {"left eye missing", std::vector<FaceLandmarks>{onlyRightEye}, EyeDetectionError::missingEyeLandmarks},
    };
    const QImage image(64, 64, QImage::Format_RGB32);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedAnalysis analysis(c.answer);
        EXPECT_EQ(expectFailure(detectEyeLocations(image, analysis)).error(), c.expected);
    }

    // No bitmap beats everything: the analysis is not even asked.
    ScriptedAnalysis analysis(std::vector<FaceLandmarks>{faceWithEyes({1, 1}, {2, 2})});
    // A null image is refused before the analysis runs, which calls being 0 below confirms.
    const EyeDetectionFailure failure = expectFailure(detectEyeLocations(QImage(), analysis));
    EXPECT_EQ(failure.error(), EyeDetectionError::imageConversionFailed);
    EXPECT_EQ(failure.message(), QStringLiteral("Failed to process image"));
    EXPECT_EQ(analysis.calls, 0);
}

TEST(EyeDetectionTest, AnalysisFailuresArePassedOnUnchanged)
{
    ScriptedAnalysis analysis(FaceAnalysisFailure{QStringLiteral("the analysis broke")});
    // error() is optional: a failure passed on from the analysis carries no EyeDetectionError,
    // only the analysis's own text.
    const EyeDetectionFailure failure = expectFailure(detectEyeLocations(QImage(8, 8, QImage::Format_RGB32), analysis));
    EXPECT_FALSE(failure.error().has_value());
    EXPECT_EQ(failure.message(), QStringLiteral("the analysis broke"));
}

TEST(FaceDetectionTest, EveryFaceComesInTheAnalysisOrderWithItsBoxAndEyes)
{
    FaceLandmarks noLandmarks;
    noLandmarks.boundingBox = QRectF(500, 40, 80, 90);
    FaceLandmarks first = faceWithEyes({300, 300}, {200, 310});
    first.boundingBox = QRectF(150, 200, 220, 240);
    ScriptedAnalysis analysis(std::vector<FaceLandmarks>{first, noLandmarks, faceWithEyes({800, 600}, {600, 600})});
    const QImage image(1000, 800, QImage::Format_RGB32);

    // Three faces, the middle one without landmarks, must all come back in the analysis order.
    const FaceDetectionResult result = detectAllFaces(image, analysis);
    ASSERT_TRUE(std::holds_alternative<std::vector<DetectedFace>>(result));
    const auto& faces = std::get<std::vector<DetectedFace>>(result);
    ASSERT_EQ(faces.size(), 3u);
    EXPECT_EQ(faces[0].box, first.boundingBox);
    ASSERT_TRUE(faces[0].eyes);
    EXPECT_EQ(faces[0].eyes->leftEye, QPointF(300, 300));
    EXPECT_EQ(faces[0].eyes->rightEye, QPointF(200, 310));
    EXPECT_EQ(faces[0].eyes->imageSize, QSizeF(1000, 800));
    EXPECT_EQ(faces[1].box, noLandmarks.boundingBox);
    // A face without landmarks is kept with its box; only its eyes are empty.
    EXPECT_FALSE(faces[1].eyes);
    ASSERT_TRUE(faces[2].eyes);
    EXPECT_EQ(faces[2].eyes->leftEye, QPointF(800, 600));

    // The eyes of one face, by its index; the first is what the single-face detection answers.
    EXPECT_EQ(expectLocations(eyesOfFace(result, 2)).rightEye, QPointF(600, 600));
    // Index 1 is the face without landmarks. Index 3 is one past the last and -1 is before the
    // first, and both count as no face.
    EXPECT_EQ(expectFailure(eyesOfFace(result, 1)).error(), EyeDetectionError::missingEyeLandmarks);
    EXPECT_EQ(expectFailure(eyesOfFace(result, 3)).error(), EyeDetectionError::noFaceDetected);
    EXPECT_EQ(expectFailure(eyesOfFace(result, -1)).error(), EyeDetectionError::noFaceDetected);
    // calls being 2 shows that detectAllFaces and detectEyeLocations each asked the analysis once,
    // while eyesOfFace only reads the stored result.
    EXPECT_EQ(expectLocations(detectEyeLocations(image, analysis)).leftEye, faces[0].eyes->leftEye);
    EXPECT_EQ(analysis.calls, 2);

    // Failures of the image or the analysis concern every face.
    ScriptedAnalysis broken(FaceAnalysisFailure{QStringLiteral("the analysis broke")});
    const FaceDetectionResult failed = detectAllFaces(image, broken);
    ASSERT_TRUE(std::holds_alternative<EyeDetectionFailure>(failed));
    EXPECT_EQ(std::get<EyeDetectionFailure>(failed).message(), QStringLiteral("the analysis broke"));
    // eyesOfFace on a failed result passes that failure's message through unchanged.
    EXPECT_EQ(expectFailure(eyesOfFace(failed)).message(), QStringLiteral("the analysis broke"));
    EXPECT_EQ(std::get<EyeDetectionFailure>(detectAllFaces(QImage(), analysis)).error(),
              EyeDetectionError::imageConversionFailed);
    ScriptedAnalysis nobody(std::vector<FaceLandmarks>{});
    // No faces gives an empty list here, not the noFaceDetected failure that detectEyeLocations
    // reports.
    EXPECT_TRUE(std::get<std::vector<DetectedFace>>(detectAllFaces(image, nobody)).empty());
}

TEST(DlibEyeDetectionTest, MissingModelIsAClearErrorNamingThePath)
{
    test::TempHome home;
    const QString path = home.filePath(QStringLiteral("no-such-model.dat"));
    // The detector is built over a path where no file exists. The failure surfaces at detection
    // time as a message naming that path, with no EyeDetectionError.
    const DlibFaceLandmarkDetector detector(path);
    const EyeDetectionFailure failure = expectFailure(detectEyeLocations(astronaut(), detector));
    EXPECT_FALSE(failure.error().has_value());
    EXPECT_EQ(failure.message(), QStringLiteral("Eye detection model not found at ") + path);
}

TEST(DlibEyeDetectionTest, ImagesWithoutFacesReportNoFace)
{
    for (const QSize size : {QSize(320, 240), QSize(1600, 900)}) {
        // A small and a large picture without faces must both report noFaceDetected, not a model
        // or conversion error.
        const EyeDetectionFailure failure = expectFailure(detectEyeLocations(test::gradientImage(size.width(), size.height())));
        EXPECT_EQ(failure.error(), EyeDetectionError::noFaceDetected) << size.width();
        EXPECT_EQ(failure.message(), QStringLiteral("No face detected in image"));
    }
}

// The montage is only as still as its eye points: on copies of one face turned by up to 12° and
// scaled by up to 15%, the detected eyes must follow the known transform closely. Half the
// copies are larger than the detector's scan size, so the reduced-copy path is measured too.
TEST(DlibEyeDetectionTest, EyesFollowKnownJitterPrecisely)
{
    const QImage source = astronaut();
    // Every copy's expected eye positions are derived from this reference detection on the
    // untouched picture.
    const EyeLocations reference = expectLocations(detectEyeLocations(source));
    // The subject's left eye is on the image's right.
    EXPECT_GT(reference.leftEye.x(), reference.rightEye.x());
    EXPECT_NEAR(reference.leftEye.y(), 104, 12);
    EXPECT_NEAR(reference.rightEye.x(), 204, 12);

    const QImage enlarged = source.scaled(source.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    std::vector<double> errors;
    int failures = 0;
    for (const bool large : {false, true}) {
        const QImage& face = large ? enlarged : source;
        const double sourceScale = large ? 3.0 : 1.0;
        for (const test::Jitter& jitter : test::randomJitters(12, face.size(), 12, 0.15, 0.05, large ? 11u : 5u)) {
            const test::JitteredImage copy = test::makeJitteredImage(face, jitter);
            const EyeDetectionResult result = detectEyeLocations(copy.image);
            if (!std::holds_alternative<EyeLocations>(result)) {
                ++failures;
                continue;
            }
            const EyeLocations eyes = std::get<EyeLocations>(result);
            // The true eyes are the reference eyes scaled to the face used, by 3 for the enlarged
            // copy, and mapped through the copy's own transform.
            const QPointF trueLeft = copy.transform.map(reference.leftEye * sourceScale);
            const QPointF trueRight = copy.transform.map(reference.rightEye * sourceScale);
            const double eyeDistance = std::hypot(trueLeft.x() - trueRight.x(), trueLeft.y() - trueRight.y());
            // Each error is divided by the true distance between the eyes, so errors compare
            // across copies of any size: a 4-pixel miss with eyes 200 pixels apart is 0.02.
            errors.push_back(std::hypot(eyes.leftEye.x() - trueLeft.x(), eyes.leftEye.y() - trueLeft.y()) / eyeDistance);
            errors.push_back(std::hypot(eyes.rightEye.x() - trueRight.x(), eyes.rightEye.y() - trueRight.y()) / eyeDistance);
            EXPECT_EQ(eyes.imageSize, QSizeF(copy.image.size()));
        }
    }
    // A copy where detection fails adds no errors, so failures are counted separately and must be
    // zero.
    EXPECT_EQ(failures, 0);
    ASSERT_FALSE(errors.empty());
    std::sort(errors.begin(), errors.end());
    // The median is element n / 2 of the sorted errors and p95 is element ceil(0.95 n) - 1. Each
    // copy adds two errors, so 48 errors give index 24 and index ceil(45.6) - 1 = 45.
    const double median = errors[errors.size() / 2];
    const double p95 = errors[size_t(std::ceil(errors.size() * 0.95)) - 1];
    RecordProperty("median_error_percent", QString::number(median * 100, 'f', 2).toStdString());
    RecordProperty("p95_error_percent", QString::number(p95 * 100, 'f', 2).toStdString());
    EXPECT_LT(median, 0.02);
    EXPECT_LT(p95, 0.05);
}

// A head rolled by up to 45°, at the sizes a montage loads it: the eyes are found, where they
// truly are, and the same whatever the size (within 1 % of the eye distance).
TEST(DlibEyeDetectionTest, RolledHeadsGiveTheSameEyesAtEverySize)
{
    const QImage source = astronaut();
    const EyeLocations upright = expectLocations(detectEyeLocations(source));
    const QImage large = source.scaled(source.size() * 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const double sourceIod = std::hypot(upright.leftEye.x() - upright.rightEye.x(), upright.leftEye.y() - upright.rightEye.y());
    double worstAgreement = 0, worstTruth = 0;
    for (const double degrees : {-45.0, -32.0, -20.0, 0.0, 12.0, 25.0, 38.0, 45.0}) {
        test::Jitter jitter;
        jitter.degrees = degrees;
        // A canvas of the large copy's size with only degrees set gives a pure roll;
        // rolled.transform maps points of large into the rolled image.
        jitter.canvasSize = large.size();
        const test::JitteredImage rolled = test::makeJitteredImage(large, jitter);
        const QPointF trueLeft = rolled.transform.map(upright.leftEye * 4.0);
        const QPointF trueRight = rolled.transform.map(upright.rightEye * 4.0);
        std::optional<EyeLocations> first;
        for (const int longSide : {2048, 1920, 1080, 720}) {
            SCOPED_TRACE(QStringLiteral("%1° at %2").arg(degrees).arg(longSide).toStdString());
            // The rolled image is scaled so its width becomes longSide, and the eyes found are
            // divided by this scale to bring them back into the rolled image's coordinates.
            const double scale = double(longSide) / rolled.image.width();
            const QImage loaded = rolled.image.scaled(longSide, longSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            const EyeDetectionResult result = detectEyeLocations(loaded);
            ASSERT_TRUE(std::holds_alternative<EyeLocations>(result))
                << std::get<EyeDetectionFailure>(result).message().toStdString();
            EyeLocations eyes = std::get<EyeLocations>(result);
            eyes.leftEye /= scale;
            eyes.rightEye /= scale;
            // A roll does not change the distance between the eyes, so the fourfold upright
            // distance measures every size and angle.
            const double iod = sourceIod * 4;
            worstTruth = std::max({worstTruth, std::hypot(eyes.leftEye.x() - trueLeft.x(), eyes.leftEye.y() - trueLeft.y()) / iod,
                                   std::hypot(eyes.rightEye.x() - trueRight.x(), eyes.rightEye.y() - trueRight.y()) / iod});
            // The first size's eyes, at 2048, are what every smaller size must agree with.
            if (!first) {
                first = eyes;
                continue;
            }
            // Agreement compares each size with the first one, while worstTruth compares every
            // size with the known positions.
            worstAgreement = std::max({worstAgreement,
                                       std::hypot(eyes.leftEye.x() - first->leftEye.x(), eyes.leftEye.y() - first->leftEye.y()) / iod,
                                       std::hypot(eyes.rightEye.x() - first->rightEye.x(), eyes.rightEye.y() - first->rightEye.y()) / iod});
        }
    }
    RecordProperty("worst_size_disagreement_percent", QString::number(worstAgreement * 100, 'f', 2).toStdString());
    RecordProperty("worst_error_percent", QString::number(worstTruth * 100, 'f', 2).toStdString());
    EXPECT_LT(worstAgreement, 0.01);
    EXPECT_LT(worstTruth, 0.03);
}

// The most careful analysis, the one a montage's reference gets, finds a rolled head's eyes where
// they are, its turned scans looking only for faces of about the size the upright scan saw.
TEST(DlibEyeDetectionTest, TheMostCarefulAnalysisFindsRolledHeads)
{
    const QImage source = astronaut();
    const EyeLocations upright = expectLocations(detectEyeLocations(source));
    const QImage large = source.scaled(source.size() * 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The eye distance in the fourfold copy serves as the unit for both eyes' errors.
    const double iod = 4 * std::hypot(upright.leftEye.x() - upright.rightEye.x(), upright.leftEye.y() - upright.rightEye.y());
    for (const double degrees : {-40.0, -25.0, 8.0, 25.0, 40.0}) {
        SCOPED_TRACE(degrees);
        test::Jitter jitter;
        jitter.degrees = degrees;
        jitter.canvasSize = large.size();
        const test::JitteredImage rolled = test::makeJitteredImage(large, jitter);
        // This is the shared dlib detector with the more thorough search, which must also place
        // the eyes within 3 % of the eye distance.
        const EyeLocations eyes =
            expectLocations(detectEyeLocationsThoroughly(rolled.image, DlibFaceLandmarkDetector::shared()));
        const QPointF left = rolled.transform.map(upright.leftEye * 4.0), right = rolled.transform.map(upright.rightEye * 4.0);
        EXPECT_LT(std::hypot(eyes.leftEye.x() - left.x(), eyes.leftEye.y() - left.y()) / iod, 0.03);
        EXPECT_LT(std::hypot(eyes.rightEye.x() - right.x(), eyes.rightEye.y() - right.y()) / iod, 0.03);
    }
}

// Two faces in one picture: the larger one is taken wherever it is.
TEST(DlibEyeDetectionTest, TheLargestFaceWins)
{
    const QImage source = astronaut();
    const QRect head(120, 10, 220, 220);  // the astronaut's head and some background
    const QImage headImage = source.copy(head);
    for (const bool largeOnLeft : {true, false}) {
        QImage picture(720, 420, QImage::Format_RGB32);
        picture.fill(QColor(200, 200, 200));
        // The larger copy, 330 wide, and the smaller one, 230 wide, swap sides between the two
        // runs. The larger face must win whether it is on the left or on the right.
        const QRectF large(largeOnLeft ? 10 : 380, 40, 330, 330);
        const QRectF small(largeOnLeft ? 470 : 30, 100, 230, 230);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(large, headImage);
        painter.drawImage(small, headImage);
        painter.end();
        const EyeLocations eyes = expectLocations(detectEyeLocations(picture));
        // Both eyes must fall inside the larger copy's rectangle, so neither is taken from the
        // smaller face.
        EXPECT_TRUE(large.contains(eyes.leftEye)) << largeOnLeft;
        EXPECT_TRUE(large.contains(eyes.rightEye)) << largeOnLeft;
    }
}

// The same picture pasted twice side by side: both faces, each with its box around its own eyes,
// ahead of any doubtful find, the first being the one the single-face detection takes.
TEST(DlibEyeDetectionTest, TwoFacesSideBySideAreBothReported)
{
    const QImage source = astronaut();
    QImage picture(source.width() * 2, source.height(), QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.drawImage(0, 0, source);
    painter.drawImage(source.width(), 0, source);
    painter.end();

    const FaceDetectionResult result = detectAllFaces(picture);
    ASSERT_TRUE(std::holds_alternative<std::vector<DetectedFace>>(result));
    const auto& faces = std::get<std::vector<DetectedFace>>(result);
    // Doubtful finds (parts of the suit) may follow, without eyes.
    ASSERT_GE(faces.size(), 2u);
    for (size_t i = 0; i < faces.size(); ++i) {
        const DetectedFace& face = faces[i];
        // Exactly the first two faces have eyes; any later find must have none.
        ASSERT_EQ(face.eyes.has_value(), i < 2) << i;
        if (face.eyes) {
            EXPECT_TRUE(face.box.contains(face.eyes->leftEye));
            EXPECT_TRUE(face.box.contains(face.eyes->rightEye));
        }
    }
    // The two faces' boxes must have their centres on different halves of the doubled picture.
    EXPECT_NE(faces[0].box.center().x() < source.width(), faces[1].box.center().x() < source.width());
    // The single-face detection must give the first listed face's left eye exactly.
    EXPECT_EQ(expectLocations(detectEyeLocations(picture)).leftEye, faces[0].eyes->leftEye);
}

// A face too small for the quick look (which covers faces from about a fifth of the picture up)
// is found on the copy of the nominal size, wherever in either pyramid it lies.
TEST(DlibEyeDetectionTest, FacesOfEverySizeAreFoundWhereTheyAre)
{
    const QImage source = astronaut();
    const EyeLocations upright = expectLocations(detectEyeLocations(source));
    const QRect head(120, 10, 220, 220);
    const double sourceIod = std::hypot(upright.leftEye.x() - upright.rightEye.x(), upright.leftEye.y() - upright.rightEye.y());
    // Faces that the quick look misses, sees only doubtfully, and finds.
    for (const int side : {500, 650, 1400}) {
        SCOPED_TRACE(side);
        QImage picture(2016, 1512, QImage::Format_RGB32);
        picture.fill(QColor(120, 130, 140));
        // The copy sits 40 pixels from the right edge and 50 from the top. For side 650 that puts
        // it at x = 2016 - 650 - 40 = 1326.
        const QPointF offset(2016 - side - 40, 50);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(offset, QSizeF(side, side)), source, QRectF(head));
        painter.end();
        // The head crop is 220 wide, so side 650 scales it by 650 / 220 ≈ 2.95.
        const double scale = side / double(head.width());
        const EyeLocations eyes = expectLocations(detectEyeLocations(picture));
        // The true eyes are the reference eyes made relative to the crop's corner, then scaled and
        // moved to where the crop was drawn.
        const QPointF left = (upright.leftEye - head.topLeft()) * scale + offset;
        const QPointF right = (upright.rightEye - head.topLeft()) * scale + offset;
        // The error unit grows with the copy, so each size is judged at the same 3 % of its own
        // eye distance.
        const double iod = sourceIod * scale;
        EXPECT_LT(std::hypot(eyes.leftEye.x() - left.x(), eyes.leftEye.y() - left.y()) / iod, 0.03);
        EXPECT_LT(std::hypot(eyes.rightEye.x() - right.x(), eyes.rightEye.y() - right.y()) / iod, 0.03);
    }
}

// Detection from several threads at once gives exactly what it gives one at a time.
TEST(DlibEyeDetectionTest, ConcurrentCallsAreIndependent)
{
    const QImage source = astronaut();
    QList<QImage> images;
    // Six jittered copies are detected one at a time first, giving the results the concurrent run
    // must reproduce.
    for (const test::Jitter& jitter : test::randomJitters(6, source.size(), 10, 0.1, 0.05, 3u))
        images << test::makeJitteredImage(source, jitter).image;
    QList<EyeLocations> sequential;
    for (const QImage& image : images)
        sequential << expectLocations(detectEyeLocations(image));

    // The pool has its own four threads, so several detections run at once on the shared detector.
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    const QList<EyeDetectionResult> concurrent =
        QtConcurrent::blockingMapped(&pool, images, [](const QImage& image) { return detectEyeLocations(image); });
    ASSERT_EQ(concurrent.size(), sequential.size());
    for (qsizetype i = 0; i < concurrent.size(); ++i) {
        const EyeLocations eyes = expectLocations(concurrent[i]);
        // Exact equality is required, not a tolerance: running at the same time must not change
        // any result.
        EXPECT_EQ(eyes.leftEye, sequential[i].leftEye) << i;
        EXPECT_EQ(eyes.rightEye, sequential[i].rightEye) << i;
    }
}

}  // namespace
}  // namespace dayloom
