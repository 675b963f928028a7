#pragma once

#include "export/export_options.h"
#include "export/eye_review.h"
#include "store/photo.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace dayloom {

class ExportViewModel;
class PhotoStore;

// What the "Export Montage" sheet shows and does: the figures of the export, the frame-rate
// choice, the choices of which photos, what shape and how the frames are finished, the enabled
// states and the progress overlay, all derived from the export model, the store and the choices
// made here. The sheet widget only draws these values and forwards clicks. Main thread only.
class ExportSheetModel : public QObject {
    Q_OBJECT

public:
    ExportSheetModel(ExportViewModel& model, PhotoStore& store, QObject* parent = nullptr);

    // --- the figures (pure) ---
    // Seconds of video: one frame per photo.
    static double durationSeconds(int photoCount, int fps);
    // Megabytes at the encoder's own average rate (montage::estimatedMegabytes).
    static double estimatedMegabytes(int photoCount, int fps);
    // The whole percent of `progress` (0.456 → "45%").
    static QString percentText(double progress);
    // A frame-rate segment's label ("10 fps").
    static QString fpsLabel(int fps);

    // --- the form ---
    // The store has photos (else the sheet shows its empty state).
    bool hasPhotos() const;
    // The photos of the chosen range, which the figures count and the export takes.
    int photoCount() const;
    PhotoList photosToExport() const;
    QString photoCountText() const;
    QString durationText() const;       // "3.6 s"
    QString estimatedSizeText() const;  // "~2.7 MB"
    QStringList fpsLabels() const;      // one per offered frame rate, in order
    // Index of the chosen frame rate among the offered ones; -1 when it is none of them, or when
    // the custom rate is chosen.
    int selectedFPSIndex() const;
    void selectFPSIndex(int index);
    // "Custom…": a rate of kMinCustomFPS to kMaxCustomFPS frames a second, typed in. On when
    // chosen, and whenever the rate is none of the offered ones.
    static QString customFPSLabel();
    bool customFPSSelected() const;
    void selectCustomFPS();
    int customFPS() const;
    void setCustomFPS(int fps);  // clamped to the range
    // The video's shape, codec and size: "Auto orientation · H.264 · 1080p",
    // "Square · H.264 · 1080 × 1080", "Portrait at the photos’ resolution · HEVC", …
    QString footerText() const;
    bool alignEyes() const;
    void setAlignEyes(bool align);

    // --- which photos, the shape, and how frames are finished ---
    // Each picker's entries in order, and the index of the chosen one.
    static QStringList rangeLabels();  // "All", "This Year", "Last 12 Months", "Custom…"
    int rangeIndex() const;
    void selectRangeIndex(int index);
    // The first and last day of a custom range, shown only for "Custom…".
    bool customRangeVisible() const;
    QDate customFrom() const;
    QDate customTo() const;
    void setCustomFrom(QDate day);
    void setCustomTo(QDate day);
    static QStringList shapeLabels();  // "Automatic", "Portrait 1080 × 1920", …
    int shapeIndex() const;
    void selectShapeIndex(int index);
    static QStringList framingLabels();  // "Black", "Crop", "Blurred"
    int framingIndex() const;
    void selectFramingIndex(int index);
    bool dateStamp() const;
    void setDateStamp(bool stamp);
    static QStringList stampPositionLabels();  // "Bottom Left", "Bottom Centre", "Bottom Right"
    int stampPositionIndex() const;
    void selectStampPositionIndex(int index);
    // The position matters only with a stamp.
    bool stampPositionEnabled() const;
    bool evenOutLight() const;
    void setEvenOutLight(bool even);

    // --- photos that a crop would cut heavily ---
    // Told by whoever planned the crop (see planCrop): these photos are turned or shifted so far
    // that a crop every photo covers would be small. The sheet says so and offers to leave them
    // out or to fill the edges with a blur instead; choosing either, or another framing, puts the
    // warning away.
    void showCropProblem(const PhotoList& heavilyCut);
    bool cropProblemVisible() const;
    // "Some photos are turned or shifted too far to crop; 3 photos would be cut heavily."
    QString cropProblemText() const;
    void leaveOutHeavilyCut();
    void useBlurredFraming();

    // --- photos whose eyes need a look before an aligned export ---
    // While eyes are aligned, the photos to export are analysed in the background as the export
    // would analyse them (see EyeReview); the sheet says how far that is, then how many photos
    // the export would draw unaligned, and offers to review them.
    bool reviewVisible() const;
    bool reviewAnalysing() const;
    double reviewProgress() const;  // 0 to 1
    // "Looking at the eyes… 40%", "3 photos need a look", "1 photo needs a look".
    QString reviewText() const;
    PhotoList photosToReview() const;
    bool reviewEnabled() const;
    // Whether the sheet's host can open the eye sheet; without, the count is shown alone.
    bool reviewOffered() const { return reviewOffered_; }
    void setReviewOffered(bool offered);
    // "Review…": asks for the eye sheet on each photo to review, in turn.
    void review();

    // Everything chosen, as the export takes it: the frame rate and alignment of the export
    // model with the choices above.
    ExportOptions exportOptions() const;
    // Takes the choices of an earlier sheet; the frame rate and alignment stay the export
    // model's.
    void restoreChoices(const ExportOptions& options);

    // The day the ranges count from; today unless a test sets a clock.
    QDate today() const;
    void setClock(std::function<QDate()> today);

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
    // "Export": starts an export of the photos of the chosen range; returns at once.
    void startExport();
    // "Stop": ends the running export cleanly (no video, no error); the form comes back.
    void stopExport();

signals:
    // Any value above may have changed.
    void changed();
    // The progress figures (progress, percentText, statusText) changed.
    void progressChanged();
    void dismissRequested();
    // The photos to open the eye sheet on, in turn.
    void reviewRequested(const PhotoList& photos);

private:
    // Changes one choice, unless an export runs, and tells the sheet.
    template <typename Change>
    void choose(Change&& change);
    // Starts the review's analysis of the photos an aligned export takes now, when they changed.
    void updateReview();

    ExportViewModel& model_;
    PhotoStore& store_;
    bool stopRequested_ = false;
    // The choices the export model does not keep (its frame rate and alignment it does).
    ExportOptions choices_;
    bool customFPSChosen_ = false;
    int customFPS_ = 10;
    PhotoList heavilyCut_;
    std::function<QDate()> today_;
    EyeReview review_;
    bool reviewOffered_ = true;
    std::vector<QUuid> reviewed_;  // the photos the review was last given, in order
};

}  // namespace dayloom
