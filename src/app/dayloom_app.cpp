/*
 * Builds the application around one PhotoStore. At construction it wires the store, reminder and
 * notifier to its slots and brings up either a tray icon with its panel and menu or the main
 * window. Reminders go out as desktop notifications; when the notifier fails, they fall back to
 * the tray's balloon or to the log. Store problems and deletion confirmations appear as dialogs
 * over frontWindow(). The tray icon is redrawn on palette changes through an application-wide
 * event filter, which the destructor removes.
 */
#include "app/dayloom_app.h"

#include "app/main_window.h"
#include "app/tray_panel.h"
#include "export/montage_export.h"
#include "platform/appearance.h"
#include "platform/desktop_notifier.h"
#include "platform/error_alert.h"
#include "platform/camera_backend.h"
#include "platform/pictures_album_folders.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "settings/daily_reminder.h"
#include "store/photo_store.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>

namespace dayloom {
namespace {

const QString kTakePhotoAction = QStringLiteral("take-photo");

}  // namespace

// reminder_ is built from *photoStore_, which works because photoStore_ is declared, and so
// initialised, before reminder_.
DayloomApp::DayloomApp(CameraBackendFactory cameraBackend, const AppOptions& options)
    : cameraBackend_(std::move(cameraBackend)),
      photoStore_(std::make_unique<PhotoStore>(std::make_shared<PicturesAlbumFolders>(picturesDirectory()))),
      notifier_(std::make_unique<DesktopNotifier>()),
      reminder_(std::make_unique<DailyReminder>(*photoStore_))
{
    // Exports of a Dayloom that was killed leave their temporary videos behind.
    montage::removeAbandonedTemporaryVideos();
    QApplication::setWindowIcon(applicationIcon());
    // At login the panel may start after Dayloom: the tray icon appears once a tray does.
    if (options.background || QSystemTrayIcon::isSystemTrayAvailable()) {
        // With a tray, closing every window leaves the process running; quitting then comes from
        // the panel or the tray menu.
        QApplication::setQuitOnLastWindowClosed(false);
        createTray();
    } else {
        QApplication::setQuitOnLastWindowClosed(true);
        openMainWindow();
    }

    connect(reminder_.get(), &DailyReminder::reminderDue, this, &DayloomApp::showReminder);
    connect(notifier_.get(), &DesktopNotifier::actionInvoked, this, &DayloomApp::takeDailyPhoto);
    connect(notifier_.get(), &DesktopNotifier::failed, this, &DayloomApp::showReminderInTray);
    connect(photoStore_.get(), &PhotoStore::problemReported, this,
            [this](const QString& message) { openErrorAlert(frontWindow(), message); });
    connect(photoStore_.get(), &PhotoStore::permanentDeletionNeeded, this, &DayloomApp::confirmPermanentDeletion);
    // Started only after the connections above, so a reminder it raises at once still reaches
    // showReminder.
    reminder_->start();
}

QWidget* DayloomApp::frontWindow() const
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // Null when no window is active and the main window is hidden or was never created;
    // confirmPermanentDeletion then makes its box application-modal instead of window-modal.
    return mainWindow_ && mainWindow_->isVisible() ? mainWindow_.get() : nullptr;
}

