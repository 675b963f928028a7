/*
 * Tests the eye-marker sheet. Pure helpers map points between photo pixels and the on-screen area,
 * step markers with arrow keys, pick the face under a point and size the magnifier.
 * EyeDetectionModel loads a stored photo and runs an injected detector. It then lets the user pick
 * a face, move or place eyes by hand, and exclude the photo. Model tests run on a store fixture
 * holding an 80 × 60 gradient photo and wait on the model's changed signal until loading and
 * detection settle. They also record each adjustment passed to an injected writer, whose
 * completion reports writeError.
 */
#include "gallery/eye_detection_model.h"
#include "store/store_fixture.h"

#include <QSignalSpy>

#include <atomic>
#include <cmath>

using namespace dayloom;
using namespace dayloom::test;

namespace {

// A face of the 80 × 60 test photo: its box and eyes, the right eye on the picture's left.
DetectedFace face(QRectF box, QPointF rightEye, QPointF leftEye)
{
    // EyeLocations takes the left eye first, so the arguments are swapped into its order; all
    // points are in the 80 × 60 photo's pixels.
    return DetectedFace{box, EyeLocations{leftEye, rightEye, QSizeF(80, 60)}};
}

// Two faces side by side, the larger (first) on the left.
std::vector<DetectedFace> twoFaces()
{
    // Face 0 spans x 0–44 and face 1 spans x 50–78, leaving a gap at x 44–50 that no face covers.
    // In both faces the right eye has the smaller x.
    return {face(QRectF(0, 5, 44, 50), QPointF(12, 25), QPointF(30, 25)),
            face(QRectF(50, 15, 28, 30), QPointF(58, 28), QPointF(70, 28))};
}

EyeDetectionModel::Detector answering(FaceDetectionResult answer)
{
    // The detector ignores the image it gets and returns a copy of the fixed result on every call.
    return [answer](const QImage&) { return answer; };
}

class EyeDetectionModelTest : public StoreTest {
protected:
    Photo addPhoto()
    {
        startStore();
        EXPECT_TRUE(savePhoto(gradientImage(80, 60)));
        // Returns the store's first photo, which the tests treat as the one just saved.
        return store->photos().front();
    }
    static void waitUntilIdle(EyeDetectionModel& model)
    {
        QSignalSpy changed(&model, &EyeDetectionModel::changed);
        // Each wait allows 5 s for another change and fails the test if none comes. The loop ends
        // once detection is not running and the image has either loaded or failed to load.
        while (model.isDetecting() || (model.loadedImage().isNull() && !model.loadFailed()))
            ASSERT_TRUE(changed.wait(5000));
    }
    // A model of a new photo whose detection answers `answer`, its changes written to `written`.
    std::unique_ptr<EyeDetectionModel> detected(FaceDetectionResult answer)
    {
        const Photo photo = addPhoto();
        auto model = std::make_unique<EyeDetectionModel>(
            photo, *store, answering(std::move(answer)),
            [this](const PhotoAdjustment& adjustment, QObject*, std::function<void(const QString&)> done) {
                // Every adjustment is recorded and answered at once with writeError. Once
                // writeError is cleared, the model reports no save error, as
                // AChangeNotStoredIsSaidUnderThePicture shows.
                written.push_back(adjustment);
                done(writeError);
            });
        model->start();
        waitUntilIdle(*model);
        return model;
    }

    // Adjustments handed to the writer, in order; tests read back() for the latest.
    std::vector<PhotoAdjustment> written;
    // Passed to each write's completion; set it before the writes that should fail.
    QString writeError;
};

}  // namespace

