#pragma once

#include <QObject>

#include <memory>

class QSystemTrayIcon;

namespace dayloom {

class CameraBackend;
class MainWindow;
class PhotoStore;
class TrayPanel;

// The application: the one PhotoStore of the process, the tray icon with its panel, and the main
// window, opened on request. Without a system tray the main window opens at once and closing it
// quits. Main thread only.
class DayloomApp : public QObject {
    Q_OBJECT

public:
    // `cameraBackend` is the camera platform of every camera screen (null: the system's cameras).
    explicit DayloomApp(std::shared_ptr<CameraBackend> cameraBackend = nullptr);
    ~DayloomApp() override;

    PhotoStore& photoStore() { return *photoStore_; }
    bool hasTray() const { return tray_ != nullptr; }
    MainWindow* mainWindow() const { return mainWindow_.get(); }
    TrayPanel* trayPanel() const { return panel_.get(); }

    // Shows the main window (creating it the first time) and brings it forward.
    void openMainWindow();

private:
    void createTray();

    std::shared_ptr<CameraBackend> cameraBackend_;
    std::unique_ptr<PhotoStore> photoStore_;
    std::unique_ptr<MainWindow> mainWindow_;
    std::unique_ptr<TrayPanel> panel_;
    QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace dayloom
