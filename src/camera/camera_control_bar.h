#pragma once

#include <QWidget>

class QPushButton;
class QStackedLayout;

namespace dayloom {

class CameraRoundButton;
class CameraTimerButton;
class ProminentButton;
class ShutterButton;

// The bar under the preview in the main window's camera: the overlay, eye guide and mirror toggles, the
// shutter, the timer and the camera switch while live; "Retake" and "Use Photo" while a still is reviewed.
// The controls left and right of the shutter sit in groups of equal width, so the shutter stays
// centred. Without auxiliary controls the overlay toggle and the switch give way to empty squares
// of their size.
class CameraControlBar : public QWidget {
    Q_OBJECT

public:
    explicit CameraControlBar(bool showsAuxiliaryControls, QWidget* parent = nullptr);

    void setReviewing(bool reviewing);
    void setOverlaySelected(bool selected);
    void setHasOverlayPhoto(bool has);
    void setCanSwitchCamera(bool can);
    void setTimerSeconds(int seconds);
    void setMirrorPreview(bool on);
    void setEyeGuide(bool on, bool available);

signals:
    void timerChosen(int seconds);
    void toggleMirrorRequested();
    void toggleEyeGuideRequested();
    void captureRequested();
    void saveRequested();
    void retakeRequested();
    void toggleOverlayRequested();
    void switchCameraRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStackedLayout* pages_ = nullptr;
    QWidget* livePage_ = nullptr;
    QWidget* reviewPage_ = nullptr;
    CameraRoundButton* overlayButton_ = nullptr;
    CameraRoundButton* switchButton_ = nullptr;
    ShutterButton* shutter_ = nullptr;
    CameraTimerButton* timer_ = nullptr;
    CameraRoundButton* mirrorButton_ = nullptr;
    CameraRoundButton* eyeGuideButton_ = nullptr;
    QPushButton* retake_ = nullptr;
    ProminentButton* usePhoto_ = nullptr;
};

}  // namespace dayloom
