/*
 * Decides when the export sheet and the completion sheet appear, holding the export sheet's
 * visibility itself and using the export model's completedExport for the completion sheet. It
 * compares isExporting with its previous value to catch a running export ending with a video. That
 * ending marks a completion pending and hides the export sheet; hiding starts a single-shot timer,
 * whose timeout creates the completion only if a video remains, nothing exports and no completion
 * exists yet.
 */
#include "export/export_sheet_presentation.h"

#include "export/export_view_model.h"

#include <QUuid>

namespace dayloom {

ExportSheetPresentation::ExportSheetPresentation(ExportViewModel& model, QObject* parent)
    : QObject(parent), model_(model), wasExporting_(model.isExporting())
{
    completionDelay_.setSingleShot(true);
    completionDelay_.setInterval(kCompletionDelayMs);
    connect(&completionDelay_, &QTimer::timeout, this, &ExportSheetPresentation::presentCompletionIfStillWanted);
    connect(&model_, &ExportViewModel::isExportingChanged, this, &ExportSheetPresentation::exportingChanged);
}

void ExportSheetPresentation::setShowExportSheet(bool show)
{
    showExportSheet_ = show;
    emit showExportSheetChanged();
    if (!show && pendingExportCompletion_) {
        pendingExportCompletion_ = false;
        completionDelay_.start();
    }
}

void ExportSheetPresentation::exportingChanged()
{
    const bool was = wasExporting_;
    wasExporting_ = model_.isExporting();
    // An end without a video URL leaves the export sheet open.
    if (was && !model_.isExporting() && model_.exportedVideoURL()) {
        pendingExportCompletion_ = true;
        setShowExportSheet(false);
    }
}

void ExportSheetPresentation::presentCompletionIfStillWanted()
{
    if (model_.exportedVideoURL() && !model_.isExporting() && !model_.completedExport())
        model_.setCompletedExport(ExportCompletion{QUuid::createUuid(), *model_.exportedVideoURL()});
}

void ExportSheetPresentation::dismissCompletion()
{
    model_.setCompletedExport(std::nullopt);
    model_.setExportedVideoURL(std::nullopt);
    model_.setExportPreviewImage(QImage());
}

void ExportSheetPresentation::completionSheetClosed()
{
    if (model_.completedExport())
        model_.setCompletedExport(std::nullopt);
}

}  // namespace dayloom