TEST(EyeMarkerLayout, FitsThePictureAndScalesTheEyes)
{
    const EyeLocations eyes{QPointF(2000, 1200), QPointF(2600, 1210), QSizeF(4000, 3000)};
    // The eyes carry their own 4000 × 3000 size, and the layout fits that rather than the 100 ×
    // 100 passed. Since 580 / 4000 = 0.145 is below 540 / 3000 = 0.18, the picture is 580 × 435
    // with 52.5 above it.
    const EyeMarkerLayout layout = eyeMarkerLayout(QSizeF(580, 540), QSizeF(100, 100), eyes);
    EXPECT_DOUBLE_EQ(layout.scale, 0.145);
    EXPECT_NEAR(layout.imageRect.width(), 580, 1e-9);
    EXPECT_NEAR(layout.imageRect.height(), 435, 1e-9);
    EXPECT_NEAR(layout.imageRect.top(), (540 - 435) / 2.0, 1e-9);
    ASSERT_TRUE(layout.leftEye);
    // The layout's markers are in the picture's own coordinates (2000 × 0.145 = 290, 1200 × 0.145
    // = 174), while toArea also adds the picture's offset within the area.
    EXPECT_NEAR(layout.leftEye->x(), 290, 1e-9);
    EXPECT_NEAR(layout.leftEye->y(), 174, 1e-9);
    EXPECT_NEAR(layout.toArea(eyes.leftEye).y(), layout.imageRect.top() + 174, 1e-9);
    // Without eyes the image's own size is fitted and no marker is placed.
    const EyeMarkerLayout plain = eyeMarkerLayout(QSizeF(580, 540), QSizeF(1000, 1000), std::nullopt);
    // 1000 × 1000 in 580 × 540 is limited by the height: 540 / 1000 = 0.54.
    EXPECT_DOUBLE_EQ(plain.scale, 0.54);
    EXPECT_FALSE(plain.leftEye);
}

// A point of the photo goes to the screen and back to itself; a pointer on the screen's own pixel
// grid (device pixels, finer than the widget's units at scale 2) lands within a pixel of the photo
// point it stands over whenever the picture shows at least one screen pixel per photo pixel.
TEST(EyeMarkerLayout, MapsToThePhotoAndBackWithinAPixelAtEveryScale)
{
    const struct {
        QSizeF area;
        QSizeF photo;
    } cases[] = {
        {{580, 460}, {4000, 3000}}, {{580, 460}, {640, 480}}, {{580, 460}, {80, 60}},
        {{1160, 920}, {4032, 3024}}, {{300, 500}, {1080, 1920}}, {{580, 460}, {333, 777}},
    };
    for (const auto& c : cases) {
        const EyeMarkerLayout layout = eyeMarkerLayout(c.area, c.photo, std::nullopt);
        for (const QPointF photoPoint : {QPointF(0, 0), QPointF(c.photo.width() / 3, c.photo.height() * 0.61),
                                         QPointF(c.photo.width() - 0.5, c.photo.height() - 0.25)}) {
            // The round trip must be exact to 1e-9, including at points near the photo's far
            // edges.
            const QPointF back = layout.toPhoto(layout.toArea(photoPoint));
            EXPECT_NEAR(back.x(), photoPoint.x(), 1e-9);
            EXPECT_NEAR(back.y(), photoPoint.y(), 1e-9);
            for (const double dpr : {1.0, 1.5, 2.0}) {
                if (layout.scale * dpr < 1)
                    continue;  // coarser than the photo: the arrow keys place it to the pixel
                // Rounding to the device grid moves the point by at most half a device pixel, 0.5
                // / dpr units. For 4000 × 3000 in 580 × 460 the scale is 0.145, so every dpr is
                // skipped. For 80 × 60 the scale is 7.25, so all three dprs are checked.
                const QPointF device = layout.toArea(photoPoint) * dpr;
                const QPointF pointer(std::round(device.x()) / dpr, std::round(device.y()) / dpr);
                const QPointF landed = layout.toPhoto(pointer);
                EXPECT_LE(std::abs(landed.x() - photoPoint.x()), 1.0) << c.photo.width() << " at " << dpr;
                EXPECT_LE(std::abs(landed.y() - photoPoint.y()), 1.0) << c.photo.width() << " at " << dpr;
            }
        }
    }
}

TEST(EyeMarkerSteps, ArrowsMoveOnePixelAndTenWithShift)
{
    // Each arrow gives a one-pixel step on its axis, with up meaning negative y. Shift makes the
    // step ten, an extra keypad flag changes nothing, and any other key gives no step, even with
    // Shift.
    EXPECT_EQ(eyeMarkerStep(Qt::Key_Left, Qt::NoModifier), QPointF(-1, 0));
    EXPECT_EQ(eyeMarkerStep(Qt::Key_Right, Qt::NoModifier), QPointF(1, 0));
    EXPECT_EQ(eyeMarkerStep(Qt::Key_Up, Qt::NoModifier), QPointF(0, -1));
    EXPECT_EQ(eyeMarkerStep(Qt::Key_Down, Qt::NoModifier), QPointF(0, 1));
    EXPECT_EQ(eyeMarkerStep(Qt::Key_Left, Qt::ShiftModifier), QPointF(-10, 0));
    EXPECT_EQ(eyeMarkerStep(Qt::Key_Down, Qt::ShiftModifier | Qt::KeypadModifier), QPointF(0, 10));
    EXPECT_FALSE(eyeMarkerStep(Qt::Key_Tab, Qt::NoModifier));
    EXPECT_FALSE(eyeMarkerStep(Qt::Key_A, Qt::ShiftModifier));
}

