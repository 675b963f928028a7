#include "export/export_sheet_model.h"
#include "export/eye_review.h"
#include "sheet_fixture.h"
#include "support/await.h"

#include <QFile>
#include <QSemaphore>

#include <atomic>

using namespace dayloom;
using namespace dayloom::test;

namespace {

// A diary of two photos on two days: a plain gradient (no face) and the astronaut's portrait.
class ExportSheetReviewTest : public SheetTest {
protected:
    ExportSheetReviewTest()
    {
        QFile face(testDataPath(QStringLiteral("astronaut.jpg")));
        EXPECT_TRUE(face.open(QIODevice::ReadOnly));
        writeBytes(QDir(store->photosDirectory()).filePath(QStringLiteral("face.jpg")), face.readAll());
        writeBytes(QDir(store->photosDirectory()).filePath(QStringLiteral("plain.jpg")), gradientJpeg(320, 240));
        noFace = Photo{QUuid::createUuid(), 1000, QStringLiteral("plain.jpg")};
        withFace = Photo{QUuid::createUuid(), 2000, QStringLiteral("face.jpg")};
        store->setPhotos({withFace, noFace});
    }

    // Waits until `review` has looked at every photo it was given.
    static void waitForReview(EyeReview& review)
    {
        QSignalSpy changed(&review, &EyeReview::changed);
        while (review.isAnalysing())
            ASSERT_TRUE(changed.wait(60000));
    }

    // The store shows a change at once; waits until the file holds it too, so that it does not
    // come back from the file over the next change.
    void adjust(const PhotoAdjustment& adjustment)
    {
        const std::optional<QString> error = awaitResult<QString>([&](QObject* receiver, std::function<void(QString)> done) {
            store->setAdjustment(adjustment, receiver, [done](const QString& e) { done(e); });
        });
        EXPECT_EQ(error, QString());
    }

    Photo noFace, withFace;
};

}  // namespace

TEST_F(ExportSheetReviewTest, ThePhotoWithoutEyesNeedsALookUntilItIsFixed)
{
    PhotoAdjustment placed{noFace.id, QPointF(200, 100), QPointF(100, 100)};
    PhotoAdjustment leftOut{noFace.id};
    leftOut.excluded = true;
    for (const auto& [what, fix] : {std::pair{"eyes placed by hand", placed}, std::pair{"left out", leftOut}}) {
        SCOPED_TRACE(what);
        adjust(PhotoAdjustment{noFace.id});  // as it was
        model.setAlignEyes(true);
        ExportSheetModel sheet(model, *store);
        EXPECT_TRUE(sheet.reviewVisible());
        EXPECT_TRUE(sheet.reviewAnalysing());
        EXPECT_FALSE(sheet.reviewEnabled());
        QSignalSpy changed(&sheet, &ExportSheetModel::changed);
        while (sheet.reviewAnalysing())
            ASSERT_TRUE(changed.wait(60000));

        EXPECT_EQ(sheet.reviewText(), QStringLiteral("1 photo needs a look"));
        ASSERT_EQ(sheet.photosToReview().size(), 1u);
        EXPECT_EQ(sheet.photosToReview().front().id, noFace.id);
        EXPECT_TRUE(sheet.reviewEnabled());
        QSignalSpy requested(&sheet, &ExportSheetModel::reviewRequested);
        sheet.review();
        ASSERT_EQ(requested.size(), 1);
        EXPECT_EQ(requested.front().front().value<PhotoList>().size(), 1u);

        // Left out, the first photo is no longer the reference: the next one is looked at as such.
        adjust(fix);
        EXPECT_TRUE(sheet.photosToReview().empty());
        while (sheet.reviewAnalysing())
            ASSERT_TRUE(changed.wait(60000));
        EXPECT_TRUE(sheet.photosToReview().empty());
        EXPECT_FALSE(sheet.reviewVisible());

        // Without alignment there is nothing to review. Back as it was, the first photo is the
        // reference again and the other one is looked at as a frame, in the background.
        adjust(PhotoAdjustment{noFace.id});
        while (sheet.reviewAnalysing())
            ASSERT_TRUE(changed.wait(60000));
        EXPECT_EQ(sheet.reviewText(), QStringLiteral("1 photo needs a look"));
        sheet.setAlignEyes(false);
        EXPECT_FALSE(sheet.reviewVisible());
        EXPECT_TRUE(sheet.photosToReview().empty());
    }
}

