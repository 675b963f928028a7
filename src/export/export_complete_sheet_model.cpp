#include "export/export_complete_sheet_model.h"

#include "export/export_view_model.h"
#include "platform/async.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

#include <QDir>
#include <QFileInfo>

namespace dayloom {

ExportCompleteSheetModel::ExportCompleteSheetModel(QString videoPath, QImage previewImage, ExportViewModel& model,
                                                   std::function<void()> onDismiss, QObject* parent)
    : QObject(parent),
      videoPath_(std::move(videoPath)),
      previewImage_(std::move(previewImage)),
      leftOutText_(ExportViewModel::leftOutSummary(model.leftOutPhotos())),
      model_(model),
      onDismiss_(std::move(onDismiss))
{
}

QString ExportCompleteSheetModel::saveToPhotosText() const
{
    if (isSavingToPhotos_)
        return tr("Saving…");
    return didSaveToPhotos_ ? tr("Saved to Photos") : tr("Save to Photos");
}

QString ExportCompleteSheetModel::saveToPhotosSymbol() const
{
    if (isSavingToPhotos_)
        return {};
    return didSaveToPhotos_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("photo.on.rectangle.angled");
}

bool ExportCompleteSheetModel::saveToPhotosEnabled() const
{
    return !isSavingToPhotos_;
}

bool ExportCompleteSheetModel::doneEnabled() const
{
    return !isSavingToPhotos_;
}

bool ExportCompleteSheetModel::saveToFileEnabled() const
{
    return !isSavingToFile_;
}

void ExportCompleteSheetModel::setSavingToPhotos(bool saving)
{
    isSavingToPhotos_ = saving;
    emit changed();
}

void ExportCompleteSheetModel::saveToPhotos()
{
    if (isSavingToPhotos_)
        return;
    setSavingToPhotos(true);
    model_.setErrorMessage(std::nullopt);
    connect(
        &model_, &ExportViewModel::saveVideoToPicturesFinished, this,
        [this] {
            if (!model_.errorMessage())
                didSaveToPhotos_ = true;
            setSavingToPhotos(false);
            emit saveToPhotosFinished();
        },
        Qt::SingleShotConnection);
    model_.saveVideoToPictures(videoPath_);
}

bool ExportCompleteSheetModel::prepareShare()
{
    if (!QFileInfo(videoPath_).isReadable()) {
        model_.setErrorMessage(tr("Exported video file is no longer available"));
        return false;
    }
    return true;
}

QString ExportCompleteSheetModel::proposedSavePath()
{
    return QDir(documentsDirectory()).filePath(QString::fromLatin1(kProposedFileName));
}

void ExportCompleteSheetModel::saveVideoToFile(const QString& destination)
{
    if (destination.isEmpty() || isSavingToFile_)
        return;
    isSavingToFile_ = true;
    emit changed();
    struct Outcome {
        bool saved;
        QString error;
    };
    // The copy runs off the main thread so a long video never freezes the window.
    runInBackground(
        work_, TaskPriority::UserInitiated, this,
        [source = videoPath_, destination] {
            Outcome outcome{false, {}};
            outcome.saved = copyFileAtomically(source, destination, &outcome.error);
            return outcome;
        },
        [this](Outcome outcome) {
            isSavingToFile_ = false;
            emit changed();
            if (outcome.saved)
                model_.setCompletedExport(std::nullopt);
            else
                model_.setErrorMessage(tr("Failed to save: ") + outcome.error);
            emit saveToFileFinished();
        });
}

void ExportCompleteSheetModel::done()
{
    if (doneEnabled() && onDismiss_)
        onDismiss_();
}

}  // namespace dayloom