TEST(FaceHitTest, TheSmallestFaceUnderThePointWins)
{
    std::vector<DetectedFace> faces = twoFaces();
    faces.push_back(DetectedFace{QRectF(10, 10, 10, 10), std::nullopt});  // inside the first
    // Face 2 lies inside face 0, so at (15, 15) both contain the point and the smaller one wins.
    // (47, 30) falls in the gap between faces 0 and 1, and an empty list has no hit.
    EXPECT_EQ(faceAt(faces, QPointF(5, 10)), 0);
    EXPECT_EQ(faceAt(faces, QPointF(60, 20)), 1);
    EXPECT_EQ(faceAt(faces, QPointF(15, 15)), 2);
    EXPECT_FALSE(faceAt(faces, QPointF(47, 30)));
    EXPECT_FALSE(faceAt({}, QPointF(1, 1)));
}

TEST(EyeLoupe, ShowsTheMarkersSurroundingsMagnified)
{
    // 580 × 435 holds 4000 × 3000 exactly at scale 0.145, leaving no margin.
    const EyeMarkerLayout layout = eyeMarkerLayout(QSizeF(580, 435), QSizeF(4000, 3000), std::nullopt);
    // 132 units at four times 0.145 units per photo pixel: about 228 photo pixels across.
    const QRectF source = eyeLoupeSource(QPointF(2000, 1200), layout, 132, 4);
    EXPECT_NEAR(source.width(), 132 / (0.145 * 4), 1e-9);
    EXPECT_NEAR(source.center().x(), 2000, 1e-9);
    EXPECT_NEAR(source.center().y(), 1200, 1e-9);
}

TEST_F(EyeDetectionModelTest, DetectsAtOnceAndKeepsMarkersWhileRerunning)
{
    const Photo photo = addPhoto();
    // Counts detector calls; start alone must cause the first run.
    std::atomic<int> runs = 0;
    EyeDetectionModel model(
        photo, *store,
        [&runs](const QImage& image) -> FaceDetectionResult {
            ++runs;
            // The reported eyes take the size of the image the detector was given, so the 80 × 60
            // check below shows it received the photo at that size.
            return std::vector<DetectedFace>{
                DetectedFace{QRectF(0, 0, 80, 60), EyeLocations{QPointF(60, 30), QPointF(20, 30), QSizeF(image.size())}}};
        },
        [](const PhotoAdjustment&, QObject*, std::function<void(const QString&)>) {});
    model.start();
    waitUntilIdle(model);
    ASSERT_TRUE(model.eyeLocations());
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(model.eyeLocations()->imageSize, QSizeF(80, 60));
    EXPECT_EQ(model.faces().size(), 1u);
    // A rerun starts at once. While it runs, detection cannot be started again and the earlier
    // eyes stay until it finishes, after which the detector has run twice.
    model.startDetection();
    EXPECT_TRUE(model.isDetecting());
    EXPECT_FALSE(model.canDetect());
    EXPECT_TRUE(model.eyeLocations());  // the earlier markers stay meanwhile
    waitUntilIdle(model);
    EXPECT_EQ(runs, 2);
}

TEST_F(EyeDetectionModelTest, NoFaceIsSaidUnderThePictureAndOffersPlacingEyesByHand)
{
    // An empty face list sets the no-face message as the hint, leaves no eyes and offers placing
    // them by hand. Clearing the message keeps the loaded image, and nothing is written.
    const auto model = detected(std::vector<DetectedFace>{});
    ASSERT_TRUE(model->errorMessage());
    EXPECT_EQ(*model->errorMessage(), errorDescription(EyeDetectionError::noFaceDetected));
    EXPECT_EQ(model->hintText(), "No face detected in image");
    EXPECT_FALSE(model->eyeLocations());
    EXPECT_TRUE(model->canPlaceEyesByHand());
    model->clearErrorMessage();
    EXPECT_FALSE(model->errorMessage());
    EXPECT_FALSE(model->loadedImage().isNull());
    EXPECT_TRUE(written.empty());
}

