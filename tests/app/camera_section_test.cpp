/*
 * Drives MainWindow through the Camera section with a test camera backend and a store on fake
 * album folders, where the window creates its camera view only when that section is shown. One
 * test checks that leaving the section destroys the view and hides its toolbar, and that returning
 * makes a new one. The other captures a photo, saves it, and expects the store to hold it and the
 * window to be back on the library.
 */
#include "app/main_window.h"

#include "camera/camera_view.h"
#include "platform/test_camera_backend.h"
#include "store/photo_store.h"
#include "support/fake_album_folders.h"
#include "support/temp_home.h"

#include <QAction>
#include <QPointer>
#include <QSignalSpy>
#include "support/qt_wait.h"
#include <QToolBar>

#include <gtest/gtest.h>

using namespace dayloom;
using namespace dayloom::test;

namespace {

class CameraSectionTest : public TempHomeTest {
protected:
    // Shows the Camera section and waits until its camera runs.
    void showCamera()
    {
        window.model().setSelection(Section::Camera);
        ASSERT_NE(window.cameraView(), nullptr);
        // The camera starts asynchronously, so its running state is polled for up to ten seconds
        // rather than checked once.
        QTRY_VERIFY_WITH_TIMEOUT(window.cameraView()->model().controller()->isRunning(), 10000);
    }

    std::shared_ptr<FakeAlbumFolders> albums = std::make_shared<FakeAlbumFolders>();
    PhotoStore store{albums};
    MainWindow window{store, TestCameraBackend::factory()};
};

}  // namespace

TEST_F(CameraSectionTest, TheSectionOwnsACameraOnlyWhileItIsShown)
{
    window.show();
    EXPECT_EQ(window.cameraView(), nullptr);
    showCamera();
    QPointer<CameraView> first(window.cameraView());
    EXPECT_TRUE(first->isVisible());

    // The toolbar carries the camera's two actions; one camera cannot switch, no photo no overlay.
    auto* bar = window.findChild<QToolBar*>(QStringLiteral("cameraBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_TRUE(bar->actions().contains(first->overlayAction()));
    EXPECT_TRUE(bar->actions().contains(first->switchAction()));
    EXPECT_FALSE(first->overlayAction()->isEnabled());
    EXPECT_FALSE(first->switchAction()->isEnabled());

    window.model().setSelection(Section::Settings);
    EXPECT_EQ(window.cameraView(), nullptr);
    EXPECT_FALSE(bar->isVisible());
    // The view is not deleted at once, so the guarded pointer is polled until it reads null.
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 10000);

    showCamera();
    EXPECT_TRUE(window.cameraView()->isVisible());
}

TEST_F(CameraSectionTest, ASavedPhotoReturnsToTheLibrary)
{
    window.show();
    showCamera();
    CameraView& view = *window.cameraView();
    QSignalSpy reviewing(&view.model(), &CameraScreenModel::showCapturedImageChanged);
    view.model().capture();
    // Saving waits until the captured image is under review, which showCapturedImageChanged
    // signals.
    ASSERT_TRUE(reviewing.wait(10000));
    view.model().save();
    // The switch back to the library does not happen inside save(), so the selection is polled.
    QTRY_COMPARE_WITH_TIMEOUT(window.model().selection(), std::optional<Section>(Section::Library), 10000);
    EXPECT_TRUE(window.model().sidebarVisible());
    EXPECT_EQ(window.cameraView(), nullptr);
    EXPECT_EQ(store.photos().size(), 1u);
}
