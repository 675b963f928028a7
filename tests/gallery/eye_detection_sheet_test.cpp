/*
 * Tests the eye detection sheet's keyboard and mouse paths for moving and placing eye markers.
 * Each sheet is built with an injected detector that returns fixed faces and an injected writer
 * that records every adjustment in `written`, so the tests see each save without real detection.
 * The first test tabs through the markers and moves them with arrow keys, then checks the saved
 * points and that the handles follow them on screen. The second clicks the picture to place eyes
 * by hand. It turns photo points into widget points with the picture's layout, so it does not
 * depend on the sheet's size.
 */
#include "gallery/eye_detection_sheet.h"
#include "store/store_fixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

using namespace dayloom;
using namespace dayloom::test;

namespace {

class EyeDetectionSheetTest : public StoreTest {
protected:
    // The sheet on a new 80 × 60 photo with one face, its changes written to `written`; shown and
    // waited for until its detection has answered.
    std::unique_ptr<EyeDetectionSheet> openSheet()
    {
        startStore();
        EXPECT_TRUE(savePhoto(gradientImage(80, 60)));
        // One face covering most of the 80 × 60 photo, with eyes at x 55 and x 25 on the same row;
        // these are the points Reset to Automatic goes back to.
        const std::vector<DetectedFace> faces{
            DetectedFace{QRectF(5, 5, 70, 50), EyeLocations{QPointF(55, 25), QPointF(25, 25), QSizeF(80, 60)}}};
        auto sheet = std::make_unique<EyeDetectionSheet>(
            store->photos().front(), *store, nullptr, [faces](const QImage&) -> FaceDetectionResult { return faces; },
            [this](const PhotoAdjustment& adjustment, QObject*, std::function<void(const QString&)> done) {
                written.push_back(adjustment);
                // The write ends at once with done called on an empty string, so each key or click
                // has been recorded by the time it returns.
                done({});
            });
        sheet->show();
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        QSignalSpy changed(&sheet->model(), &EyeDetectionModel::changed);
        // Detection answers asynchronously; the loop waits on each model change until faces are
        // in.
        while (sheet->model().faces().empty())
            EXPECT_TRUE(changed.wait(5000));
        return sheet;
    }

    // Unlike the review test's helper, this one also returns hidden widgets, and it records a test
    // failure when no widget has the name.
    template <typename T>
    static T* named(QWidget& root, const QString& name)
    {
        for (T* widget : root.findChildren<T*>())
            if (widget->accessibleName() == name)
                return widget;
        ADD_FAILURE() << "no widget named " << name.toStdString();
        return nullptr;
    }

    // Every adjustment the sheet has written, oldest last.
    std::vector<PhotoAdjustment> written;
};

}  // namespace

TEST_F(EyeDetectionSheetTest, TabReachesBothMarkersAndTheArrowKeysMoveThem)
{
    const auto sheet = openSheet();
    QWidget* onLeft = named<QWidget>(*sheet, QStringLiteral("Eye Marker on the Left"));
    QWidget* onRight = named<QWidget>(*sheet, QStringLiteral("Eye Marker on the Right"));
    auto* detect = named<QAbstractButton>(*sheet, QStringLiteral("Detect Eyes"));
    ASSERT_TRUE(onLeft && onRight && detect);
    EXPECT_TRUE(onLeft->isVisible());

    detect->setFocus(Qt::TabFocusReason);
    QTest::keyClick(detect, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), onLeft);
    // The marker on the left of the picture is the right eye: while the widget named "on the Left"
    // has focus, the model's focused marker is rightEye.
    EXPECT_EQ(sheet->model().focusedMarker(), EyeMarker::rightEye);
    // Right arrow moves the focused eye one photo pixel: the right eye goes from x 25 to 26, the
    // left eye stays at 55, and one key press gives one write.
    QTest::keyClick(onLeft, Qt::Key_Right);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written.back().rightEye, QPointF(26, 25));
    EXPECT_EQ(written.back().leftEye, QPointF(55, 25));

    QTest::keyClick(onLeft, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), onRight);
    EXPECT_EQ(sheet->model().focusedMarker(), EyeMarker::leftEye);
    // Shift makes the step 10: the left eye goes from y 25 to 35, and the right eye keeps its
    // earlier move.
    QTest::keyClick(onRight, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(written.back().leftEye, QPointF(55, 35));
    EXPECT_EQ(written.back().rightEye, QPointF(26, 25));

    // The handle follows its marker: centred on it in the picture.
    const EyeMarkerLayout layout = sheet->picture()->layout();
    // toArea maps a photo point into the picture widget's coordinates; the handle's centre must be
    // within 1.5 of it, measured as a Manhattan distance.
    const QPointF centre = layout.toArea(QPointF(55, 35));
    EXPECT_LE((QRectF(onRight->geometry()).center() - centre).manhattanLength(), 1.5);

    // "Reset to Automatic" takes the detected eyes back; Tab leaves the markers for the buttons.
    auto* reset = named<QAbstractButton>(*sheet, QStringLiteral("Reset to Automatic"));
    ASSERT_TRUE(reset);
    EXPECT_TRUE(reset->isEnabled());
    QTest::keyClick(onRight, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), reset);  // "Place Eyes by Hand" is hidden: eyes are shown
    // Reset drops the hand-placed eyes from the written adjustment and then disables itself,
    // having nothing left to reset.
    QTest::keyClick(reset, Qt::Key_Space);
    EXPECT_FALSE(written.back().hasManualEyes());
    EXPECT_FALSE(reset->isEnabled());

    auto* leaveOut = named<QAbstractButton>(*sheet, QStringLiteral("Leave Out of Time-Lapse"));
    ASSERT_TRUE(leaveOut);
    leaveOut->setFocus(Qt::TabFocusReason);
    // Leave Out is a checkable switch: Space checks it and the written adjustment carries
    // excluded.
    QTest::keyClick(leaveOut, Qt::Key_Space);
    EXPECT_TRUE(written.back().excluded);
    EXPECT_TRUE(leaveOut->isChecked());
}

