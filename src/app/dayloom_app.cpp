#include "app/dayloom_app.h"

#include "app/main_window.h"
#include "app/tray_panel.h"
#include "platform/appearance.h"
#include "platform/camera_backend.h"
#include "platform/folder_photo_library.h"
#include "platform/paths.h"
#include "store/photo_store.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace dayloom {

DayloomApp::DayloomApp(std::shared_ptr<CameraBackend> cameraBackend)
    : cameraBackend_(std::move(cameraBackend)),
      photoStore_(std::make_unique<PhotoStore>(std::make_shared<FolderPhotoLibrary>(picturesDirectory())))
{
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        QApplication::setQuitOnLastWindowClosed(false);
        createTray();
    } else {
        QApplication::setQuitOnLastWindowClosed(true);
        openMainWindow();
    }
}

DayloomApp::~DayloomApp() = default;

void DayloomApp::createTray()
{
    tray_ = new QSystemTrayIcon(symbolIcon(QStringLiteral("person.fill.viewfinder")), this);
    tray_->setToolTip(QStringLiteral("Dayloom"));
    panel_ = std::make_unique<TrayPanel>(*photoStore_, cameraBackend_);
    connect(panel_.get(), &TrayPanel::openMainWindowRequested, this, &DayloomApp::openMainWindow);
    connect(panel_.get(), &TrayPanel::quitRequested, qApp, &QCoreApplication::quit);

    // Some trays only offer a context menu; it carries the same two actions.
    auto* menu = new QMenu;
    menu->setParent(panel_.get(), menu->windowFlags());
    menu->addAction(QStringLiteral("Open Dayloom"), this, &DayloomApp::openMainWindow);
    menu->addAction(QStringLiteral("Quit Dayloom"), qApp, &QCoreApplication::quit);
    tray_->setContextMenu(menu);

    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
            return;
        if (panel_->isVisible()) {
            panel_->hide();
            return;
        }
        const QRect iconArea = tray_->geometry();
        panel_->popUp(iconArea.isValid() ? iconArea : QRect(QCursor::pos(), QSize(1, 1)));
    });
    tray_->show();
}

void DayloomApp::openMainWindow()
{
    if (!mainWindow_)
        mainWindow_ = std::make_unique<MainWindow>(*photoStore_, cameraBackend_);
    else if (!mainWindow_->isVisible())
        // A window opened again starts like a new one: in the library, with the sidebar.
        mainWindow_->model().setSelection(Section::Library);
    mainWindow_->show();
    mainWindow_->setWindowState(mainWindow_->windowState() & ~Qt::WindowMinimized);
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

}  // namespace dayloom
