/*
 * Checks that EyeAnalysisCache runs an eye analysis once per file identity and face, then hands
 * the kept result back, carried onto whatever image size it is asked at. Each test builds a cache
 * around a CountingAnalysis and writes small gradient JPEGs into the fixture's home folder. It
 * then reads the shared run counter to see whether the analysis ran. Further cases show which
 * results are never kept, that the least recently used entry is dropped first once the capacity is
 * reached, and that rewriting a file gives it a new identity.
 */
#include "export/eye_analysis_cache.h"
#include "export_fixture.h"
#include "support/test_images.h"

#include <QFile>

#include <atomic>

using namespace dayloom;
using namespace dayloom::test;

namespace {

// An analysis that counts its runs and, unless eyes were placed, finds eyes at fixed fractions
// of any image; face 1 has none, and asking for face 2 fails as an analysis without its model
// does.
struct CountingAnalysis {
    // Held by shared pointer so that every copy of the analysis handed to the cache bumps the one
    // counter the test reads afterwards.
    std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);

    EyeAnalysisCache::Analysis operator()() const
    {
        return [runs = runs](const QImage& image, const EyeChoice& choice) -> EyeDetectionResult {
            ++*runs;
            // The run is counted before this check, so an undecoded photo still shows up as a run.
            if (image.isNull())
                return EyeDetectionFailure(EyeDetectionError::imageConversionFailed);
            // Placed eyes are checked before the face index, and the placed-by-hand case expects
            // them back in the image's pixels.
            if (const auto placed = placedEyesOn(image, choice))
                return *placed;
            if (choice.faceIndex == 1)
                return EyeDetectionFailure(EyeDetectionError::missingEyeLandmarks);
            if (choice.faceIndex == 2)
                return EyeDetectionFailure::analysisFailure(QStringLiteral("Eye detection model not found at /nowhere"));
            const QSizeF size(image.size());
            // Eyes sit at fixed fractions, so a 200 × 150 image gives left (150, 60) and right
            // (50, 60), the points the resizing test expects.
            return EyeLocations{QPointF(0.75 * size.width(), 0.4 * size.height()),
                                QPointF(0.25 * size.width(), 0.4 * size.height()), size};
        };
    }
};

class EyeAnalysisCacheTest : public ExportTest {
protected:
    QString writePhoto(const QString& name, int width = 80, int height = 60)
    {
        const QString path = home.filePath(name);
        writeBytes(path, gradientJpeg(width, height));
        return path;
    }
    CountingAnalysis counting;
};

}  // namespace

TEST_F(EyeAnalysisCacheTest, ASecondAnalysisOfTheSameFileAndFaceIsKeptNotRun)
{
    EyeAnalysisCache cache(counting());
    const QString path = writePhoto(QStringLiteral("a.jpg"));
    const QImage image(path);
    const auto file = FileIdentity::of(path);
    ASSERT_TRUE(file);

    const EyeDetectionResult first = cache.eyes(file, {}, image);
    const EyeDetectionResult second = cache.eyes(file, {}, image);
    EXPECT_EQ(counting.runs->load(), 1);
    ASSERT_TRUE(std::holds_alternative<EyeLocations>(second));
    EXPECT_EQ(std::get<EyeLocations>(second).leftEye, std::get<EyeLocations>(first).leftEye);

    // Another face is another analysis, and a failure is kept as a failure.
    EyeChoice other;
    other.faceIndex = 1;
    EXPECT_FALSE(hasTrustworthyEyes(cache.eyes(file, other, image)));
    EXPECT_FALSE(hasTrustworthyEyes(cache.eyes(file, other, image)));
    // Face 1's missing-landmarks failure was run once and then kept, taking the count from 1 to 2
    // and the cache to two entries.
    EXPECT_EQ(counting.runs->load(), 2);
    EXPECT_EQ(cache.size(), 2u);
}