// No Trash can take the photo's album copy: deleting it would lose it for good, which only the
// person can agree to.
void DayloomApp::confirmPermanentDeletion(const Photo& photo, const QString& reason)
{
    auto* box = new QMessageBox(QMessageBox::Warning, tr("Delete Photo Permanently?"),
                                tr("This photo cannot be moved to the Trash (%1). Delete it permanently? "
                                   "It cannot be recovered.")
                                    .arg(reason),
                                QMessageBox::NoButton, frontWindow());
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(box->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    box->setAccessibleName(box->windowTitle());
    QPushButton* cancel = box->addButton(QMessageBox::Cancel);
    QPushButton* confirm = box->addButton(tr("Delete Permanently"), QMessageBox::DestructiveRole);
    // Cancel is the default, so pressing Enter never deletes the photo.
    box->setDefaultButton(cancel);
    confirm->setAccessibleName(confirm->text());
    // Only the confirm button deletes; Cancel, Escape or closing the box leaves the photo in
    // place. The photo is captured by value so it outlives the caller's reference.
    connect(box, &QMessageBox::finished, this, [this, box, confirm, photo] {
        if (box->clickedButton() == confirm)
            photoStore_->deletePhoto(photo, nullptr, {}, DeleteMode::Permanently);
    });
    box->open();
}

DayloomApp::~DayloomApp()
{
    qApp->removeEventFilter(this);
}

void DayloomApp::createTray()
{
    tray_ = new QSystemTrayIcon(this);
    showTrayIcon();
    // The tray's symbol follows the desktop's light or dark colours.
    qApp->installEventFilter(this);
    tray_->setToolTip(QStringLiteral("Dayloom"));
    panel_ = std::make_unique<TrayPanel>(*photoStore_, cameraBackend_);
    connect(panel_.get(), &TrayPanel::openMainWindowRequested, this, &DayloomApp::openMainWindow);
    connect(panel_.get(), &TrayPanel::quitRequested, qApp, &QCoreApplication::quit);

    // Some trays only offer a context menu; it carries the same two actions.
    auto* menu = new QMenu;
    // Passing the menu's own window flags keeps it a popup while panel_ owns it, so it is deleted
    // with the panel.
    menu->setParent(panel_.get(), menu->windowFlags());
    menu->addAction(QStringLiteral("Open Dayloom"), this, &DayloomApp::openMainWindow);
    menu->addAction(QStringLiteral("Quit Dayloom"), qApp, &QCoreApplication::quit);
    tray_->setContextMenu(menu);

    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other activation reasons, such as the context click that shows the menu, do nothing
        // here.
        if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::DoubleClick)
            return;
        if (panel_->isVisible()) {
            panel_->hide();
            return;
        }
        const QRect iconArea = tray_->geometry();
        // Some trays report no valid icon geometry; the panel then pops up at a 1×1 rectangle
        // under the cursor.
        panel_->popUp(iconArea.isValid() ? iconArea : QRect(QCursor::pos(), QSize(1, 1)));
    });
    connect(tray_, &QSystemTrayIcon::messageClicked, this, &DayloomApp::takeDailyPhoto);
    tray_->show();
}

void DayloomApp::showTrayIcon()
{
    tray_->setIcon(symbolicIcon(symbolicIcon(QStringLiteral("dayloom-symbolic")), symbolicColour(QApplication::palette())));
}

bool DayloomApp::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && tray_)
        showTrayIcon();
    return QObject::eventFilter(watched, event);
}

void DayloomApp::openMainWindow()
{
    if (!mainWindow_)
        mainWindow_ = std::make_unique<MainWindow>(*photoStore_, cameraBackend_);
    else if (!mainWindow_->isVisible())
        // A window opened again starts like a new one: in the library, with the sidebar.
        mainWindow_->model().setSelection(Section::Library);
    mainWindow_->show();
    // Only the minimised bit is cleared, so a minimised window is restored while a maximised one
    // stays maximised.
    mainWindow_->setWindowState(mainWindow_->windowState() & ~Qt::WindowMinimized);
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

void DayloomApp::takeDailyPhoto()
{
    // Checked at call time, since a tray can appear or vanish after start-up; without one the main
    // window's camera is used instead.
    if (tray_ && tray_->isSystemTrayAvailable()) {
        const QRect iconArea = tray_->geometry();
        panel_->popUp(iconArea.isValid() ? iconArea : QRect(QCursor::pos(), QSize(1, 1)));
        return;
    }
    openMainWindow();
    // Set after openMainWindow, which may have just reset a reopened window to the library.
    mainWindow_->model().setSelection(Section::Camera);
}

void DayloomApp::showReminder(const ReminderNotice& notice)
{
    // The notification's button is labelled Take Photo; invoking it reaches takeDailyPhoto through
    // the actionInvoked connection.
    notifier_->notify(notice.title, notice.body, kTakePhotoAction, tr("Take Photo"));
}

void DayloomApp::showReminderInTray(const QString& title, const QString& body, const QString& error)
{
    // Without a notification service the tray's own balloon says it.
    if (tray_ && tray_->isSystemTrayAvailable() && tray_->supportsMessages())
        tray_->showMessage(title, body, tray_->icon());
    else
        logLine(QStringLiteral("Could not show the daily reminder: ") + error);
}

}  // namespace dayloom