TEST_F(EyeDetectionModelTest, AMissingPhotoCannotBeDetected)
{
    startStore();
    // A random id with a file name the store lacks. Loading fails, which disables both detection
    // and placing by hand, and this is not reported as an error message.
    EyeDetectionModel model(Photo{QUuid::createUuid(), 0, QStringLiteral("gone.jpg")}, *store,
                            answering(std::vector<DetectedFace>{}),
                            [](const PhotoAdjustment&, QObject*, std::function<void(const QString&)>) {});
    model.start();
    waitUntilIdle(model);
    EXPECT_TRUE(model.loadFailed());
    EXPECT_FALSE(model.canDetect());
    EXPECT_FALSE(model.canPlaceEyesByHand());
    EXPECT_FALSE(model.errorMessage());
}

TEST_F(EyeDetectionModelTest, ClickingAnotherFaceMakesItTheOneUsed)
{
    const auto model = detected(twoFaces());
    // Face 0, the first one found, is used by default, with its detected eyes as the markers.
    EXPECT_EQ(model->faceIndex(), 0);
    EXPECT_EQ(model->markerPosition(EyeMarker::rightEye), QPointF(12, 25));
    EXPECT_EQ(model->hintText(), "2 faces found. Click a face to use it for this photo.");

    // Clicks that change nothing return false and write nothing.
    EXPECT_FALSE(model->clickAt(QPointF(20, 30)));  // the face already in use
    EXPECT_FALSE(model->clickAt(QPointF(47, 3)));   // no face there
    EXPECT_TRUE(written.empty());

    // Choosing face 1 writes one adjustment with its index and no manual eyes, and the markers
    // jump to that face's detected eyes.
    EXPECT_TRUE(model->clickAt(QPointF(60, 20)));
    EXPECT_EQ(model->faceIndex(), 1);
    EXPECT_EQ(model->markerPosition(EyeMarker::rightEye), QPointF(58, 28));
    EXPECT_EQ(model->markerPosition(EyeMarker::leftEye), QPointF(70, 28));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.back().id, model->photo().id);
    EXPECT_EQ(written.back().faceIndex, 1);
    EXPECT_FALSE(written.back().hasManualEyes());

    // Eyes moved by hand belong to the face they were on: choosing a face drops them.
    model->moveMarker(EyeMarker::leftEye, QPointF(71, 29));
    EXPECT_TRUE(model->clickAt(QPointF(20, 30)));
    EXPECT_EQ(written.back().faceIndex, 0);
    EXPECT_FALSE(written.back().hasManualEyes());
    EXPECT_EQ(model->markerPosition(EyeMarker::leftEye), QPointF(30, 25));

    // The keyboard's way: the next face, round to the first.
    ASSERT_TRUE(model->canUseNextFace());
    // With two faces, useNextFace goes from 0 to 1 and then wraps back to 0, writing the index
    // each time.
    model->useNextFace();
    EXPECT_EQ(written.back().faceIndex, 1);
    model->useNextFace();
    EXPECT_EQ(written.back().faceIndex, 0);
}

