#pragma once

#include <QWidget>

class QLabel;
class QPropertyAnimation;
class QPushButton;
class QGraphicsOpacityEffect;

namespace dayloom {

class ExportSheetModel;
class ProgressRing;

// The layer over the export sheet while an export runs: the sheet dimmed, and a card with the
// progress ring, "Creating Montage", the percentage and the current step. It fades in and out.
// Main thread only.
class ExportProgressOverlay : public QWidget {
    Q_OBJECT

public:
    explicit ExportProgressOverlay(ExportSheetModel& model, QWidget* parent = nullptr);

    // Follows the model: fades in when an export starts, out when it ends.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showProgress();
    void fadeTo(bool shown);

    ExportSheetModel& model_;
    ProgressRing* ring_ = nullptr;
    QLabel* percent_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* stop_ = nullptr;
    QGraphicsOpacityEffect* opacity_ = nullptr;
    QPropertyAnimation* fade_ = nullptr;
    bool shown_ = false;
};

}  // namespace dayloom
