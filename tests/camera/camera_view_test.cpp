#include "camera/camera_view.h"

#include "camera/camera_preview_widget.h"
#include "fake_camera_backend.h"
#include "main_thread_beacon.h"
#include "platform/atomic_file.h"
#include "platform/camera_frames.h"
#include "store/store_fixture.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QSet>
#include <QShortcut>
#include <QSignalSpy>
#include "support/qt_wait.h"
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <QVideoSink>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <vector>

namespace dayloom {
namespace {


CameraDevice camera(const QString& id)
{
    return test::fakeCamera(id, QStringLiteral("Camera ") + id, CameraPosition::Front, QSize(1280, 720));
}

QImage halves(QSize size, QColor left, QColor right)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(right);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width() / 2; ++x)
            image.setPixel(x, y, left.rgb());
    }
    return image;
}

// The visible, enabled buttons of `view` by accessible name.
QStringList visibleButtons(const QWidget& view)
{
    QStringList names;
    for (const QAbstractButton* button : view.findChildren<QAbstractButton*>()) {
        if (button->isVisible())
            names << button->accessibleName() + (button->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    }
    names.sort();
    return names;
}

class CameraViewTest : public test::StoreTest {
protected:
    CameraViewTest() { startStore(); }

    CameraView& show(const CameraDeviceList& cameras, bool compact)
    {
        devices = cameras;
        view = std::make_unique<CameraView>(*store, factory(), !compact, compact);
        view->resize(480, 360);
        view->show();
        QApplication::setActiveWindow(view.get());
        settle();
        return *view;
    }
    // Lets the controller list its cameras, which it does at the main thread's next turn.
    void settle() { EXPECT_TRUE(test::waitForMainThread()); }
    void deliverStill()
    {
        QSignalSpy reviewing(&view->model(), &CameraScreenModel::showCapturedImageChanged);
        backend->deliverPhoto(halves(QSize(64, 48), Qt::red, Qt::blue));
        ASSERT_EQ(reviewing.count(), 1);
    }

    // Makes the screen's camera: a scripted one listing `devices`, reachable as `backend`.
    CameraBackendFactory factory() { return test::scriptedCameras(devices, backend); }

    CameraDeviceList devices;
    test::FakeCameraBackend* backend = nullptr;
    std::unique_ptr<CameraView> view;
};

TEST_F(CameraViewTest, RegularLayoutOffersTheControlBarAndToolbarActions)
{
    ASSERT_TRUE(savePhoto(halves(QSize(40, 30), Qt::red, Qt::blue)));
    show({camera(QStringLiteral("A"))}, false);
    QTRY_VERIFY_WITH_TIMEOUT(view->model().hasOverlayPhoto(), 10000);
    EXPECT_EQ(visibleButtons(*view), (QStringList{QStringLiteral("Capture photo"), QStringLiteral("Eye Guide"),
                                                  QStringLiteral("Mirror Preview"), QStringLiteral("Show last photo overlay"),
                                                  QStringLiteral("Switch camera (disabled)"), QStringLiteral("Timer")}));
    EXPECT_EQ(view->overlayAction()->text(), QStringLiteral("Show Overlay"));
    EXPECT_EQ(view->overlayAction()->toolTip(), QStringLiteral("Toggle last-photo alignment overlay"));
    EXPECT_TRUE(view->overlayAction()->isEnabled());
    EXPECT_TRUE(view->overlayAction()->isVisible());
    EXPECT_EQ(view->switchAction()->text(), QStringLiteral("Switch Camera"));
    EXPECT_FALSE(view->switchAction()->isEnabled());

    view->overlayAction()->trigger();
    EXPECT_EQ(view->overlayAction()->text(), QStringLiteral("Hide Overlay"));
    const QWidget* badge = nullptr;
    for (const QWidget* child : view->findChildren<QWidget*>()) {
        if (child->accessibleName() == QStringLiteral("Alignment overlay"))
            badge = child;
    }
    ASSERT_NE(badge, nullptr);
    EXPECT_TRUE(badge->isVisible());

    // Review: the bar turns into "Retake" and "Use Photo"; the toolbar actions and the badge go.
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_EQ(backend->pendingCaptures(), 1);
    deliverStill();
    EXPECT_EQ(visibleButtons(*view), (QStringList{QStringLiteral("Retake"), QStringLiteral("Use Photo")}));
    EXPECT_FALSE(view->overlayAction()->isVisible());
    EXPECT_FALSE(view->switchAction()->isVisible());
    EXPECT_FALSE(badge->isVisible());
}

TEST_F(CameraViewTest, ReturnAndEscapeFollowTheState)
{
    show({camera(QStringLiteral("A"))}, false);
    int dismissed = 0;
    view->model().setOnDismiss([&] { ++dismissed; });

    QTest::keyClick(view.get(), Qt::Key_Escape);  // live, main window: nothing to leave
    EXPECT_EQ(dismissed, 0);
    QTest::keyClick(view.get(), Qt::Key_Return);
    deliverStill();
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_FALSE(view->model().showCapturedImage());

    QTest::keyClick(view.get(), Qt::Key_Return);
    deliverStill();
    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_TRUE(view->model().isSaving());
    QTRY_COMPARE_WITH_TIMEOUT(dismissed, 1, 10000);
    EXPECT_EQ(store->photos().size(), 1u);

    // A key held down acts once: its repeats must not carry the shutter's press on into "Use
    // Photo" of the still it took, before the person has seen it.
    const QList<QShortcut*> keys = view->findChildren<QShortcut*>();
    ASSERT_FALSE(keys.isEmpty());
    for (const QShortcut* key : keys)
        EXPECT_FALSE(key->autoRepeat()) << key->key().toString().toStdString();
}

TEST_F(CameraViewTest, CompactLayoutFloatsItsControlsAndEscapeClosesWhileLive)
{
    show({camera(QStringLiteral("A"))}, true);
    int dismissed = 0;
    view->model().setOnDismiss([&] { ++dismissed; });
    // Without a last photo the overlay button is disabled; one camera leaves a placeholder.
    EXPECT_EQ(visibleButtons(*view), (QStringList{QStringLiteral("Capture photo"), QStringLiteral("Close"),
                                                  QStringLiteral("Eye Guide (disabled)"),
                                                  QStringLiteral("Show last photo overlay (disabled)"),
                                                  QStringLiteral("Timer")}));
    EXPECT_FALSE(view->overlayAction()->isVisible());

    QTest::keyClick(view.get(), Qt::Key_Return);
    deliverStill();
    EXPECT_EQ(visibleButtons(*view),
              (QStringList{QStringLiteral("Close"), QStringLiteral("Retake"), QStringLiteral("Use Photo")}));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(dismissed, 0);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_EQ(dismissed, 1);
}

TEST_F(CameraViewTest, InThePanelTheKeyboardGoesFromTheShutterToRetakeAndBack)
{
    show({camera(QStringLiteral("A"))}, true);
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->model().chooseCaptureTimer(0);
    auto* shutter = [&]() -> QWidget* {
        for (QAbstractButton* button : view->findChildren<QAbstractButton*>())
            if (button->accessibleName() == QStringLiteral("Capture photo") && button->isVisible())
                return button;
        return nullptr;
    }();
    ASSERT_TRUE(shutter);
    shutter->setFocus();
    QTest::keyClick(shutter, Qt::Key_Space);
    deliverStill();
    // Not the panel's Close, where one more Space would throw the photo away.
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Retake"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(view->model().showCapturedImage());
    EXPECT_EQ(QApplication::focusWidget(), shutter);
}

TEST_F(CameraViewTest, SpaceTakesThePhotoAndTheTimerCountsDownOverThePreview)
{
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "panel" : "main window");
        show({camera(QStringLiteral("A"))}, compact);
        // The panel's screen starts with the timer chosen in the main window's (remembered).
        EXPECT_EQ(view->model().captureTimerSeconds(), compact ? 3 : 0);
        view->model().chooseCaptureTimer(0);
        QTest::keyClick(view.get(), Qt::Key_Space);
        EXPECT_EQ(backend->pendingCaptures(), 1);
        EXPECT_TRUE(view->preview()->isFlashing());
        deliverStill();
        view->model().retake();

        // The timer control, by its accessible name, offers the three choices.
        QAbstractButton* timer = nullptr;
        for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
            if (button->accessibleName() == QStringLiteral("Timer") && button->isVisible())
                timer = button;
        }
        ASSERT_NE(timer, nullptr);
        EXPECT_EQ(timer->focusPolicy(), Qt::StrongFocus);
        QMenu* menu = timer->findChild<QMenu*>();
        ASSERT_NE(menu, nullptr);
        QStringList choices;
        for (const QAction* action : menu->actions())
            choices << action->text();
        EXPECT_EQ(choices, (QStringList{QStringLiteral("Off"), QStringLiteral("3 Seconds"), QStringLiteral("10 Seconds")}));
        menu->actions().at(1)->trigger();
        EXPECT_EQ(view->model().captureTimerSeconds(), 3);
        EXPECT_EQ(timer->accessibleDescription(), QStringLiteral("3 Seconds"));

        // With the timer the shutter counts down on the preview; Escape cancels it (and does not
        // close the panel).
        int dismissed = 0;
        view->model().setOnDismiss([&] { ++dismissed; });
        QTest::keyClick(view.get(), Qt::Key_Space);
        EXPECT_EQ(view->preview()->countdown(), 3);
        EXPECT_EQ(backend->pendingCaptures(), 0);
        QTest::keyClick(view.get(), Qt::Key_Escape);
        EXPECT_EQ(view->preview()->countdown(), 0);
        EXPECT_FALSE(view->model().isCountingDown());
        EXPECT_EQ(dismissed, 0);
        view.reset();
    }
}

