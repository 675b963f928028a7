#pragma once

#include <QDialog>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;

namespace dayloom {

class ExportProgressOverlay;
class ExportSheetModel;

// The "Export Montage" sheet: the figures of the export, which photos, the frame rate, the shape,
// eye alignment and how the frames are finished (framing, date stamp, even light), Cancel and
// Export, and the progress overlay while the export runs. The form scrolls within the sheet's
// fixed size. It draws ExportSheetModel and
// forwards clicks to it; it never closes itself but asks its presenter (dismissRequested), and it
// cannot be closed while an export runs. Main thread only.
class ExportSheetView : public QDialog {
    Q_OBJECT

public:
    static constexpr QSize kSize{460, 380};

    explicit ExportSheetView(ExportSheetModel& model, QWidget* parent = nullptr);

    // Closes the sheet for its presenter.
    void dismiss();

    // Escape: the same as Cancel, and refused while an export runs.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* createEmptyState();
    QWidget* createForm();
    void refresh();

    ExportSheetModel& model_;
    QStackedWidget* pages_ = nullptr;
    QWidget* emptyState_ = nullptr;
    QWidget* form_ = nullptr;
    QLabel* photoCount_ = nullptr;
    QLabel* duration_ = nullptr;
    QLabel* estimatedSize_ = nullptr;
    QButtonGroup* fpsGroup_ = nullptr;
    QAbstractButton* customFPSSegment_ = nullptr;
    QSpinBox* customFPS_ = nullptr;
    QLabel* footer_ = nullptr;
    QCheckBox* alignEyes_ = nullptr;
    QWidget* review_ = nullptr;
    QLabel* reviewText_ = nullptr;
    QProgressBar* reviewProgress_ = nullptr;
    QPushButton* reviewButton_ = nullptr;
    QComboBox* range_ = nullptr;
    QWidget* customRange_ = nullptr;
    QDateEdit* customFrom_ = nullptr;
    QDateEdit* customTo_ = nullptr;
    QComboBox* shape_ = nullptr;
    QComboBox* framing_ = nullptr;
    QCheckBox* dateStamp_ = nullptr;
    QComboBox* stampPosition_ = nullptr;
    QCheckBox* evenOutLight_ = nullptr;
    QWidget* cropProblem_ = nullptr;
    QLabel* cropProblemText_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* export_ = nullptr;
    ExportProgressOverlay* overlay_ = nullptr;
    bool dismissing_ = false;
    bool overlayWasVisible_ = false;
};

}  // namespace dayloom
