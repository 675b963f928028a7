#pragma once

#include "platform/camera_backend.h"

#include <QObject>
#include <QUuid>
#include <QWidget>

#include <memory>

class QStackedLayout;

namespace dayloom {

class CameraView;
class PhotoStore;

// The tray panel without widgets: whether the camera is on, the identity of the current camera
// screen (a new one at every opening), the aspect ratio the camera reported, and the size of the
// camera area. Repeated open or close notices of the window give one opening and one closing.
// Main thread only.
class TrayPanelModel : public QObject {
    Q_OBJECT

public:
    static constexpr int kWidth = 480;

    explicit TrayPanelModel(PhotoStore& store, QObject* parent = nullptr);

    QUuid cameraSessionID() const { return cameraSessionID_; }
    bool isCameraActive() const { return isCameraActive_; }
    void setIsCameraActive(bool active);
    double previewAspectRatio() const { return previewAspectRatio_; }
    void setPreviewAspectRatio(double ratio);
    // 480 wide and 480 / max(0.75, ratio) high: 360 for 4:3, 270 for 16:9, never above 640.
    QSize cameraAreaSize() const;

    // The panel's window became active or visible / lost activation or was hidden.
    void windowOpened();
    void windowClosed();

    // The actions.
    void cameraDismissed();
    void openMainWindow();

signals:
    void cameraSessionIDChanged();
    void isCameraActiveChanged();
    void previewAspectRatioChanged();
    void dismissRequested();
    void openMainWindowRequested();

private:
    PhotoStore& store_;
    QUuid cameraSessionID_ = QUuid::createUuid();
    bool isCameraActive_ = false;
    double previewAspectRatio_ = 4.0 / 3.0;
    bool isOpen_ = false;
};

// The panel that drops from the tray icon: a frameless popup beside the icon, on the icon's
// screen, with a compact camera screen above a footer ("Open Dayloom" and the "More" menu). It
// "opens" when shown and "closes" when hidden (a click elsewhere hides a popup); every opening
// builds a new camera screen, every closing removes it and so stops the camera.
// Main thread only.
class TrayPanel : public QWidget {
    Q_OBJECT

public:
    // `cameraBackend` makes the panel's camera (empty: the system's cameras).
    explicit TrayPanel(PhotoStore& store, CameraBackendFactory cameraBackend = nullptr,
                       QWidget* parent = nullptr);
    ~TrayPanel() override;

    TrayPanelModel& model() { return model_; }
    CameraView* cameraView() const { return cameraView_; }

    // Shows the panel next to `anchor` (the tray icon's area, or a point), kept inside the
    // available area of the screen that holds the anchor.
    void popUp(const QRect& anchor);

signals:
    void openMainWindowRequested();
    void quitRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* createStartingPage();
    QWidget* createFooter();
    void updateCamera();
    void updateSize();
    void place();

    PhotoStore& store_;
    CameraBackendFactory cameraBackend_;
    TrayPanelModel model_;
    QWidget* cameraArea_ = nullptr;
    QStackedLayout* cameraPages_ = nullptr;
    QWidget* startingPage_ = nullptr;
    CameraView* cameraView_ = nullptr;
    QRect anchor_;
};

}  // namespace dayloom
