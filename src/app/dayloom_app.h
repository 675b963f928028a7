#pragma once

#include "app/app_options.h"
#include "platform/camera_backend.h"

#include <QObject>

#include <memory>

class QSystemTrayIcon;
class QWidget;

namespace dayloom {

class DailyReminder;
class DesktopNotifier;
class MainWindow;
class PhotoStore;
struct Photo;
class TrayPanel;
struct ReminderNotice;

// The application: the one PhotoStore of the process, the tray icon with its panel, the main
// window, opened on request, and the daily reminder. Without a system tray the main window opens
// at once and closing it quits, unless started in the background. Main thread only.
class DayloomApp : public QObject {
    Q_OBJECT

public:
    // `cameraBackend` makes the camera of every camera screen (empty: the system's cameras).
    explicit DayloomApp(CameraBackendFactory cameraBackend = nullptr, const AppOptions& options = {});
    ~DayloomApp() override;

    PhotoStore& photoStore() { return *photoStore_; }
    bool hasTray() const { return tray_ != nullptr; }
    MainWindow* mainWindow() const { return mainWindow_.get(); }
    TrayPanel* trayPanel() const { return panel_.get(); }
    DailyReminder& dailyReminder() { return *reminder_; }

    // Shows the main window (creating it the first time) and brings it forward.
    void openMainWindow();
    // The reminder's "Take Photo": the tray panel, or the main window's camera without a tray.
    void takeDailyPhoto();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createTray();
    void showTrayIcon();
    void showReminder(const ReminderNotice& notice);
    void showReminderInTray(const QString& title, const QString& body, const QString& error);
    void confirmPermanentDeletion(const Photo& photo, const QString& reason);
    // The window a message about the diary appears over: the active one, else the main window.
    QWidget* frontWindow() const;

    CameraBackendFactory cameraBackend_;
    std::unique_ptr<PhotoStore> photoStore_;
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<TrayPanel> panel_;
    QSystemTrayIcon* tray_ = nullptr;
    std::unique_ptr<DesktopNotifier> notifier_;
    std::unique_ptr<DailyReminder> reminder_;
};

}  // namespace dayloom
