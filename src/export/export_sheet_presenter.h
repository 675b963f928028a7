#pragma once

#include "export/export_options.h"
#include "store/photo.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <functional>

namespace dayloom {

class ExportCompleteSheet;
class ExportSheetView;
class ExportViewModel;
class PhotoStore;

// Puts the export sheets on screen for the screen that owns the export, its host: the
// "Export Montage" sheet while the host's `showExportSheet` is true, the "Export Complete" sheet
// while the export model's `completedExport` is present, and the "Error" alert while its
// `errorMessage` is. The host keeps those states and the hand-over between the sheets; the
// sheets are window-modal to `window`. Main thread only.
class ExportSheetPresenter : public QObject {
    Q_OBJECT

public:
    // `host` is the library screen's model or anything with its export parts:
    // exportViewModel(), showExportSheet(), setShowExportSheet(bool), dismissCompletion() and
    // the signal showExportSheetChanged(). It must outlive the presenter.
    template <typename Host>
    ExportSheetPresenter(Host& host, PhotoStore& store, QWidget* window)
        : ExportSheetPresenter(host.exportViewModel(), store, window,
                               HostBindings{[&host] { return host.showExportSheet(); },
                                            [&host](bool show) { host.setShowExportSheet(show); },
                                            [&host] { host.dismissCompletion(); }})
    {
        connect(&host, &Host::showExportSheetChanged, this, &ExportSheetPresenter::showExportSheetChanged);
    }
    ~ExportSheetPresenter() override;

    // Opens the export sheet (what the library's Export button does).
    void present();

    // The sheets and the alert on screen now, if any.
    ExportSheetView* exportSheet() const;
    ExportCompleteSheet* completeSheet() const;
    QMessageBox* errorAlert() const { return errorAlert_; }

    // The options of the sheet on screen, or of the last one: a sheet opened again starts from
    // the choices made in the one before, and the first from those the settings remember.
    ExportOptions exportOptions() const;

    // What "Review…" on the export sheet opens: the eye sheet, from the layer above, going
    // through `photos` in turn over `sheet`. Without one, reviewing is not offered.
    using ReviewOpener = std::function<void(QWidget* sheet, const PhotoList& photos)>;
    void setReviewOpener(ReviewOpener opener);

signals:
    // The completion sheet has just been put on screen.
    void completeSheetShown();

private:
    struct HostBindings {
        std::function<bool()> showExportSheet;
        std::function<void(bool)> setShowExportSheet;
        std::function<void()> dismissCompletion;
    };
    ExportSheetPresenter(ExportViewModel& model, PhotoStore& store, QWidget* window, HostBindings host);

    void showExportSheetChanged();
    void completedExportChanged();
    void errorMessageChanged();
    // Keeps the choices for the next sheet, and remembers those the settings keep.
    void choicesChanged(const ExportOptions& options);
    QWidget* frontWindow() const;

    ExportViewModel& model_;
    PhotoStore& store_;
    QPointer<QWidget> window_;
    HostBindings host_;
    QPointer<ExportSheetView> exportSheet_;
    QPointer<ExportCompleteSheet> completeSheet_;
    QPointer<QMessageBox> errorAlert_;
    ExportOptions lastChoices_;
    ReviewOpener openReview_;
};

}  // namespace dayloom