// The tray panel is a popup, which an alert window would close, and the still in review with it:
// there a failed save is said on the picture, and the still stays for "Use Photo" again.
TEST_F(CameraViewTest, InThePanelAFailedSaveIsSaidOnThePictureAndTheStillStays)
{
    show({camera(QStringLiteral("A"))}, true);
    int dismissed = 0;
    view->model().setOnDismiss([&] { ++dismissed; });
    QTest::keyClick(view.get(), Qt::Key_Return);
    deliverStill();
    const QLabel* notice = view->findChild<QLabel*>(QStringLiteral("cameraNotice"));
    ASSERT_NE(notice, nullptr);
    {
        ScopedWriteFailure fullDisk(ENOSPC);
        QTest::keyClick(view.get(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!view->model().isSaving(), 10000);
    }
    for (const QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(window != view.get() && window->isVisible()) << window->metaObject()->className();
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->text(), QStringLiteral("Could not save the photo: no space left on the device"));
    EXPECT_TRUE(view->model().showCapturedImage());
    EXPECT_FALSE(view->model().capturedImage().isNull());

    QTest::keyClick(view.get(), Qt::Key_Return);
    EXPECT_FALSE(notice->isVisible());
    QTRY_COMPARE_WITH_TIMEOUT(dismissed, 1, 10000);
    EXPECT_EQ(store->photos().size(), 1u);
}

TEST_F(CameraViewTest, CompactLayoutShowsTheSwitchWithTwoCameras)
{
    show({camera(QStringLiteral("A")), camera(QStringLiteral("B"))}, true);
    EXPECT_TRUE(visibleButtons(*view).contains(QStringLiteral("Switch camera")));
}

TEST_F(CameraViewTest, HidingStopsTheSessionAndShowingStartsItAgain)
{
    show({camera(QStringLiteral("A"))}, false);
    ASSERT_TRUE(backend->isRunning());
    view->hide();
    settle();
    EXPECT_FALSE(backend->isRunning());
    view->show();
    settle();
    EXPECT_TRUE(backend->isRunning());
}

TEST(CameraPreviewGeometry, FillCropsAndFitLetterboxes)
{
    EXPECT_EQ(CameraPreviewWidget::fillSourceRect(QSizeF(1920, 1080), QSizeF(480, 360)), QRectF(240, 0, 1440, 1080));
    EXPECT_EQ(CameraPreviewWidget::fillSourceRect(QSizeF(1080, 1920), QSizeF(480, 270)), QRectF(0, 656.25, 1080, 607.5));
    EXPECT_EQ(CameraPreviewWidget::fillSourceRect(QSizeF(640, 480), QSizeF(320, 240)), QRectF(0, 0, 640, 480));
    EXPECT_EQ(CameraPreviewWidget::fitRect(QSizeF(1920, 1080), QRectF(0, 0, 480, 360)), QRectF(0, 45, 480, 270));
    EXPECT_EQ(CameraPreviewWidget::fitRect(QSizeF(300, 400), QRectF(0, 0, 600, 400)), QRectF(150, 0, 300, 400));
}

class CameraPreviewFormats : public testing::TestWithParam<CameraFrameFormat> {};

TEST_P(CameraPreviewFormats, PaintsFramesMirroredAndFillingTheWidget)
{
    CameraPreviewWidget preview;
    preview.resize(200, 100);
    preview.show();
    // A frame twice as wide as the widget's shape: red left quarter, green middle, blue right.
    QImage picture(400, 100, QImage::Format_RGB32);
    for (int x = 0; x < 400; ++x) {
        const QRgb colour = x < 100 ? qRgb(255, 0, 0) : (x < 300 ? qRgb(0, 255, 0) : qRgb(0, 0, 255));
        for (int y = 0; y < 100; ++y)
            picture.setPixel(x, y, colour);
    }
    for (int x = 150; x < 200; ++x) {  // the left half of the middle is darker, to see the flip
        for (int y = 0; y < 100; ++y)
            picture.setPixel(x, y, qRgb(0, 100, 0));
    }
    // The frame as a webcam delivering this format sends it.
    const QVideoFrame frame = cameraFrameFromImage(picture, GetParam(), 95);
    ASSERT_TRUE(frame.isValid());
    ASSERT_EQ(frame.pixelFormat(), videoPixelFormat(GetParam()));
    preview.videoSink()->setVideoFrame(frame);
    EXPECT_EQ(preview.framesReceived(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(preview.framesPainted(), 1, 10000);

    const QImage shown = preview.grab().toImage();
    // Only the 200 × 100 middle (x 100–300) fills the widget, and it is mirrored: the darker
    // band, a quarter into the middle from its left in the frame, shows a quarter from the right.
    // (YUV and JPEG round trips are close, not exact.)
    const int tolerance = GetParam() == CameraFrameFormat::Rgb ? 0 : 24;
    const auto near = [&](QPoint at, QColor expected) {
        const QColor actual = shown.pixel(at);
        return std::abs(actual.red() - expected.red()) <= tolerance
            && std::abs(actual.green() - expected.green()) <= tolerance
            && std::abs(actual.blue() - expected.blue()) <= tolerance;
    };
    EXPECT_TRUE(near(QPoint(20, 50), QColor(0, 255, 0)));
    EXPECT_TRUE(near(QPoint(75, 50), QColor(0, 255, 0)));
    EXPECT_TRUE(near(QPoint(125, 50), QColor(0, 100, 0)));
    EXPECT_TRUE(near(QPoint(180, 50), QColor(0, 255, 0)));
}

INSTANTIATE_TEST_SUITE_P(Formats, CameraPreviewFormats,
                         testing::Values(CameraFrameFormat::Rgb, CameraFrameFormat::Yuyv, CameraFrameFormat::Nv12,
                                         CameraFrameFormat::Mjpeg),
                         [](const testing::TestParamInfo<CameraFrameFormat>& info) {
                             return cameraFrameFormatName(info.param).toStdString();
                         });

// With mirroring off the live picture shows as the camera sees it and the overlay (a photo, kept
// mirrored) is turned back to match it; with mirroring on both show as saved.
TEST(CameraPreview, MirroringTurnsTheLivePictureAndTheOverlayTogether)
{
    for (const bool mirrored : {true, false}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "not mirrored");
        CameraPreviewWidget preview;
        preview.resize(200, 100);
        preview.show();
        preview.setMirrored(mirrored);
        EXPECT_EQ(preview.isMirrored(), mirrored);
        // The camera sees red on its left and blue on its right.
        preview.videoSink()->setVideoFrame(cameraFrameFromImage(halves(QSize(200, 100), Qt::red, Qt::blue), CameraFrameFormat::Rgb));
        QTRY_COMPARE_WITH_TIMEOUT(preview.framesPainted(), 1, 10000);
        QImage shown = preview.grab().toImage();
        EXPECT_EQ(QColor(shown.pixel(20, 50)), mirrored ? QColor(Qt::blue) : QColor(Qt::red));

        // The last photo, as saved: green on the left, yellow on the right; fully opaque.
        preview.setOverlay(halves(QSize(200, 100), Qt::green, Qt::yellow), 1.0, true);
        const QColor leftOfOverlay = mirrored ? QColor(Qt::green) : QColor(Qt::yellow);
        QTRY_COMPARE_WITH_TIMEOUT(QColor(preview.grab().toImage().pixel(20, 50)), leftOfOverlay, 10000);

        // Turning mirroring over turns the picture on show at once.
        preview.setOverlay(QImage(), 1.0, false);
        preview.setMirrored(!mirrored);
        QTRY_COMPARE_WITH_TIMEOUT(QColor(preview.grab().toImage().pixel(20, 50)),
                                  mirrored ? QColor(Qt::red) : QColor(Qt::blue), 10000);
    }
}

TEST_F(CameraViewTest, MirrorPreviewIsAToggleOnByDefaultAndTheStillStaysMirrored)
{
    show({camera(QStringLiteral("A"))}, false);
    QAbstractButton* mirror = nullptr;
    for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
        if (button->accessibleName() == QStringLiteral("Mirror Preview"))
            mirror = button;
    }
    ASSERT_NE(mirror, nullptr);
    EXPECT_TRUE(mirror->isVisible());
    EXPECT_TRUE(mirror->isCheckable());
    EXPECT_TRUE(mirror->isChecked());
    EXPECT_TRUE(view->preview()->isMirrored());
    mirror->click();
    EXPECT_FALSE(view->model().mirrorPreview());
    EXPECT_FALSE(mirror->isChecked());
    EXPECT_FALSE(view->preview()->isMirrored());

    // The camera saw red on its left: the kept still shows it on the right, as always.
    QTest::keyClick(view.get(), Qt::Key_Return);
    deliverStill();
    const QImage still = view->model().capturedImage();
    EXPECT_EQ(QColor(still.pixel(2, 2)), QColor(Qt::blue));
    EXPECT_EQ(QColor(still.pixel(still.width() - 3, 2)), QColor(Qt::red));
}

// The eye guide's marks, computed from a photo's eyes, land on those eyes as the overlay draws
// the photo: a photo with a red left eye and a blue right eye is laid over the preview, and the
// marks' pixels show those colours, for several shapes of photo and preview and both mirror
// settings.
TEST(EyeGuidePlacement, MarksLandOnTheReferenceEyesThroughTheOverlayGeometry)
{
    const QList<QSize> photos{QSize(400, 300), QSize(300, 400), QSize(640, 360)};
    const QList<QSize> areas{QSize(200, 150), QSize(160, 90), QSize(120, 160)};
    for (const QSize photoSize : photos) {
        // Eyes a little off centre, so that a wrong crop, scale or flip shows.
        const EyeLocations eyes{QPointF(photoSize.width() * 0.44, photoSize.height() * 0.42),
                                QPointF(photoSize.width() * 0.58, photoSize.height() * 0.47), QSizeF(photoSize)};
        QImage photo(photoSize, QImage::Format_RGB32);
        photo.fill(Qt::black);
        {
            QPainter painter(&photo);
            painter.setPen(Qt::NoPen);
            const double dot = photoSize.width() * 0.03;
            painter.setBrush(Qt::red);
            painter.drawEllipse(eyes.leftEye, dot, dot);
            painter.setBrush(Qt::blue);
            painter.drawEllipse(eyes.rightEye, dot, dot);
        }
        for (const QSize area : areas) {
            for (const bool mirrored : {true, false}) {
                SCOPED_TRACE(QStringLiteral("photo %1x%2 area %3x%4 %5")
                                 .arg(photoSize.width()).arg(photoSize.height()).arg(area.width()).arg(area.height())
                                 .arg(mirrored ? QStringLiteral("mirrored") : QStringLiteral("not mirrored"))
                                 .toStdString());
                CameraPreviewWidget preview;
                preview.resize(area);
                preview.show();
                preview.setMirrored(mirrored);
                preview.setOverlay(photo, 1.0, true);
                const EyeGuidePoints marks = CameraScreenModel::marksFor(eyes, QSizeF(area), mirrored);
                // Once the overlay has faded in fully, the marks sit on the dots.
                QTRY_VERIFY_WITH_TIMEOUT(QColor(preview.grab().toImage().pixel(marks.first.toPoint())).red() > 200, 10000);
                const QImage shown = preview.grab().toImage();
                const QColor left = shown.pixel(marks.first.toPoint());
                const QColor right = shown.pixel(marks.second.toPoint());
                EXPECT_TRUE(left.red() > 200 && left.blue() < 60) << left.name().toStdString();
                EXPECT_TRUE(right.blue() > 200 && right.red() < 60) << right.name().toStdString();
                // And mirroring puts the red eye on the side a mirror would.
                EXPECT_EQ(marks.first.x() < marks.second.x(), mirrored);
            }
        }
    }
}

TEST_F(CameraViewTest, EyeGuideIsAToggleInBothLayoutsThatDrawsItsMarks)
{
    ASSERT_TRUE(savePhoto(halves(QSize(40, 30), Qt::red, Qt::blue)));
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "panel" : "main window");
        show({camera(QStringLiteral("A"))}, compact);
        view->model().setEyeDetector([](const QImage& image) -> EyeDetectionResult {
            const QSizeF size = image.size();
            return EyeLocations{QPointF(size.width() * 0.4, size.height() * 0.5),
                                QPointF(size.width() * 0.6, size.height() * 0.5), size};
        });
        QTRY_VERIFY_WITH_TIMEOUT(view->model().hasOverlayPhoto(), 10000);
        QAbstractButton* guide = nullptr;
        for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
            if (button->accessibleName() == QStringLiteral("Eye Guide") && button->isVisible())
                guide = button;
        }
        ASSERT_NE(guide, nullptr);
        EXPECT_TRUE(guide->isEnabled());
        EXPECT_EQ(guide->focusPolicy(), Qt::StrongFocus);
        EXPECT_FALSE(guide->isChecked());
        guide->click();
        EXPECT_TRUE(guide->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(view->preview()->eyeGuideMarks().has_value(), 10000);
        const auto [first, second] = *view->preview()->eyeGuideMarks();
        ASSERT_TRUE(view->model().referenceEyes().has_value());
        const EyeGuidePoints expected =
            CameraScreenModel::marksFor(*view->model().referenceEyes(), QSizeF(view->preview()->size()), true);
        EXPECT_NEAR(first.x(), expected.first.x(), 0.01);
        EXPECT_NEAR(first.y(), expected.first.y(), 0.01);
        EXPECT_NEAR(second.x(), expected.second.x(), 0.01);
        // The photo is kept mirrored, so on a mirrored preview its left eye stays on the left.
        EXPECT_LT(first.x(), second.x());
        guide->click();
        EXPECT_FALSE(view->preview()->eyeGuideMarks().has_value());
        view.reset();
    }
}

