#pragma once

#include <QObject>
#include <QTimer>

namespace dayloom {

class ExportViewModel;

// When the two export sheets are on screen: the export sheet while `showExportSheet` is true,
// the completion sheet while the export model's `completedExport` is present. A finished export
// closes the export sheet and, once it has closed and 0.4 s have passed, opens the completion
// sheet for the new video; an export that ends without a video leaves the export sheet open.
// Main thread only.
class ExportSheetPresentation : public QObject {
    Q_OBJECT

public:
    // The pause between the export sheet closing and the completion sheet opening.
    static constexpr int kCompletionDelayMs = 400;

    explicit ExportSheetPresentation(ExportViewModel& model, QObject* parent = nullptr);

    ExportViewModel& exportViewModel() const { return model_; }

    bool showExportSheet() const { return showExportSheet_; }
    void setShowExportSheet(bool show);
    // An export finished and its completion sheet is still to be shown.
    bool pendingExportCompletion() const { return pendingExportCompletion_; }

    // The completion sheet's dismiss action ("Done"): forgets the finished export's results; its
    // file stays in Exports.
    void dismissCompletion();
    // The completion sheet was closed some other way (Escape, the window's close button).
    void completionSheetClosed();

signals:
    void showExportSheetChanged();

private:
    void exportingChanged();
    void presentCompletionIfStillWanted();

    ExportViewModel& model_;
    bool showExportSheet_ = false;
    bool pendingExportCompletion_ = false;
    bool wasExporting_ = false;
    QTimer completionDelay_;
};

}  // namespace dayloom
