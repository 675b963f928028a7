/*
 * Creates and removes the export sheet and the completion sheet as the host's flag and the export
 * model change, and shows the model's error message in a single window-modal alert. Each export
 * sheet gets a new ExportSheetModel seeded with the last choices; each change it reports is copied
 * to lastChoices_ and, when the remembered part differs, saved to the store's settings. Sheets are
 * taken down by clearing the pointer first, then dismissing and deleting them later. The alert is
 * parented to the frontmost sheet.
 */
#include "export/export_sheet_presenter.h"

#include "export/export_complete_sheet.h"
#include "export/export_complete_sheet_model.h"
#include "export/export_sheet_model.h"
#include "export/export_sheet_view.h"
#include "export/export_view_model.h"
#include "platform/error_alert.h"
#include "store/photo_store.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace dayloom {

ExportSheetPresenter::ExportSheetPresenter(ExportViewModel& model, PhotoStore& store, QWidget* window,
                                           HostBindings host)
    : QObject(window),
      model_(model),
      store_(store),
      window_(window),
      host_(std::move(host)),
      lastChoices_(withRememberedChoices({}, store.exportChoices()))
{
    connect(&model_, &ExportViewModel::completedExportChanged, this, &ExportSheetPresenter::completedExportChanged);
    connect(&model_, &ExportViewModel::errorMessageChanged, this, &ExportSheetPresenter::errorMessageChanged);
}

ExportSheetPresenter::~ExportSheetPresenter()
{
    // The sheets call back into this object and its host.
    delete exportSheet_;
    delete completeSheet_;
}

ExportSheetView* ExportSheetPresenter::exportSheet() const
{
    return exportSheet_;
}

ExportCompleteSheet* ExportSheetPresenter::completeSheet() const
{
    return completeSheet_;
}

ExportOptions ExportSheetPresenter::exportOptions() const
{
    ExportOptions options = lastChoices_;
    options.fps = model_.selectedFPS();
    options.alignEyes = model_.alignEyes();
    return options;
}

void ExportSheetPresenter::setReviewOpener(ReviewOpener opener)
{
    openReview_ = std::move(opener);
}

void ExportSheetPresenter::present()
{
    host_.setShowExportSheet(true);
}

void ExportSheetPresenter::showExportSheetChanged()
{
    // Only when asked and no sheet exists, so a repeated true notification opens nothing new.
    if (host_.showExportSheet() && !exportSheet_) {
        auto* sheetModel = new ExportSheetModel(model_, store_);
        // Restored before changed is connected, so restoring does not echo back into
        // choicesChanged.
        sheetModel->restoreChoices(lastChoices_);
        connect(sheetModel, &ExportSheetModel::changed, this,
                [this, sheetModel] { choicesChanged(sheetModel->exportOptions()); });
        exportSheet_ = new ExportSheetView(*sheetModel, window_);
        // The sheet's logic goes with the sheet.
        sheetModel->setParent(exportSheet_);
        connect(sheetModel, &ExportSheetModel::dismissRequested, this, [this] { host_.setShowExportSheet(false); });
        // Read once here: an opener set later does not reach a sheet already open.
        sheetModel->setReviewOffered(bool(openReview_));
        connect(sheetModel, &ExportSheetModel::reviewRequested, this, [this](const PhotoList& photos) {
            // The sheet may have been taken down between the request and this call.
            if (openReview_ && exportSheet_)
                openReview_(exportSheet_, photos);
        });
        exportSheet_->open();
    } else if (!host_.showExportSheet() && exportSheet_) {
        ExportSheetView* sheet = exportSheet_;
        // Cleared before dismiss so calls made during dismissal see no sheet; deleteLater because
        // the sheet may still be handling an event.
        exportSheet_ = nullptr;
        sheet->dismiss();
        sheet->deleteLater();
    }
}

void ExportSheetPresenter::completedExportChanged()
{
    const std::optional<ExportCompletion>& completion = model_.completedExport();
    if (completion && !completeSheet_) {
        auto* sheetModel = new ExportCompleteSheetModel(completion->videoPath, model_.exportPreviewImage(), model_,
                                                        [this] { host_.dismissCompletion(); });
        completeSheet_ = new ExportCompleteSheet(*sheetModel, window_);
        sheetModel->setParent(completeSheet_);
        // Closing the sheet otherwise than by Done forgets only the completion.
        connect(completeSheet_, &ExportCompleteSheet::closedByUser, this,
                [this] { model_.setCompletedExport(std::nullopt); });
        completeSheet_->open();
        emit completeSheetShown();
    } else if (!completion && completeSheet_) {
        ExportCompleteSheet* sheet = completeSheet_;
        completeSheet_ = nullptr;
        sheet->dismiss();
        sheet->deleteLater();
    }
}

void ExportSheetPresenter::choicesChanged(const ExportOptions& options)
{
    lastChoices_ = options;
    // The settings file is written only when a remembered choice changed, not for every step of
    // a custom range or rate.
    const ExportChoices remembered = rememberedChoices(options);
    // An unchanged remembered part writes nothing.
    if (remembered == store_.exportChoices())
        return;
    store_.setExportChoices(remembered);
    store_.saveSettings();
}

QWidget* ExportSheetPresenter::frontWindow() const
{
    // The completion sheet is checked first, then the export sheet, then the main window.
    if (completeSheet_)
        return completeSheet_;
    if (exportSheet_)
        return exportSheet_;
    return window_;
}

void ExportSheetPresenter::errorMessageChanged()
{
    const std::optional<QString>& message = model_.errorMessage();
    if (!message) {
        if (errorAlert_) {
            QMessageBox* alert = errorAlert_;
            errorAlert_ = nullptr;
            alert->close();
            alert->deleteLater();
        }
        return;
    }
    // A second message while the alert is open only replaces its text.
    if (errorAlert_) {
        errorAlert_->setText(*message);
        return;
    }
    errorAlert_ = new QMessageBox(QMessageBox::Warning, tr("Error"), *message, QMessageBox::Ok, frontWindow());
    errorAlert_->setObjectName(QStringLiteral("exportErrorAlert"));
    errorAlert_->setWindowModality(Qt::WindowModal);
    errorAlert_->button(QMessageBox::Ok)->setAccessibleName(tr("OK"));
    returnFocusWhenClosed(errorAlert_);
    // Clearing errorAlert_ before clearing the message makes the re-entrant errorMessageChanged
    // find no alert to close.
    connect(errorAlert_, &QMessageBox::finished, this, [this] {
        if (errorAlert_) {
            errorAlert_->deleteLater();
            errorAlert_ = nullptr;
        }
        if (model_.errorMessage())
            model_.setErrorMessage(std::nullopt);
    });
    errorAlert_->open();
}

}  // namespace dayloom
