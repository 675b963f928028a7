#pragma once

#include "gallery/eye_detection_model.h"

#include <QDialog>
#include <QPixmap>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace dayloom {

class EyeMarkerHandle;
class EyeReviewQueue;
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
// "Reset to Automatic" and the "Leave Out of Time-Lapse" switch; in a review of several photos a
// bar under them goes from photo to photo. Main thread only.
class EyeDetectionSheet : public QDialog {
    Q_OBJECT

public:
    EyeDetectionSheet(const Photo& photo, PhotoStore& store, QWidget* parent = nullptr,
                      EyeDetectionModel::Detector detector = {}, EyeDetectionModel::AdjustmentWriter writer = {});
    // Goes through the photos of `review` (which must outlive the sheet) in turn, with a bar
    // under the controls: Previous, where the review stands, Next and "Leave Out", which leaves
    // the photo out of time-lapses and goes on to the next one still to be fixed.
    EyeDetectionSheet(EyeReviewQueue& review, PhotoStore& store, QWidget* parent = nullptr,
                      EyeDetectionModel::Detector detector = {}, EyeDetectionModel::AdjustmentWriter writer = {});
    // Opens a sheet going through `photos`, window-modal to `parent`, gone when closed; none
    // without photos.
    static EyeDetectionSheet* openReview(const PhotoList& photos, PhotoStore& store, QWidget* parent);

    // The photo on screen.
    EyeDetectionModel& model() { return *model_; }
    EyeDetectionContentView* picture() const { return picture_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    EyeDetectionSheet(const Photo& photo, EyeReviewQueue* review, PhotoStore& store, QWidget* parent,
                      EyeDetectionModel::Detector detector, EyeDetectionModel::AdjustmentWriter writer);
    QWidget* createReviewBar();
    // Puts `photo` on screen, with a model of its own.
    void showPhoto(const Photo& photo);
    void refresh();

    PhotoStore& store_;
    const EyeDetectionModel::Detector detector_;
    const EyeDetectionModel::AdjustmentWriter writer_;
    EyeReviewQueue* const review_;
    std::unique_ptr<EyeDetectionModel> model_;
    QStackedWidget* content_ = nullptr;
    EyeDetectionContentView* picture_ = nullptr;
    QPushButton* detect_ = nullptr;
    QLabel* hint_ = nullptr;
    QPushButton* placeByHand_ = nullptr;
    QPushButton* nextFace_ = nullptr;
    QPushButton* reset_ = nullptr;
    QCheckBox* exclude_ = nullptr;
    QPushButton* previous_ = nullptr;
    QPushButton* next_ = nullptr;
    QPushButton* leaveOut_ = nullptr;
    QLabel* reviewPosition_ = nullptr;
};

}  // namespace dayloom