TEST_F(ExportSheetReviewTest, EachPhotoIsAnalysedOnceAndAgainOnlyForAnotherFace)
{
    auto runs = std::make_shared<std::atomic<int>>(0);
    EyeAnalysisCache cache([runs](const QImage& image, const EyeChoice& choice) {
        ++*runs;
        return choice.faceIndex == 0 ? frameEyes(image, choice)
                                     : EyeDetectionResult(EyeDetectionFailure(EyeDetectionError::noFaceDetected));
    });
    // The first is the montage's reference, analysed as the export analyses it each time; the
    // analysis of the others is kept.
    PhotoList photos{noFace, withFace};
    {
        EyeReview review(*store, cache);
        review.analyse(photos);
        waitForReview(review);
        EXPECT_EQ(review.photosNeedingLook().size(), 1u);
    }
    EXPECT_EQ(runs->load(), 1);
    EyeReview again(*store, cache);
    again.analyse(photos);
    waitForReview(again);
    EXPECT_EQ(runs->load(), 1) << "the second review finds the face photo kept";
    ASSERT_EQ(again.photosNeedingLook().size(), 1u);

    // Another face for the face photo: looked at again, and it has no eyes there.
    PhotoAdjustment secondFace{withFace.id};
    secondFace.faceIndex = 1;
    adjust(secondFace);
    waitForReview(again);
    EXPECT_EQ(runs->load(), 2);
    EXPECT_EQ(again.photosNeedingLook().size(), 2u);
    EXPECT_EQ(again.photosNeedingLook().front().id, noFace.id) << "in the order given";
}

TEST_F(ExportSheetReviewTest, APhotoThatDoesNotDecodeIsNotTheEyesFault)
{
    // The export leaves such a photo out and says so afterwards; the review does not count it.
    writeBytes(QDir(store->photosDirectory()).filePath(QStringLiteral("broken.jpg")), QByteArray("not a picture"));
    const Photo broken{QUuid::createUuid(), 1500, QStringLiteral("broken.jpg")};
    auto runs = std::make_shared<std::atomic<int>>(0);
    EyeAnalysisCache cache([runs](const QImage& image, const EyeChoice& choice) {
        ++*runs;
        return frameEyes(image, choice);
    });
    EyeReview review(*store, cache);
    review.analyse({withFace, broken, noFace});
    waitForReview(review);
    ASSERT_EQ(review.photosNeedingLook().size(), 1u);
    EXPECT_EQ(review.photosNeedingLook().front().id, noFace.id);
    EXPECT_EQ(cache.size(), 1u) << "a photo that did not decode is not kept";
}

TEST_F(ExportSheetReviewTest, AReviewGivenUpAnalysesNoMorePhotos)
{
    writeBytes(QDir(store->photosDirectory()).filePath(QStringLiteral("plain2.jpg")), gradientJpeg(240, 320));
    const Photo another{QUuid::createUuid(), 3000, QStringLiteral("plain2.jpg")};
    auto runs = std::make_shared<std::atomic<int>>(0);
    auto started = std::make_shared<QSemaphore>();
    auto go = std::make_shared<QSemaphore>();
    EyeAnalysisCache cache([=](const QImage& image, const EyeChoice& choice) {
        if (++*runs == 1) {
            started->release();
            go->acquire();
        }
        return frameEyes(image, choice);
    });
    {
        EyeReview review(*store, cache);
        review.analyse({withFace, noFace, another});
        started->acquire();  // the worker is in the first frame's analysis
        review.clear();
        EXPECT_FALSE(review.isAnalysing());
        EXPECT_TRUE(review.photosNeedingLook().empty());
        go->release();
    }  // waits for the photo in analysis only
    EXPECT_EQ(runs->load(), 1);
}
