#pragma once

#include "gallery/eye_detection_model.h"

#include <QDialog>
#include <QPixmap>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace dayloom {

class EyeMarkerHandle;
class PhotoStore;

// Draws the picture fitted in its area with a thin outline around every face found, a green ring
// on each eye in use and, while a marker is dragged, a magnified view around it. A click on
// another face uses that face; a marker is dragged by the pointer, or taken by Tab and moved by
// the arrow keys (one photo pixel, ten with Shift), through the two marker handles it holds.
// Main thread only.
class EyeDetectionContentView : public QWidget {
    Q_OBJECT

public:
    explicit EyeDetectionContentView(EyeDetectionModel& model, QWidget* parent = nullptr);

    EyeMarkerLayout layout() const;
    // The handle that stands for `marker`: focusable, named for assistive technology.
    QWidget* handle(EyeMarker marker) const;
    // Puts the handles over the markers, shows them while there are markers, and repaints.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const QPixmap& shownPicture(const EyeMarkerLayout& layout);
    void paintLoupe(QPainter& painter, const EyeMarkerLayout& layout);

    EyeDetectionModel& model_;
    EyeMarkerHandle* rightHandle_ = nullptr;
    EyeMarkerHandle* leftHandle_ = nullptr;
    QPointF pointer_;  // last pointer position while dragging, in this widget
    QPixmap shown_;  // the picture at its shown size, made again when that changes
    qint64 shownKey_ = 0;
};

// The sheet, 580 × 640: Close, "Detect Eyes", the picture with its faces and markers, "Loading…"
// or "Could not load photo", and under the picture a line saying what to do or what went wrong,
// "Place Eyes by Hand" (while no eyes are shown), "Next Face" (while there are several),
// "Reset to Automatic" and the "Leave Out of Time-Lapse" switch. Main thread only.
class EyeDetectionSheet : public QDialog {
    Q_OBJECT

public:
    EyeDetectionSheet(const Photo& photo, PhotoStore& store, QWidget* parent = nullptr,
                      EyeDetectionModel::Detector detector = {}, EyeDetectionModel::AdjustmentWriter writer = {});

    EyeDetectionModel& model() { return model_; }
    EyeDetectionContentView* picture() const { return picture_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void refresh();

    EyeDetectionModel model_;
    QStackedWidget* content_ = nullptr;
    EyeDetectionContentView* picture_ = nullptr;
    QPushButton* detect_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* placeByHand_ = nullptr;
    QPushButton* nextFace_ = nullptr;
    QPushButton* reset_ = nullptr;
    QCheckBox* exclude_ = nullptr;
};

}  // namespace dayloom