TEST_F(CameraViewTest, UnpluggingTheCameraInUseSaysSoClearsThePictureAndMovesOn)
{
    show({camera(QStringLiteral("A")), camera(QStringLiteral("B"))}, true);
    ASSERT_EQ(backend->cameraID(), QStringLiteral("A"));
    QLabel* notice = view->findChild<QLabel*>(QStringLiteral("cameraNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());
    // A live picture and a countdown under way.
    const auto showFrame = [&] {
        backend->videoSink()->setVideoFrame(cameraFrameFromImage(halves(QSize(64, 48), Qt::red, Qt::blue), CameraFrameFormat::Rgb));
        EXPECT_FALSE(view->preview()->latestFrame().isNull());
    };
    showFrame();
    view->model().setCaptureTimerSeconds(3);
    view->model().pressShutter();
    ASSERT_TRUE(view->model().isCountingDown());

    struct Step {
        CameraDeviceList cameras;
        QString notice;  // empty: none shown
        QString running;  // the camera in the session, empty for none running
    };
    const Step steps[] = {
        {{camera(QStringLiteral("B"))}, QStringLiteral("“Camera A” was disconnected. Switched to “Camera B”."), QStringLiteral("B")},
        {{}, QStringLiteral("“Camera B” was disconnected. Connect a camera to take your photo."), QString()},
        {{camera(QStringLiteral("C"))}, QString(), QStringLiteral("C")},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.notice.toStdString());
        backend->changeCameras(step.cameras);
        settle();
        if (!step.notice.isEmpty()) {
            // Never a frozen last frame: the picture is cleared until the next camera sends one.
            EXPECT_TRUE(view->preview()->latestFrame().isNull());
            EXPECT_FALSE(view->model().isCountingDown());
        }
        EXPECT_EQ(notice->isVisible(), !step.notice.isEmpty());
        EXPECT_EQ(view->model().cameraNotice(), step.notice);
        if (!step.notice.isEmpty()) {
            EXPECT_EQ(notice->text(), step.notice);
            EXPECT_EQ(notice->accessibleName(), step.notice);
        }
        EXPECT_EQ(backend->isRunning(), !step.running.isEmpty());
        if (!step.running.isEmpty()) {
            EXPECT_EQ(backend->cameraID(), step.running);
            showFrame();
        }
    }
}

// Every control of the live screen is reached with Tab, named for screen readers; Space on a
// focused control presses that control, not the shutter.
TEST_F(CameraViewTest, TabReachesEveryNamedControlAndSpacePressesTheFocusedOne)
{
    ASSERT_TRUE(savePhoto(halves(QSize(40, 30), Qt::red, Qt::blue)));
    struct Case {
        bool compact;
        QStringList controls;
    };
    const Case cases[] = {
        {false, {QStringLiteral("Capture photo"), QStringLiteral("Eye Guide"), QStringLiteral("Mirror Preview"),
                 QStringLiteral("Show last photo overlay"), QStringLiteral("Timer")}},
        {true, {QStringLiteral("Capture photo"), QStringLiteral("Close"), QStringLiteral("Eye Guide"),
                QStringLiteral("Show last photo overlay"), QStringLiteral("Timer")}},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.compact ? "panel" : "main window");
        show({camera(QStringLiteral("A"))}, row.compact);
        QTRY_VERIFY_WITH_TIMEOUT(view->model().hasOverlayPhoto(), 10000);
        view->activateWindow();
        view->setFocus();
        QSet<QString> reached;
        for (int step = 0; step < 20; ++step) {
            QWidget* focused = QApplication::focusWidget();
            ASSERT_NE(focused, nullptr);
            if (focused != view.get() && view->isAncestorOf(focused))
                reached.insert(focused->accessibleName());
            QTest::keyClick(focused, Qt::Key_Tab);
        }
        for (const QString& control : row.controls)
            EXPECT_TRUE(reached.contains(control)) << control.toStdString();
        EXPECT_FALSE(reached.contains(QString())) << "a focusable control without a name";

        QAbstractButton* guide = nullptr;
        for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
            if (button->accessibleName() == QStringLiteral("Eye Guide"))
                guide = button;
        }
        ASSERT_NE(guide, nullptr);
        guide->setFocus();
        QTest::keyClick(guide, Qt::Key_Space);
        EXPECT_TRUE(view->model().showEyeGuide());
        EXPECT_EQ(backend->pendingCaptures(), 0);
        view.reset();
    }
}