TEST_F(EyeAnalysisCacheTest, KeptEyesAreCarriedOntoTheSizeTheyAreAskedAt)
{
    EyeAnalysisCache cache(counting());
    const QString path = writePhoto(QStringLiteral("a.jpg"), 400, 300);
    const auto file = FileIdentity::of(path);
    bool decoded = false;
    // The decode lambda is only needed when nothing is kept; here the cache is still empty, so it
    // must be called.
    const EyeDetectionResult kept = cache.normalisedEyes(file, {}, [&] {
        decoded = true;
        return QImage(path);
    });
    EXPECT_TRUE(decoded);
    const auto& fractions = std::get<EyeLocations>(kept);
    // Kept eyes are stored as fractions of a 1 × 1 image: 300 px of a 400 px width becomes 0.75.
    EXPECT_EQ(fractions.imageSize, QSizeF(1, 1));
    EXPECT_DOUBLE_EQ(fractions.leftEye.x(), 0.75);

    // The export decodes the photo at another size: the same eyes, in its pixels, no new run.
    const EyeDetectionResult onSmaller = cache.eyes(file, {}, QImage(path).scaled(200, 150));
    const auto& eyes = std::get<EyeLocations>(onSmaller);
    EXPECT_EQ(eyes.imageSize, QSizeF(200, 150));
    EXPECT_EQ(eyes.leftEye, QPointF(150, 60));
    EXPECT_EQ(eyes.rightEye, QPointF(50, 60));
    EXPECT_EQ(counting.runs->load(), 1);
    decoded = false;
    // The second request for the same key is served from what was kept, so this decode lambda must
    // stay uncalled.
    cache.normalisedEyes(file, {}, [&] {
        decoded = true;
        return QImage();
    });
    EXPECT_FALSE(decoded) << "a kept analysis needs no decoded photo";
}

TEST_F(EyeAnalysisCacheTest, WhatIsNotKept)
{
    EyeAnalysisCache cache(counting(), 2);
    const QString path = writePhoto(QStringLiteral("a.jpg"));
    const QImage image(path);
    const auto file = FileIdentity::of(path);

    struct Case {
        const char* what;
        std::function<void()> twice;
        int runs;
    };
    EyeChoice placed;
    // Placed in the pixels of the 80 × 60 photo written above, so carrying them onto that image
    // leaves them unchanged.
    placed.placedEyes = EyeLocations{QPointF(60, 20), QPointF(20, 20), QSizeF(80, 60)};
    const Case cases[] = {
        {"a photo without a file identity",
         [&] {
             cache.eyes(std::nullopt, {}, image);
             cache.eyes(std::nullopt, {}, image);
         },
         2},
        {"eyes placed by hand, carried onto the image",
         [&] {
             const auto eyes = std::get<EyeLocations>(cache.eyes(file, placed, image));
             EXPECT_EQ(eyes.leftEye, QPointF(60, 20));
             cache.eyes(file, placed, image);
         },
         2},
        {"a photo that did not decode",
         [&] {
             cache.eyes(file, {}, QImage());
             cache.eyes(file, {}, QImage());
         },
         2},
        {"a failure of the analysis itself, which installing the model mends",
         [&] {
             EyeChoice withoutModel;
             withoutModel.faceIndex = 2;
             const EyeDetectionResult failed = cache.eyes(file, withoutModel, image);
             ASSERT_TRUE(std::holds_alternative<EyeDetectionFailure>(failed));
             // A falsy error() marks a failure of the analysis itself rather than of the photo or
             // face, and such a failure is run again the next time.
             EXPECT_FALSE(std::get<EyeDetectionFailure>(failed).error());
             cache.eyes(file, withoutModel, image);
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counter is reset for each case, and the cache must still be empty afterwards, so no
        // case's result leaks into the next.
        counting.runs->store(0);
        c.twice();
        EXPECT_EQ(counting.runs->load(), c.runs);
        EXPECT_EQ(cache.size(), 0u);
    }
}

TEST_F(EyeAnalysisCacheTest, AChangedFileIsAnotherFileAndTheOldestEntriesGoFirst)
{
    // With capacity 2, after a, b, a the least recently used entry is b, so adding c evicts b.
    EyeAnalysisCache cache(counting(), 2);
    const QString a = writePhoto(QStringLiteral("a.jpg"));
    const QString b = writePhoto(QStringLiteral("b.jpg"));
    const QString c = writePhoto(QStringLiteral("c.jpg"));
    const QImage image(a);
    cache.eyes(FileIdentity::of(a), {}, image);
    cache.eyes(FileIdentity::of(b), {}, image);
    cache.eyes(FileIdentity::of(a), {}, image);  // a is used again: b is now the oldest
    cache.eyes(FileIdentity::of(c), {}, image);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_TRUE(cache.find(*FileIdentity::of(a), {}));
    EXPECT_FALSE(cache.find(*FileIdentity::of(b), {}));

    // The same path written again (other bytes, other time) is not the file analysed.
    const auto before = FileIdentity::of(a);
    writeBytes(a, gradientJpeg(90, 60));
    QFile file(a);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Moving the modification time 5 s ahead makes the time differ however quickly the rewrite
    // followed the first write.
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    file.close();
    const auto after = FileIdentity::of(a);
    ASSERT_TRUE(after);
    EXPECT_NE(*before, *after);
    // Entries stay keyed on the old identity, so the rewritten file finds nothing.
    EXPECT_FALSE(cache.find(*after, {}));
    EXPECT_FALSE(FileIdentity::of(home.filePath(QStringLiteral("missing.jpg"))));
    EXPECT_FALSE(FileIdentity::of(home.path()));
}