TEST_F(EyeDetectionModelTest, TheFocusedMarkerMovesByArrowStepsAndTheEyesBecomeManual)
{
    const auto model = detected(twoFaces());
    // Arrow steps act only on the focused marker. The first step makes the eyes manual and writes
    // both eyes, with the unmoved one at its detected position.
    EXPECT_FALSE(model->stepFocusedMarker(Qt::Key_Right, Qt::NoModifier));  // no marker has focus
    model->setFocusedMarker(EyeMarker::rightEye);
    EXPECT_TRUE(model->stepFocusedMarker(Qt::Key_Right, Qt::NoModifier));
    EXPECT_TRUE(model->hasManualEyes());
    EXPECT_EQ(model->markerPosition(EyeMarker::rightEye), QPointF(13, 25));
    EXPECT_EQ(model->markerPosition(EyeMarker::leftEye), QPointF(30, 25));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.back().rightEye, QPointF(13, 25));
    EXPECT_EQ(written.back().leftEye, QPointF(30, 25));

    model->setFocusedMarker(EyeMarker::leftEye);
    // Shift-Up moves the left eye ten pixels, from y 25 to 15, and the write keeps the right eye's
    // earlier step.
    EXPECT_TRUE(model->stepFocusedMarker(Qt::Key_Up, Qt::ShiftModifier));
    EXPECT_EQ(written.back().leftEye, QPointF(30, 15));
    EXPECT_EQ(written.back().rightEye, QPointF(13, 25));
    // A key other than an arrow returns false and writes nothing, so the count stays at two.
    EXPECT_FALSE(model->stepFocusedMarker(Qt::Key_Space, Qt::NoModifier));
    EXPECT_EQ(written.size(), 2u);
    // Markers stay on the photo.
    for (int i = 0; i < 5; ++i)
        model->stepFocusedMarker(Qt::Key_Up, Qt::ShiftModifier);
    // Five more Shift-Up steps would take y from 15 to −35; instead it stops at 0, the photo's top
    // edge.
    EXPECT_EQ(written.back().leftEye, QPointF(30, 0));
    EXPECT_EQ(model->hintText(), "Eyes placed by hand. Drag a marker, or use Tab and the arrow keys, to move it.");
}

// A drag keeps the offset at which the marker was taken, so a press and release without moving
// leaves it where it was, whatever the picture's scale; it is stored once, when it ends.
TEST_F(EyeDetectionModelTest, ADragMovesTheMarkerByThePointersWayAndStoresWhenItEnds)
{
    const auto model = detected(twoFaces());
    // With a radius of 3, (20, 40) is about 17 from the right eye and 18 from the left, beyond
    // both.
    EXPECT_FALSE(model->beginDrag(QPointF(20, 40), 3));  // too far from either marker
    // (31.5, 24) is about 1.8 from the left eye at (30, 25). The marker keeps the offset (−1.5,
    // +1), so a drag to (34.5, 28) puts it at (33, 29). Taking a marker also gives it focus.
    ASSERT_TRUE(model->beginDrag(QPointF(31.5, 24), 3));
    EXPECT_EQ(model->draggedMarker(), EyeMarker::leftEye);
    EXPECT_EQ(model->focusedMarker(), EyeMarker::leftEye);
    model->dragTo(QPointF(33.5, 27));
    model->dragTo(QPointF(34.5, 28));
    EXPECT_EQ(model->markerPosition(EyeMarker::leftEye), QPointF(33, 29));
    // Positions reached during the drag are not written; endDrag writes once, with both eyes.
    EXPECT_TRUE(written.empty());
    model->endDrag();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.back().leftEye, QPointF(33, 29));
    EXPECT_EQ(written.back().rightEye, QPointF(12, 25));
    EXPECT_FALSE(model->draggedMarker());

    // The three areas give scales of 7.25, 0.5 and 25 units per photo pixel for the 80 × 60 photo.
    // Each press lands 5 units right of and 3 units above the right eye, with a 16-unit radius
    // converted to photo pixels. Releasing on the same spot must leave the marker unmoved.
    for (const QSizeF area : {QSizeF(580, 460), QSizeF(40, 30), QSizeF(2000, 1500)}) {
        const EyeMarkerLayout layout = eyeMarkerLayout(area, model->imageSize(), model->eyeLocations());
        const QPointF before = *model->markerPosition(EyeMarker::rightEye);
        const QPointF press = layout.toPhoto(layout.toArea(before) + QPointF(5, -3));
        ASSERT_TRUE(model->beginDrag(press, 16 / layout.scale));
        model->dragTo(press);
        model->endDrag();
        EXPECT_NEAR(model->markerPosition(EyeMarker::rightEye)->x(), before.x(), 1e-9);
        EXPECT_NEAR(model->markerPosition(EyeMarker::rightEye)->y(), before.y(), 1e-9);
    }
}

