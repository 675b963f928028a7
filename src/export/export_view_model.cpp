/*
 * Runs a montage export as a chain of steps, each checking the cancellation token it was given.
 * exportMontage resets the shown state and posts continueExport to the main thread, which sorts
 * the photos by date, builds frame references and loads a preview of the first one in the
 * background. startWriter writes the video on writer_ and posts its progress back to the main
 * thread; writerEnded handles a stop, photos cut too heavily or a failure, or else moves the file
 * on work_, and moveEnded publishes the final path. Every end resets cancellation_, clears
 * isExporting and emits exportMontageFinished, and each setter emits its own change signal.
 */
#include "export/export_view_model.h"

#include "platform/async.h"
#include "platform/image_io.h"
#include "platform/album_folders.h"
#include "store/photo_store.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QStringList>
#include <QThread>

#include <algorithm>

namespace dayloom {

namespace {
// Long side of the first photo's preview on the completion sheet.
constexpr int kPreviewPixels = 480;
}  // namespace

namespace {

// What the person fixed by hand, as the export uses it.
EyeChoice eyeChoiceFor(const std::optional<PhotoAdjustment>& adjustment)
{
    // No adjustment gives a default EyeChoice, which leaves the eyes to the export.
    EyeChoice choice;
    if (!adjustment)
        return choice;
    if (adjustment->hasManualEyes())
        choice.placedEyes = EyeLocations{*adjustment->leftEye, *adjustment->rightEye, QSizeF()};
    // With no face chosen, the first face (index 0) is used.
    choice.faceIndex = adjustment->faceIndex.value_or(0);
    return choice;
}

}  // namespace

ExportViewModel::ExportViewModel(QObject* parent)
    : QObject(parent)
{
}

ExportViewModel::~ExportViewModel()
{
    // A writer that outlives its model has nobody to deliver to: stop it, so it removes its file;
    // its pool then waits for it, so that quitting never leaves it running while the program ends.
    if (cancellation_)
        cancellation_->cancel();
}

// The setters here emit their signal every time, even when the value does not change.
void ExportViewModel::setIsExporting(bool exporting)
{
    isExporting_ = exporting;
    emit isExportingChanged();
}

void ExportViewModel::setExportProgress(double progress)
{
    exportProgress_ = progress;
    emit exportProgressChanged();
}

void ExportViewModel::setExportStatus(const QString& status)
{
    exportStatus_ = status;
    emit exportStatusChanged();
}

void ExportViewModel::setCompletedExport(std::optional<ExportCompletion> completion)
{
    completedExport_ = std::move(completion);
    emit completedExportChanged();
}

void ExportViewModel::setExportedVideoPath(std::optional<QString> path)
{
    exportedVideoPath_ = std::move(path);
    emit exportedVideoPathChanged();
}

void ExportViewModel::setExportPreviewImage(const QImage& image)
{
    exportPreviewImage_ = image;
    emit exportPreviewImageChanged();
}

void ExportViewModel::setErrorMessage(std::optional<QString> message)
{
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void ExportViewModel::setSelectedFPS(int fps)
{
    selectedFPS_ = fps;
    emit selectedFPSChanged();
}

void ExportViewModel::setAlignEyes(bool align)
{
    alignEyes_ = align;
    emit alignEyesChanged();
}

void ExportViewModel::setLeftOutPhotos(LeftOutPhotos photos)
{
    leftOutPhotos_ = std::move(photos);
    emit leftOutPhotosChanged();
}

void ExportViewModel::setHeavilyCutPhotos(PhotoList photos)
{
    heavilyCutPhotos_ = std::move(photos);
    emit heavilyCutPhotosChanged();
}

// Counts the left-out photos per reason and writes one sentence for each reason present. Example:
// 2 unreadable and 0 not drawn gives only "2 photos could not be read and were left out of the
// video."; with no such photos the result is an empty string.
QString ExportViewModel::leftOutSummary(const LeftOutPhotos& photos)
{
    const auto count = [&](LeftOutReason reason) {
        return int(std::count_if(photos.begin(), photos.end(), [&](const LeftOutPhoto& p) { return p.reason == reason; }));
    };
    QStringList sentences;
    if (const int unreadable = count(LeftOutReason::Unreadable); unreadable == 1)
        sentences << tr("1 photo could not be read and was left out of the video.");
    else if (unreadable > 1)
        sentences << tr("%1 photos could not be read and were left out of the video.").arg(unreadable);
    if (const int notDrawn = count(LeftOutReason::NotDrawn); notDrawn == 1)
        sentences << tr("1 photo could not be processed (not enough memory) and was left out of the video.");
    else if (notDrawn > 1)
        sentences << tr("%1 photos could not be processed (not enough memory) and were left out of the video.")
                         .arg(notDrawn);
    return sentences.join(QLatin1Char(' '));
}

// Clamps progress to 0 to 1 and never lets it go back, while the status text is always replaced.
// Example: shown 0.5, new 0.4 keeps 0.5; -0.3 becomes 0; 1.7 becomes 1.
void ExportViewModel::updateProgress(const QString& status, double progress)
{
    double p = progress <= 0 ? 0 : progress;
    p = std::min(p, 1.0);
    if (p >= exportProgress_)
        setExportProgress(p);
    setExportStatus(status);
}

// Only the frame rate and eye alignment come from this model; every other option keeps its
// default.
void ExportViewModel::exportMontage(const PhotoList& photos, PhotoStore& store)
{
    ExportOptions options;
    options.fps = selectedFPS_;
    options.alignEyes = alignEyes_;
    exportMontage(photos, store, options);
}

void ExportViewModel::exportMontage(const PhotoList& photos, PhotoStore& store, const ExportOptions& options)
{
    // An empty list never starts: there is an error and the finished signal, but isExporting is
    // left as it was.
    if (photos.empty()) {
        setErrorMessage(QStringLiteral("No photos to export"));
        emit exportMontageFinished();
        return;
    }
    // Each export gets its own token; tasks of an earlier export keep the old token, so they only
    // see their own stop.
    cancellation_ = std::make_shared<ExportCancellation>();
    setIsExporting(true);
    setCompletedExport(std::nullopt);
    setExportedVideoPath(std::nullopt);
    setExportPreviewImage(QImage());
    setLeftOutPhotos({});
    setHeavilyCutPhotos({});
    // Progress is set to 0 directly first because updateProgress would never lower a higher value
    // left from the last export.
    setExportProgress(0);
    updateProgress(QStringLiteral("Starting export…"), 0.02);
    // Let the screen draw the started state before the rest runs.
    postToMain(this, [this, photos, store = QPointer<PhotoStore>(&store), options, cancellation = cancellation_] {
        continueExport(photos, store, options, cancellation);
    });
}

void ExportViewModel::cancelExport()
{
    if (cancellation_)
        cancellation_->cancel();
}

void ExportViewModel::continueExport(const PhotoList& photos, QPointer<PhotoStore> store,
                                     const ExportOptions& options, Cancellation cancellation)
{
    if (cancellation->isCancelled()) {
        endCancelledExport();
        return;
    }
    if (!store) {
        cancellation_.reset();
        setErrorMessage(QStringLiteral("Could not load any photos"));
        setIsExporting(false);
        setExportStatus(QString());
        emit exportMontageFinished();
        return;
    }
    // These hold for the whole export, whatever changes meanwhile.
    const bool native = store->useNativeResolution();

    PhotoList sorted = photos;
    // A stable sort keeps photos with equal dates in the order they were given, which is also the
    // frames' order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Photo& a, const Photo& b) { return a.date < b.date; });
    std::vector<ExportFrameRef> frames;
    frames.reserve(sorted.size());
    for (const Photo& photo : sorted)
        frames.push_back(ExportFrameRef{store->localFilePath(photo), photo.filename, localDay(photo),
                                        eyeChoiceFor(store->adjustment(photo.id))});

    // A frame needs a local file or an album path; with none at all there is nothing the writer
    // could read.
    const bool anySource = std::any_of(frames.begin(), frames.end(), [](const ExportFrameRef& frame) {
        return frame.localPath || !frame.albumPath.isEmpty();
    });
    if (!anySource) {
        cancellation_.reset();
        setErrorMessage(QStringLiteral("Could not load any photos"));
        setIsExporting(false);
        setExportStatus(QString());
        emit exportMontageFinished();
        return;
    }

    std::shared_ptr<AlbumFolders> albums = store->sharedAlbumFolders();
    auto withPreview = [this, frames, sorted, options, native, albums, cancellation](QImage preview) {
        if (cancellation->isCancelled()) {
            endCancelledExport();
            return;
        }
        if (!preview.isNull())
            setExportPreviewImage(preview);
        startWriter(frames, sorted, options, native, albums, cancellation);
    };
    const ExportFrameRef& first = frames.front();
    runInBackground(
        work_, TaskPriority::UserInitiated, this,
        [localPath = first.localPath, albumPath = first.albumPath, albums] {
            // The preview comes from the local file when there is one, else from the albums; a
            // null preview leaves none shown and the export goes on.
            return localPath ? downsampledImage(*localPath, kPreviewPixels)
                             : montage::loadAlbumPhoto(albums.get(), albumPath, kPreviewPixels);
        },
        withPreview);
}

void ExportViewModel::startWriter(std::vector<ExportFrameRef> frames, PhotoList framePhotos,
                                  const ExportOptions& options, bool native, std::shared_ptr<AlbumFolders> albums,
                                  Cancellation cancellation)
{
    struct Outcome {
        std::optional<QString> path;
        QString error;
        LeftOutPhotos leftOut;
        PhotoList heavilyCut;
    };
    auto write = [self = QPointer<ExportViewModel>(this), frames = std::move(frames),
                  framePhotos = std::move(framePhotos), options, native, albums, cancellation] {
        const montage::ProgressCallback progress = [self, cancellation](const QString& status, double value) {
            postToMain(self, [self, cancellation, status, value] {
                // A stopped export shows no more steps, even those already on their way.
                if (!cancellation->isCancelled())
                    self->updateProgress(status, value);
            });
        };
        Outcome outcome;
        std::vector<LeftOutFrame> skipped;
        try {
            // The writer fills skipped with indices into frames; framePhotos is in the same order,
            // so each index maps back to its photo.
            outcome.path = montage::writeMontageVideo(frames, options, native, progress, albums.get(),
                                                      cancellation.get(), &skipped);
        } catch (const ExportCancelled&) {
        } catch (const CropTooSmall& problem) {
            // The heavily cut indices also map through framePhotos, then are sorted by date again.
            for (const std::size_t i : problem.heavilyCut())
                outcome.heavilyCut.push_back(framePhotos[i]);
            // Oldest first, as the photos of the video are.
            std::stable_sort(outcome.heavilyCut.begin(), outcome.heavilyCut.end(),
                             [](const Photo& a, const Photo& b) { return a.date < b.date; });
        } catch (const ExportError& e) {
            outcome.error = e.message();
        } catch (const std::exception& e) {
            outcome.error = QString::fromUtf8(e.what());
        }
        // Left-out photos are collected whatever the outcome, and writerEnded only keeps them on
        // success.
        for (const LeftOutFrame& frame : skipped)
            outcome.leftOut.push_back({framePhotos[frame.index], frame.reason});
        return outcome;
    };
    // The writing runs on writer_, apart from work_, which is used for the preview and the move.
    runInBackground(writer_, TaskPriority::UserInitiated, this, std::move(write),
                    [this, cancellation](Outcome outcome) {
                        writerEnded(outcome.path, outcome.error, std::move(outcome.leftOut),
                                    std::move(outcome.heavilyCut), cancellation);
                    });
}

void ExportViewModel::writerEnded(const std::optional<QString>& temporaryPath, const QString& error,
                                  LeftOutPhotos leftOut, PhotoList heavilyCut, Cancellation cancellation)
{
    if (cancellation->isCancelled()) {
        // Stopped after the last frame: the finished video is not wanted either.
        if (temporaryPath)
            montage::removeTemporaryVideo(*temporaryPath);
        endCancelledExport();
        return;
    }
    // Heavily cut photos end the export before any path or error is looked at.
    if (!heavilyCut.empty()) {
        // Not a failure: a question for the person, asked by whoever shows the photos.
        cancellation_.reset();
        setHeavilyCutPhotos(std::move(heavilyCut));
        setIsExporting(false);
        setExportStatus(QString());
        emit exportMontageFinished();
        return;
    }
    // Not stopped and no heavily cut photos, yet no file: the error text is shown, even if it is
    // empty.
    if (!temporaryPath) {
        failExport(error);
        return;
    }
    // 0.98 leaves the last step to the move; moveEnded sets 1.0.
    updateProgress(QStringLiteral("Saving export…"), 0.98);
    postToMain(this, [this, path = *temporaryPath, leftOut = std::move(leftOut), cancellation] {
        struct Moved {
            std::optional<QString> path;
            QString error;
        };
        runInBackground(
            work_, TaskPriority::Utility, this,
            [path, cancellation] {
                // A stop before the move removes the temporary video and returns no path, which
                // moveEnded then treats as stopped.
                if (cancellation->isCancelled()) {
                    montage::removeTemporaryVideo(path);
                    return Moved{};
                }
                try {
                    return Moved{montage::moveToExportsFolder(path), {}};
                } catch (const ExportError& e) {
                    return Moved{std::nullopt, e.message()};
                }
            },
            [this, leftOut, cancellation](Moved moved) { moveEnded(moved.path, moved.error, leftOut, cancellation); });
    });
}

void ExportViewModel::moveEnded(const std::optional<QString>& finalPath, const QString& error, LeftOutPhotos leftOut,
                                const Cancellation& cancellation)
{
    if (cancellation->isCancelled()) {
        // Stopped while the file was moving: take it back out of Exports.
        if (finalPath)
            QFile::remove(*finalPath);
        endCancelledExport();
        return;
    }
    if (!finalPath) {
        failExport(error);
        return;
    }
    // The token is cleared first, so a late cancelExport no longer reaches this finished export.
    cancellation_.reset();
    // Before the video is announced: whoever shows the video says what it lacks.
    setLeftOutPhotos(std::move(leftOut));
    setExportedVideoPath(finalPath);
    updateProgress(QStringLiteral("Export complete"), 1.0);
    setIsExporting(false);
    emit exportMontageFinished();
}

void ExportViewModel::failExport(const QString& description)
{
    cancellation_.reset();
    // The description follows a fixed prefix, so an empty description leaves just the prefix.
    setErrorMessage(QStringLiteral("Failed to create video: ") + description);
    setIsExporting(false);
    setExportStatus(QString());
    emit exportMontageFinished();
}

// A stop sets no error and leaves the progress value as it was; only the status is cleared.
void ExportViewModel::endCancelledExport()
{
    cancellation_.reset();
    setIsExporting(false);
    setExportStatus(QString());
    emit exportMontageFinished();
}

}  // namespace dayloom