TEST_F(EyeDetectionSheetTest, ClicksPlaceTheEyesByHandWithAHintForEach)
{
    startStore();
    ASSERT_TRUE(savePhoto(gradientImage(80, 60)));
    // This detector finds no face, so once detection has answered the sheet offers placing the
    // eyes by hand.
    EyeDetectionSheet sheet(
        store->photos().front(), *store, nullptr, [](const QImage&) -> FaceDetectionResult { return std::vector<DetectedFace>{}; },
        [this](const PhotoAdjustment& adjustment, QObject*, std::function<void(const QString&)> done) {
            written.push_back(adjustment);
            done({});
        });
    sheet.show();
    // Only mouse clicks follow, so an exposed window is enough; focus is not needed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    QSignalSpy changed(&sheet.model(), &EyeDetectionModel::changed);
    while (!sheet.model().canPlaceEyesByHand())
        ASSERT_TRUE(changed.wait(5000));

    auto* place = named<QAbstractButton>(sheet, QStringLiteral("Place Eyes by Hand"));
    ASSERT_TRUE(place && place->isVisible());
    // The click starts placing, and the hint asks for the left of the picture first.
    QTest::mouseClick(place, Qt::LeftButton);
    auto* hint = sheet.findChild<QLabel*>(QStringLiteral("eyeDetectionHint"));
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->text(), "Click the eye on the left of the picture.");
    // The same button stops placing, and starts it again.
    EXPECT_EQ(place->accessibleName(), "Cancel");
    QTest::mouseClick(place, Qt::LeftButton);
    EXPECT_FALSE(sheet.model().placingEye());
    EXPECT_EQ(place->accessibleName(), "Place Eyes by Hand");
    QTest::mouseClick(place, Qt::LeftButton);
    ASSERT_TRUE(sheet.model().placingEye());

    const EyeMarkerLayout layout = sheet.picture()->layout();
    // Each click is aimed at a photo point mapped through the layout; toPoint rounds it to whole
    // widget pixels.
    QTest::mouseClick(sheet.picture(), Qt::LeftButton, {}, layout.toArea(QPointF(20, 30)).toPoint());
    EXPECT_EQ(hint->text(), "Now click the eye on the right of the picture.");
    QTest::mouseClick(sheet.picture(), Qt::LeftButton, {}, layout.toArea(QPointF(60, 30)).toPoint());
    // Nothing is written after the first click; the second writes a single adjustment holding both
    // eyes.
    ASSERT_EQ(written.size(), 1u);
    // The click lands within a pixel of the photo point it was aimed at.
    EXPECT_NEAR(written.back().rightEye->x(), 20, 1);
    EXPECT_NEAR(written.back().leftEye->x(), 60, 1);
    EXPECT_NEAR(written.back().leftEye->y(), 30, 1);
    EXPECT_TRUE(named<QWidget>(sheet, QStringLiteral("Eye Marker on the Right"))->isVisible());
}