TEST_F(EyeDetectionModelTest, PlacingEyesByHandTakesTheLeftOfThePictureThenTheRight)
{
    const auto model = detected(std::vector<DetectedFace>{});
    ASSERT_TRUE(model->canPlaceEyesByHand());
    model->startPlacingEyesByHand();
    // The picture's left eye is the subject's right eye, so placing starts with rightEye. The
    // first click is held in placedEye, and nothing is written until the second.
    EXPECT_EQ(model->placingEye(), EyeMarker::rightEye);
    EXPECT_EQ(model->hintText(), "Click the eye on the left of the picture.");
    EXPECT_FALSE(model->canPlaceEyesByHand());

    EXPECT_TRUE(model->clickAt(QPointF(25, 30)));
    EXPECT_EQ(model->placingEye(), EyeMarker::leftEye);
    EXPECT_EQ(model->placedEye(), QPointF(25, 30));
    EXPECT_EQ(model->hintText(), "Now click the eye on the right of the picture.");
    EXPECT_TRUE(written.empty());

    // The second click writes both eyes as manual and ends placing. With eyes now present, placing
    // by hand is no longer offered.
    EXPECT_TRUE(model->clickAt(QPointF(55, 31)));
    EXPECT_FALSE(model->placingEye());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.back().rightEye, QPointF(25, 30));
    EXPECT_EQ(written.back().leftEye, QPointF(55, 31));
    EXPECT_EQ(model->markerPosition(EyeMarker::leftEye), QPointF(55, 31));
    EXPECT_FALSE(model->canPlaceEyesByHand());

    // Clicked the other way round, they are still labelled by where they lie; Escape (cancel)
    // in between leaves everything as it was.
    model->resetToAutomatic();
    // Cancelling after one click drops both the pending state and the clicked point, and leaves no
    // manual eyes.
    model->startPlacingEyesByHand();
    model->clickAt(QPointF(60, 20));
    model->cancelPlacingEyesByHand();
    EXPECT_FALSE(model->placingEye());
    EXPECT_FALSE(model->placedEye());
    EXPECT_FALSE(model->hasManualEyes());
    model->startPlacingEyesByHand();
    model->clickAt(QPointF(60, 20));
    // x = 200 is clamped to 80, the photo's width. Eyes are labelled by position, so (60, 20),
    // with the smaller x, becomes the right eye.
    model->clickAt(QPointF(200, 22));  // outside: kept on the photo
    EXPECT_EQ(written.back().rightEye, QPointF(60, 20));
    EXPECT_EQ(written.back().leftEye, QPointF(80, 22));
    model->resetToAutomatic();
    model->startPlacingEyesByHand();
    // Even when the right side is clicked first, the points are assigned by x, so (20, 22) becomes
    // the right eye.
    model->clickAt(QPointF(50, 20));
    model->clickAt(QPointF(20, 22));
    EXPECT_EQ(written.back().rightEye, QPointF(20, 22));
    EXPECT_EQ(written.back().leftEye, QPointF(50, 20));
}

TEST_F(EyeDetectionModelTest, AFaceWithoutEyesOffersPlacingThemByHand)
{
    // A face found without eye landmarks gets its own hint and still offers placing eyes by hand.
    const auto model = detected(std::vector<DetectedFace>{DetectedFace{QRectF(10, 10, 40, 40), std::nullopt}});
    EXPECT_EQ(model->hintText(), "Could not detect eye landmarks");
    EXPECT_TRUE(model->canPlaceEyesByHand());
}

TEST_F(EyeDetectionModelTest, ResetToAutomaticDropsTheManualEyesAndTheFaceButNotTheExclusion)
{
    const auto model = detected(twoFaces());
    // Detection alone leaves nothing to reset; after a face choice, an eye step and an exclusion,
    // a reset becomes possible.
    EXPECT_FALSE(model->canResetToAutomatic());
    model->clickAt(QPointF(60, 20));
    model->setFocusedMarker(EyeMarker::leftEye);
    model->stepFocusedMarker(Qt::Key_Down, Qt::NoModifier);
    model->setExcluded(true);
    EXPECT_TRUE(model->canResetToAutomatic());

    model->resetToAutomatic();
    // The reset returns to face 0 with its detected eyes and writes no eyes and no face index, but
    // keeps the exclusion. Afterwards reset is no longer offered, although the exclusion remains.
    EXPECT_FALSE(model->canResetToAutomatic());
    EXPECT_EQ(model->faceIndex(), 0);
    EXPECT_EQ(model->markerPosition(EyeMarker::leftEye), QPointF(30, 25));
    const PhotoAdjustment& last = written.back();
    EXPECT_FALSE(last.leftEye);
    EXPECT_FALSE(last.rightEye);
    EXPECT_FALSE(last.faceIndex);
    EXPECT_TRUE(last.excluded);
}

