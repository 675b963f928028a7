/*
 * Tests the tray panel and its TrayPanelModel over a PhotoStore backed by FakeAlbumFolders and the
 * test camera backend. The model tests check, without any window, how the camera area's size
 * follows the preview aspect ratio and how open and close notices map to camera session IDs. The
 * widget tests open the panel with popUp and wait for its camera view and running controller. They
 * then check that hiding destroys the view and its controller, that opening again builds a new
 * one, and that saving a photo hides the panel. They also cover the footer and menu requests, and
 * the timer, eye guide and Space key inside the panel.
 */
#include "app/tray_panel.h"

#include "camera/camera_view.h"
#include "platform/test_camera_backend.h"
#include "store/photo_store.h"
#include "support/fake_album_folders.h"
#include "support/temp_home.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QDir>
#include <QSignalSpy>
#include "support/qt_wait.h"
#include <QToolButton>

#include <gtest/gtest.h>

using namespace dayloom;
using namespace dayloom::test;

namespace {

// Members are built in declaration order: the album folders first, then the store that takes them,
// then the panel that takes the store.
class TrayPanelTest : public TempHomeTest {
protected:
    // Opens the panel and waits until its camera runs.
    void open()
    {
        // The camera view is created only after the panel opens and its controller starts later
        // still, so both conditions are polled for up to 10 s each.
        panel.popUp(QRect(100, 0, 24, 24));
        QTRY_VERIFY_WITH_TIMEOUT(panel.cameraView() != nullptr, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(panel.cameraView()->model().controller()->isRunning(), 10000);
    }

    std::shared_ptr<FakeAlbumFolders> albums = std::make_shared<FakeAlbumFolders>();
    PhotoStore store{albums};
    // The panel gets the test camera's factory, so every opening builds its camera from the test
    // backend rather than a real device.
    TrayPanel panel{store, TestCameraBackend::factory()};
};

struct AreaCase {
    const char* name;
    double ratio;
    int height;
};

}  // namespace

TEST(TrayPanelModel, CameraAreaTakesTheCameraShapeWithinBounds)
{
    TempHome home;
    PhotoStore store(std::make_shared<FakeAlbumFolders>());
    TrayPanelModel model(store);
    // The width stays at 480 and the height is 480 divided by the ratio, capped at 640. For
    // example, 16:9 gives 270, 4:3 gives 360 and 1 gives 480. A ratio of 0.75 reaches exactly 640,
    // and 0.5 would give 960 but is held at 640.
    EXPECT_EQ(model.cameraAreaSize(), QSize(480, 360));  // 4:3 until the camera says otherwise
    const AreaCase cases[] = {{"16:9", 16.0 / 9.0, 270}, {"4:3", 4.0 / 3.0, 360}, {"square", 1.0, 480},
                              {"three quarters", 0.75, 640}, {"tall", 0.5, 640}};
    for (const AreaCase& row : cases) {
        model.setPreviewAspectRatio(row.ratio);
        EXPECT_EQ(model.cameraAreaSize(), QSize(480, row.height)) << row.name;
    }
}

TEST(TrayPanelModel, OneOpeningPerOpenAndANewCameraScreenEachTime)
{
    TempHome home;
    PhotoStore store(std::make_shared<FakeAlbumFolders>());
    TrayPanelModel model(store);
    // Each emission marks a new camera screen, which only an opening after a close produces.
    QSignalSpy newScreens(&model, &TrayPanelModel::cameraSessionIDChanged);
    model.windowOpened();
    const QUuid first = model.cameraSessionID();
    // The second notice without a close in between neither emits nor changes the session ID. The
    // second windowClosed below is likewise harmless.
    model.windowOpened();  // a repeated notice
    EXPECT_EQ(newScreens.size(), 1);
    EXPECT_TRUE(model.isCameraActive());
    model.windowClosed();
    model.windowClosed();
    EXPECT_FALSE(model.isCameraActive());
    // Reopening after a close yields a second emission and an ID different from the first
    // session's.
    model.windowOpened();
    EXPECT_EQ(newScreens.size(), 2);
    EXPECT_NE(model.cameraSessionID(), first);
}

TEST_F(TrayPanelTest, EachOpeningBuildsANewCameraAndClosingEndsIt)
{
    open();
    CameraView& first = *panel.cameraView();
    // QPointers turn null when their objects are deleted, which lets the test see that hiding
    // disposes of both the view and its controller.
    QPointer<CameraView> firstView(&first);
    QPointer<CameraController> firstController(first.model().controller());
    // The camera area takes the test camera's 16:9 shape.
    QTRY_COMPARE_WITH_TIMEOUT(panel.model().cameraAreaSize(), QSize(480, 270), 10000);
    EXPECT_EQ(panel.width(), 480);
    EXPECT_GT(panel.height(), 270);

    panel.hide();
    EXPECT_EQ(panel.cameraView(), nullptr);
    // The view's deletion may land after a pass of the event loop, so it is polled. By the time it
    // is gone, the controller must be gone too.
    QTRY_VERIFY_WITH_TIMEOUT(firstView.isNull(), 10000);
    EXPECT_TRUE(firstController.isNull());

    open();
    CameraView& second = *panel.cameraView();
    // The second opening has its own controller, not the deleted first one.
    EXPECT_NE(second.model().controller(), nullptr);
    EXPECT_TRUE(second.isVisible());
}

TEST_F(TrayPanelTest, ASavedPhotoClosesThePanel)
{
    open();
    CameraView& view = *panel.cameraView();
    // capture first shows the still for review, and only save stores it; the spy waits for the
    // review to appear.
    QSignalSpy reviewing(&view.model(), &CameraScreenModel::showCapturedImageChanged);
    view.model().capture();
    ASSERT_TRUE(reviewing.wait(10000));
    ASSERT_FALSE(view.model().capturedImage().isNull());
    view.model().save();
    // Saving hides the panel, possibly after the event loop has run, hence the polling.
    QTRY_VERIFY_WITH_TIMEOUT(!panel.isVisible(), 10000);
    ASSERT_EQ(store.photos().size(), 1u);
    // The photo's own file; the list may already show its album copy instead.
    const QDir storage(store.photosDirectory());
    const QStringList files = storage.entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    // The stored file keeps the test pattern's full size.
    EXPECT_EQ(QImage(storage.filePath(files.front())).size(), TestCameraBackend::kPatternSize);
}

TEST_F(TrayPanelTest, FooterAndMenuOpenTheMainWindowAndQuit)
{
    open();
    QSignalSpy openRequests(&panel, &TrayPanel::openMainWindowRequested);
    QSignalSpy quitRequests(&panel, &TrayPanel::quitRequested);
    // The footer link and the menu button are found by their object names, openButton and
    // moreButton.
    auto* link = panel.findChild<QPushButton*>(QStringLiteral("openButton"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->accessibleName(), QStringLiteral("Open Dayloom"));
    link->click();
    EXPECT_EQ(openRequests.size(), 1);
    // Asking to open the main window also closes the panel and discards its camera view.
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.cameraView(), nullptr);

    open();
    auto* more = panel.findChild<QToolButton*>(QStringLiteral("moreButton"));
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->accessibleName(), QStringLiteral("More"));
    const QList<QAction*> items = more->menu()->actions();
    // The menu holds exactly three actions: Open Dayloom, a separator, and Quit Dayloom.
    ASSERT_EQ(items.size(), 3);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Open Dayloom"));
    EXPECT_TRUE(items[1]->isSeparator());
    EXPECT_EQ(items[2]->text(), QStringLiteral("Quit Dayloom"));
    // The menu's open action behaves like the footer link: it emits the request and hides the
    // panel.
    items[0]->trigger();
    EXPECT_EQ(openRequests.size(), 2);
    EXPECT_FALSE(panel.isVisible());
    // Quit is triggered while the panel is already hidden, and it still emits quitRequested once.
    items[2]->trigger();
    EXPECT_EQ(quitRequests.size(), 1);
}

TEST_F(TrayPanelTest, ThePanelsCameraOffersTheTimerAndTheEyeGuide)
{
    open();
    QStringList names;
    for (const QAbstractButton* button : panel.cameraView()->findChildren<QAbstractButton*>()) {
        // Only buttons that are shown and take keyboard focus count, which leaves out hidden or
        // mouse-only controls.
        if (button->isVisible() && button->focusPolicy() == Qt::StrongFocus)
            names << button->accessibleName();
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Timer"))) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Eye Guide"))) << names.join(QLatin1Char(',')).toStdString();
    // Space takes the photo in the panel too.
    panel.cameraView()->setFocus();
    QSignalSpy reviewing(&panel.cameraView()->model(), &CameraScreenModel::showCapturedImageChanged);
    QTest::keyClick(panel.cameraView(), Qt::Key_Space);
    EXPECT_TRUE(reviewing.wait(10000));
    EXPECT_TRUE(panel.cameraView()->model().showCapturedImage());
}
