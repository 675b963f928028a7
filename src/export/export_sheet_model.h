#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace dayloom {

class ExportViewModel;
class PhotoStore;

// What the "Export Montage" sheet shows and does: the figures of the export, the frame-rate
// choice, the enabled states and the progress overlay, all derived from the export model and the
// store. The sheet widget only draws these values and forwards clicks. Main thread only.
class ExportSheetModel : public QObject {
    Q_OBJECT

public:
    ExportSheetModel(ExportViewModel& model, PhotoStore& store, QObject* parent = nullptr);

    // --- the figures (pure) ---
    // Seconds of video: one frame per photo.
    static double durationSeconds(int photoCount, int fps);
    // Megabytes at the encoder's average rate of 6 megabits per second.
    static double estimatedMegabytes(int photoCount, int fps);
    // The whole percent of `progress` (0.456 → "45%").
    static QString percentText(double progress);
    // A frame-rate segment's label ("10 fps").
    static QString fpsLabel(int fps);

    // --- the form ---
    bool hasPhotos() const;
    int photoCount() const;
    QString photoCountText() const;
    QString durationText() const;       // "3.6 s"
    QString estimatedSizeText() const;  // "~2.7 MB"
    QStringList fpsLabels() const;      // one per offered frame rate, in order
    // Index of the chosen frame rate among the offered ones; -1 when it is none of them.
    int selectedFPSIndex() const;
    void selectFPSIndex(int index);
    QString footerText() const;
    bool alignEyes() const;
    void setAlignEyes(bool align);

    // --- buttons and dismissal ---
    bool cancelEnabled() const;
    bool exportEnabled() const;
    // False while an export runs: neither Escape nor the window's close button may close it.
    bool canDismiss() const;
    // "Stop" on the overlay: while an export runs and until it has been pressed.
    bool stopEnabled() const;

    // --- the progress overlay ---
    bool overlayVisible() const;
    double progress() const;
    QString percentText() const;
    QString statusText() const;

    // --- actions ---
    // "Cancel": asks the presenter to close the sheet.
    void cancel();
    // "Export": starts an export of every photo of the store; returns at once.
    void startExport();
    // "Stop": ends the running export cleanly (no video, no error); the form comes back.
    void stopExport();

signals:
    // Any value above may have changed.
    void changed();
    // The progress figures (progress, percentText, statusText) changed.
    void progressChanged();
    void dismissRequested();

private:
    ExportViewModel& model_;
    PhotoStore& store_;
    bool stopRequested_ = false;
};

}  // namespace dayloom