TEST_F(EyeDetectionModelTest, LeavingOutIsStoredAndTakenBack)
{
    const auto model = detected(twoFaces());
    // Excluding writes at once, without any manual eyes.
    model->setExcluded(true);
    EXPECT_TRUE(model->isExcluded());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_TRUE(written.back().excluded);
    EXPECT_FALSE(written.back().hasManualEyes());
    model->setExcluded(false);
    EXPECT_TRUE(written.back().isEmpty());  // nothing left: the entry goes
}

TEST_F(EyeDetectionModelTest, AChangeNotStoredIsSaidUnderThePicture)
{
    // Set before the model exists, the error only shows at the first write, the exclusion, since
    // detection writes nothing. Its text replaces the hint until a later write succeeds.
    writeError = QStringLiteral("The disk is full.");
    const auto model = detected(twoFaces());
    model->setExcluded(true);
    ASSERT_TRUE(model->saveError());
    EXPECT_EQ(model->hintText(), "The disk is full.");
    writeError.clear();
    model->setExcluded(false);
    EXPECT_FALSE(model->saveError());
}

TEST_F(EyeDetectionModelTest, AnAdjustmentChangedElsewhereIsShown)
{
    const auto model = detected(twoFaces());
    // The fields are, in order: id, left eye, right eye, face index and excluded.
    PhotoAdjustment manual{model->photo().id, QPointF(40, 20), QPointF(10, 21), std::nullopt, true};
    // Adopting shows an adjustment from elsewhere without writing it back. Adopting none clears
    // both the manual eyes and the exclusion.
    model->adoptAdjustment(manual);
    EXPECT_TRUE(model->hasManualEyes());
    EXPECT_TRUE(model->isExcluded());
    EXPECT_EQ(model->markerPosition(EyeMarker::rightEye), QPointF(10, 21));
    model->adoptAdjustment(std::nullopt);
    EXPECT_FALSE(model->hasManualEyes());
    EXPECT_FALSE(model->isExcluded());
    EXPECT_TRUE(written.empty());
}

// Without a writer of its own the sheet keeps its changes in the store, and a sheet opened later
// on the same photo starts from them.
TEST_F(EyeDetectionModelTest, ChangesAreKeptInTheStore)
{
    const Photo photo = addPhoto();
    auto open = [&] {
        // Given no writer, the model stores its changes in the store itself.
        auto model = std::make_unique<EyeDetectionModel>(photo, *store, answering(twoFaces()));
        model->start();
        waitUntilIdle(*model);
        return model;
    };
    {
        const auto model = open();
        // The spy starts after loading, so only the two changes made below are counted.
        QSignalSpy stored(store.get(), &PhotoStore::adjustmentsChanged);
        model->clickAt(QPointF(60, 20));
        model->setExcluded(true);
        // The store holds the result straight after the calls, with no wait on the event loop.
        ASSERT_TRUE(store->adjustment(photo.id));
        EXPECT_EQ(store->adjustment(photo.id)->faceIndex, 1);
        EXPECT_TRUE(store->adjustment(photo.id)->excluded);
        EXPECT_GE(stored.count(), 2);
    }
    // The first sheet is destroyed before this one opens. The new sheet starts from the stored
    // face 1, the exclusion and face 1's left eye.
    const auto again = open();
    EXPECT_EQ(again->faceIndex(), 1);
    EXPECT_TRUE(again->isExcluded());
    EXPECT_EQ(again->markerPosition(EyeMarker::leftEye), QPointF(70, 28));
    // Another process's change reaches an open sheet through the store.
    store->setAdjustment(PhotoAdjustment{photo.id, QPointF(40, 20), QPointF(10, 21), std::nullopt, false});
    EXPECT_TRUE(again->hasManualEyes());
    EXPECT_FALSE(again->isExcluded());
    // Reset clears the eyes and the face index. With the exclusion already off nothing is left, so
    // the store drops the entry.
    again->resetToAutomatic();
    EXPECT_FALSE(store->adjustment(photo.id));
}
