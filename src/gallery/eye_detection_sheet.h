#pragma once

#include "gallery/eye_detection_model.h"

#include <QDialog>
#include <QPointer>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace dayloom {

class PhotoStore;

// Draws the picture fitted in its area with a green ring on each detected eye.
class EyeDetectionContentView : public QWidget {
    Q_OBJECT

public:
    explicit EyeDetectionContentView(EyeDetectionModel& model, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    EyeDetectionModel& model_;
};

// The sheet, 580 × 640: Close, "Detect Eyes", the picture with its markers, "Loading…" or
// "Could not load photo", and the "Detection Error" alert. Main thread only.
class EyeDetectionSheet : public QDialog {
    Q_OBJECT

public:
    EyeDetectionSheet(const Photo& photo, PhotoStore& store, QWidget* parent = nullptr,
                      EyeDetectionModel::Detector detector = {});

    EyeDetectionModel& model() { return model_; }

private:
    void refresh();

    EyeDetectionModel model_;
    QStackedWidget* content_ = nullptr;
    EyeDetectionContentView* picture_ = nullptr;
    QPushButton* detect_ = nullptr;
    QPointer<QWidget> alert_;
};

}  // namespace dayloom