// Screen readers hear each toggle of the camera screen (overlay, Eye Guide, Mirror Preview) as
// one that is on or off, following the model, in the main window and in the tray panel alike.
TEST_F(CameraViewTest, EveryToggleTellsScreenReadersWhetherItIsOn)
{
    ASSERT_TRUE(savePhoto(halves(QSize(40, 30), Qt::red, Qt::blue)));
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "panel" : "main window");
        show({camera(QStringLiteral("A")), camera(QStringLiteral("B"))}, compact);
        QTRY_VERIFY_WITH_TIMEOUT(view->model().hasOverlayPhoto(), 10000);
        CameraScreenModel& model = view->model();
        const std::vector<std::pair<QString, std::function<bool()>>> toggles = {
            {QStringLiteral("Show last photo overlay"), [&] { return model.showOverlay(); }},
            {QStringLiteral("Eye Guide"), [&] { return model.showEyeGuide(); }},
            {QStringLiteral("Mirror Preview"), [&] { return model.mirrorPreview(); }},
        };
        int found = 0;
        for (const auto& [name, modelSays] : toggles) {
            QAbstractButton* button = nullptr;
            for (QAbstractButton* candidate : view->findChildren<QAbstractButton*>()) {
                if (candidate->accessibleName() == name && candidate->isVisible())
                    button = candidate;
            }
            if (!button)
                continue;  // the panel has no Mirror Preview
            SCOPED_TRACE(name.toStdString());
            ++found;
            QAccessibleInterface* access = QAccessible::queryAccessibleInterface(button);
            ASSERT_TRUE(access);
            EXPECT_TRUE(access->state().checkable);
            EXPECT_EQ(access->state().checked, modelSays());
            const bool before = modelSays();
            button->click();
            EXPECT_NE(modelSays(), before);
            EXPECT_EQ(access->state().checked, modelSays());
            EXPECT_NE(access->text(QAccessible::Description), QStringLiteral("On"));
            button->click();
            EXPECT_EQ(modelSays(), before);
            EXPECT_EQ(access->state().checked, before);
            // A screen reader's Toggle action asks the model as a click does.
            QAccessibleActionInterface* actions = access->actionInterface();
            ASSERT_TRUE(actions);
            actions->doAction(QAccessibleActionInterface::toggleAction());
            EXPECT_NE(modelSays(), before);
            EXPECT_EQ(access->state().checked, modelSays());
            actions->doAction(QAccessibleActionInterface::toggleAction());
            EXPECT_EQ(modelSays(), before);
            EXPECT_EQ(access->state().checked, before);
        }
        EXPECT_EQ(found, compact ? 2 : 3);
        // The buttons that act rather than turn something on are no toggles.
        for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
            const QString name = button->accessibleName();
            if (name == QStringLiteral("Timer") || name == QStringLiteral("Switch camera")
                || name == QStringLiteral("Capture photo")) {
                EXPECT_FALSE(QAccessible::queryAccessibleInterface(button)->state().checkable) << name.toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace dayloom
