#pragma once

#include "export/export_options.h"
#include "export/montage_export.h"
#include "platform/async.h"
#include "store/photo.h"

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace dayloom {

class AlbumFolders;
class PhotoStore;

// What the completion sheet shows: one finished export.
struct ExportCompletion {
    QUuid id;
    QString videoPath;

    friend bool operator==(const ExportCompletion& a, const ExportCompletion& b) { return a.id == b.id; }
};

// A photo that the last export left out of its video, and why.
struct LeftOutPhoto {
    Photo photo;
    LeftOutReason reason = LeftOutReason::Unreadable;

    friend bool operator==(const LeftOutPhoto&, const LeftOutPhoto&) = default;
};
using LeftOutPhotos = std::vector<LeftOutPhoto>;

// Turns the diary into one time-lapse video and publishes its progress for the export sheets.
// Main thread only: every property is read and written there, and every operation starts there
// and returns at once; the outcome arrives as property changes on the main thread. The writing
// runs on its own thread and reaches this object only while it lives.
class ExportViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isExporting READ isExporting WRITE setIsExporting NOTIFY isExportingChanged)
    Q_PROPERTY(double exportProgress READ exportProgress WRITE setExportProgress NOTIFY exportProgressChanged)
    Q_PROPERTY(QString exportStatus READ exportStatus WRITE setExportStatus NOTIFY exportStatusChanged)
    Q_PROPERTY(QImage exportPreviewImage READ exportPreviewImage WRITE setExportPreviewImage NOTIFY exportPreviewImageChanged)
    Q_PROPERTY(int selectedFPS READ selectedFPS WRITE setSelectedFPS NOTIFY selectedFPSChanged)
    Q_PROPERTY(bool alignEyes READ alignEyes WRITE setAlignEyes NOTIFY alignEyesChanged)

public:
    // The frame rates the picker offers, in this order.
    static constexpr std::array<int, 6> availableFPSOptions = {5, 10, 15, 24, 30, 60};

    explicit ExportViewModel(QObject* parent = nullptr);
    ~ExportViewModel() override;

    // --- published state (setters announce every assignment, also of an equal value) ---
    bool isExporting() const { return isExporting_; }
    void setIsExporting(bool exporting);
    double exportProgress() const { return exportProgress_; }
    void setExportProgress(double progress);
    QString exportStatus() const { return exportStatus_; }
    void setExportStatus(const QString& status);
    const std::optional<ExportCompletion>& completedExport() const { return completedExport_; }
    void setCompletedExport(std::optional<ExportCompletion> completion);
    const std::optional<QString>& exportedVideoPath() const { return exportedVideoPath_; }
    void setExportedVideoPath(std::optional<QString> path);
    QImage exportPreviewImage() const { return exportPreviewImage_; }  // null when none
    void setExportPreviewImage(const QImage& image);
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<QString> message);
    int selectedFPS() const { return selectedFPS_; }
    void setSelectedFPS(int fps);
    bool alignEyes() const { return alignEyes_; }
    void setAlignEyes(bool align);
    // The photos that the finished export could not put into its video, oldest first; set
    // together with `exportedVideoPath`, emptied when an export starts.
    const LeftOutPhotos& leftOutPhotos() const { return leftOutPhotos_; }
    void setLeftOutPhotos(LeftOutPhotos photos);
    // The photos that stopped the last export with Crop, oldest first: turned or shifted so far
    // that the crop every photo covers would be too small (see CropTooSmall). The export ended
    // without a video and without an error, for the person to choose what to do with them.
    // Emptied when an export starts.
    const PhotoList& heavilyCutPhotos() const { return heavilyCutPhotos_; }
    void setHeavilyCutPhotos(PhotoList photos);

    // What a finished export lacks, in words for the person ("2 photos could not be read and
    // were left out of the video."); empty when nothing was left out.
    static QString leftOutSummary(const LeftOutPhotos& photos);

    // Progress moves forward only; the status always changes.
    void updateProgress(const QString& status, double progress);

    // Starts an export of `photos` (oldest first) with the current frame rate, alignment and the
    // store's resolution setting; exportMontageFinished() follows once it has ended either way.
    void exportMontage(const PhotoList& photos, PhotoStore& store);
    // The same with everything `options` chooses: its frame rate and alignment instead of the
    // current ones, its shape and finishing. The photos are taken as given: choosing them by the
    // options' range and left-out photos is the caller's part.
    void exportMontage(const PhotoList& photos, PhotoStore& store, const ExportOptions& options);

    // Stops the running export (nothing happens when none runs). The writer stops within about
    // one frame and removes its temporary video; nothing reaches the Exports folder and no error
    // is set. Once it has stopped, `isExporting` becomes false, the status empty, and
    // exportMontageFinished() follows; the progress keeps its last value.
    void cancelExport();

signals:
    void isExportingChanged();
    void exportProgressChanged();
    void exportStatusChanged();
    void completedExportChanged();
    void exportedVideoPathChanged();
    void exportPreviewImageChanged();
    void errorMessageChanged();
    void selectedFPSChanged();
    void alignEyesChanged();
    void leftOutPhotosChanged();
    void heavilyCutPhotosChanged();
    // Not published state: they tell a caller that an operation has ended.
    void exportMontageFinished();

private:
    using Cancellation = std::shared_ptr<ExportCancellation>;
    void continueExport(const PhotoList& photos, QPointer<PhotoStore> store, const ExportOptions& options,
                        Cancellation cancellation);
    void startWriter(std::vector<ExportFrameRef> frames, PhotoList framePhotos, const ExportOptions& options,
                     bool native, std::shared_ptr<AlbumFolders> albums, Cancellation cancellation);
    void writerEnded(const std::optional<QString>& temporaryPath, const QString& error, LeftOutPhotos leftOut,
                     PhotoList heavilyCut, Cancellation cancellation);
    void moveEnded(const std::optional<QString>& finalPath, const QString& error, LeftOutPhotos leftOut,
                   const Cancellation& cancellation);
    void failExport(const QString& description);
    void endCancelledExport();

    // The running export's stop request; none while idle.
    Cancellation cancellation_;
    bool isExporting_ = false;
    double exportProgress_ = 0;
    QString exportStatus_;
    std::optional<ExportCompletion> completedExport_;
    std::optional<QString> exportedVideoPath_;
    QImage exportPreviewImage_;
    std::optional<QString> errorMessage_;
    int selectedFPS_ = 10;
    bool alignEyes_ = true;
    LeftOutPhotos leftOutPhotos_;
    PhotoList heavilyCutPhotos_;
    // Last, so that they are waited for before what their work uses goes. The writer has a pool of
    // its own: it runs for minutes, and must not hold up the preview.
    WorkerPool work_;
    WorkerPool writer_{1, QStringLiteral("Dayloom export writer")};
};

}  // namespace dayloom
