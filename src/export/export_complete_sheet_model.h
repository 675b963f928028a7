#pragma once

#include "platform/async.h"
#include <QDate>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>

namespace dayloom {

class ExportViewModel;

// Copies `source` into `folder` (made when missing) under the first of `nameFor(1)`,
// `nameFor(2)`, … that no file holds: the copy is written whole under a hidden name first and
// then takes a free name in one step that never replaces a file, also when another program
// writes there at the same moment. Returns the new file's path, or an empty string and `error`
// in words for the person. Any thread.
QString copyToNewFile(const QString& source, const QString& folder, const std::function<QString(int n)>& nameFor,
                      QString* error);

// The name of the `n`th video saved to Videos at `date`: "Dayloom Time-lapse 2026-12-16.mp4",
// then "Dayloom Time-lapse 2026-12-16 (2).mp4" and so on.
QString savedVideoName(const QDate& date, int n);

// What the "Export Complete" sheet shows and does: what the video lacks, the Videos save with its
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

    // --- the Videos save button ---
    bool isSavingToVideos() const { return isSavingToVideos_; }
    bool didSaveToVideos() const { return didSaveToVideos_; }
    // Where the last save put the video; empty before one succeeded.
    QString savedVideoPath() const { return savedVideoPath_; }
    QString saveToVideosText() const;    // "Save to Videos", "Saving…" or "Saved to Videos"
    QString saveToVideosSymbol() const;  // the symbol beside it; empty while saving
    bool saveToVideosEnabled() const;
    // Where the save puts the video, or where it went: the button's tooltip.
    QString saveToVideosHelp() const;
    bool doneEnabled() const;
    bool saveToFileEnabled() const;

    // --- actions ---
    // Copies the video into the "Dayloom" folder of the Videos folder (made when missing) under
    // a name of its own ("Dayloom Time-lapse 2026-12-16.mp4", then "… (2).mp4"): a video already
    // there is never replaced. Can be pressed again after a success, which saves another copy.
    // Failures end in the export model's error message ("Could not save the video to Videos: …").
    void saveToVideos();
    // Reports what the desktop could not do when sharing (no video player, no file manager).
    void reportShareFailure(const QString& message);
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
    // A Videos save or a file save has ended, whatever its outcome.
    void saveToVideosFinished();
    void saveToFileFinished();

private:
    void setSavingToVideos(bool saving);

    QString videoPath_;
    QImage previewImage_;
    QString leftOutText_;
    ExportViewModel& model_;
    std::function<void()> onDismiss_;
    bool isSavingToVideos_ = false;
    bool didSaveToVideos_ = false;
    QString savedVideoPath_;
    bool isSavingToFile_ = false;
    WorkerPool work_;  // last: waited for before what its work uses goes
};

}  // namespace dayloom
