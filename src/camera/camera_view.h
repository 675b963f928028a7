#pragma once

#include "camera/camera_screen_model.h"
#include "platform/camera_shutter_sound.h"

#include <QWidget>

class QAbstractButton;
class QAction;
class QLabel;
class QPushButton;
class QTimer;

namespace dayloom {

class CameraCloseButton;
class CameraControlBar;
class CameraPreviewWidget;
class CameraRoundButton;
class CameraTimerButton;
class CompactShutterButton;
class OverlayBadge;
class ProminentButton;

// The camera screen, drawn from its CameraScreenModel: in the main window the regular layout
// (preview over the control bar, two window-toolbar actions), in the tray panel the compact one
// (controls floating on the preview, a close button). Return and Space press the shutter while
// live (which starts the countdown when the timer is set) and Return keeps the photo in review;
// Escape cancels a countdown, retakes in review and, in the panel, closes it while live.
//
// Coming on display starts the camera and going off stops it; the controller lives as long as
// the view. Main thread only.
class CameraView : public QWidget {
    Q_OBJECT

public:
    CameraView(PhotoStore& store, CameraBackendFactory backend, bool embeddedInAppChrome,
               bool compactMenuBarChrome, QWidget* parent = nullptr);
    ~CameraView() override;

    CameraScreenModel& model() { return model_; }
    CameraPreviewWidget* preview() const { return preview_; }
    // The shutter's sound (the system's, if it has one).
    CameraShutterSound& shutterSound() { return shutterSound_; }
    // The window toolbar's "Show Overlay"/"Hide Overlay" and "Switch Camera" actions; the host
    // adds them to its toolbar. They are visible only while they apply.
    QAction* overlayAction() const { return overlayAction_; }
    QAction* switchAction() const { return switchAction_; }

signals:
    // Long side over short side of the live picture, at every change.
    void previewAspectRatioChanged(double ratio);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildCompactControls();
    void placeFloatingControls();
    void refresh();
    void refreshEyeGuide();
    void returnPressed();
    void escapePressed();
    void spacePressed();

    CameraScreenModel model_;
    CameraShutterSound shutterSound_;
    CameraPreviewWidget* preview_ = nullptr;
    CameraControlBar* controlBar_ = nullptr;
    OverlayBadge* badge_ = nullptr;
    CameraCloseButton* closeButton_ = nullptr;
    // Compact layout.
    QWidget* compactLive_ = nullptr;
    CameraRoundButton* compactOverlay_ = nullptr;
    CameraRoundButton* compactSwitch_ = nullptr;
    CameraTimerButton* compactTimer_ = nullptr;
    CameraRoundButton* compactEyeGuide_ = nullptr;
    QWidget* compactSwitchPlaceholder_ = nullptr;
    QWidget* compactReview_ = nullptr;
    QAbstractButton* compactShutter_ = nullptr;
    QAbstractButton* compactRetake_ = nullptr;
    QLabel* notice_ = nullptr;
    QTimer* noticeTimer_ = nullptr;
    QAction* overlayAction_ = nullptr;
    QAction* switchAction_ = nullptr;
    bool attached_ = false;
};

}  // namespace dayloom
