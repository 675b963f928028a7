#pragma once

#include "export/export_sheet_presentation.h"
#include "export/export_view_model.h"

#include <QObject>
#include <QPointer>

#include <QMessageBox>

namespace dayloom {

class ExportCompleteSheet;
class ExportSheetView;
class PhotoStore;

// The export of the diary as a window presents it: owns the export model, shows the
// "Export Montage" sheet on present(), hands over to the "Export Complete" sheet when a video is
// ready, and shows the "Error" alert for every failure the model reports. The sheets are
// window-modal to `window`. One per window, living as long as it. Main thread only.
class ExportSheetPresenter : public QObject {
    Q_OBJECT

public:
    ExportSheetPresenter(PhotoStore& store, QWidget* window);
    ~ExportSheetPresenter() override;

    // Opens the export sheet (the Export button of the library).
    void present();

    ExportViewModel& exportViewModel() { return model_; }
    ExportSheetPresentation& presentation() { return presentation_; }
    // The sheets and the alert on screen now, if any.
    ExportSheetView* exportSheet() const;
    ExportCompleteSheet* completeSheet() const;
    QMessageBox* errorAlert() const { return errorAlert_; }

signals:
    // A sheet has just been put on screen.
    void exportSheetShown();
    void completeSheetShown();

private:
    void showExportSheetChanged();
    void completedExportChanged();
    void errorMessageChanged();
    QWidget* frontWindow() const;

    PhotoStore& store_;
    QPointer<QWidget> window_;
    ExportViewModel model_;
    ExportSheetPresentation presentation_;
    QPointer<ExportSheetView> exportSheet_;
    QPointer<ExportCompleteSheet> completeSheet_;
    QPointer<QMessageBox> errorAlert_;
};

}  // namespace dayloom
