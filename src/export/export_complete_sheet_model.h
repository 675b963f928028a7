#pragma once

#include "platform/async.h"
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

namespace dayloom {

class ExportViewModel;

// What the "Export Complete" sheet shows and does: what the video lacks, the Photos save with its
// three states, the checks before sharing, the copy to a file of the user's choice and "Done". Failures end in the
// export model's `errorMessage`. The sheet widget only draws these values. Main thread only.
class ExportCompleteSheetModel : public QObject {
    Q_OBJECT

public:
    // The name the save dialog proposes.
    static constexpr const char* kProposedFileName = "Dayloom_Montage.mp4";

    ExportCompleteSheetModel(QString videoPath, QImage previewImage, ExportViewModel& model,
                             std::function<void()> onDismiss, QObject* parent = nullptr);

    QString videoPath() const { return videoPath_; }
    QImage previewImage() const { return previewImage_; }  // null: the film placeholder
    // The photos the export left out and why, as the export model had them when the sheet was
    // made; empty when the video holds every photo.
    QString leftOutText() const { return leftOutText_; }

    // --- the Photos save button ---
    bool isSavingToPhotos() const { return isSavingToPhotos_; }
    bool didSaveToPhotos() const { return didSaveToPhotos_; }
    QString saveToPhotosText() const;    // "Save to Photos", "Saving…" or "Saved to Photos"
    QString saveToPhotosSymbol() const;  // the symbol beside it; empty while saving
    bool saveToPhotosEnabled() const;
    bool doneEnabled() const;
    bool saveToFileEnabled() const;

    // --- actions ---
    // Saves the video into the Pictures library; can be pressed again after a success.
    void saveToPhotos();
    // True when the video can be shared; otherwise reports that the file is gone.
    bool prepareShare();
    // Where the save dialog starts: the proposed name in Documents.
    static QString proposedSavePath();
    // Copies the video to `destination` (replacing a file there only once the copy is whole);
    // success closes the sheet, failure reports "Failed to save: " and the reason. An empty
    // destination (the dialog was cancelled) does nothing.
    void saveVideoToFile(const QString& destination);
    bool isSavingToFile() const { return isSavingToFile_; }
    // "Done".
    void done();

signals:
    // Any value above may have changed.
    void changed();
    // A Photos save or a file save has ended, whatever its outcome.
    void saveToPhotosFinished();
    void saveToFileFinished();

private:
    void setSavingToPhotos(bool saving);

    QString videoPath_;
    QImage previewImage_;
    QString leftOutText_;
    ExportViewModel& model_;
    std::function<void()> onDismiss_;
    bool isSavingToPhotos_ = false;
    bool didSaveToPhotos_ = false;
    bool isSavingToFile_ = false;    WorkerPool work_;  // last: waited for before what its work uses goes
};

}  // namespace dayloom
