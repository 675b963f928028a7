/*
 * Backs the export sheet: each figure, label and enabled state is computed on request from the
 * export view model, the photo store and the local choices, and only the list of photos last
 * handed to the eye review is kept between calls. Signals from the store, the export model and the
 * review are funnelled into one changed signal, and each changed also reruns updateReview, so the
 * review follows whatever alters the photos to export. Setters of a choice go through choose,
 * which does nothing during an export and emits changed afterwards. The frame rate and eye
 * alignment live in the export model; range, shape, framing, stamp and left-out photos live in
 * choices_.
 */
#include "export/export_sheet_model.h"

#include "export/export_view_model.h"
#include "export/montage_export.h"
#include "store/photo_store.h"

#include <algorithm>
#include <cmath>

namespace dayloom {

ExportSheetModel::ExportSheetModel(ExportViewModel& model, PhotoStore& store, QObject* parent)
    : QObject(parent), model_(model), store_(store), today_([] { return QDate::currentDate(); }), review_(store)
{
    // The review's progress and results reach the sheet through the same changed signal as every
    // other value.
    connect(&review_, &EyeReview::changed, this, &ExportSheetModel::changed);
    // Whatever changes which photos are exported changes what is reviewed: follow every change.
    connect(this, &ExportSheetModel::changed, this, &ExportSheetModel::updateReview);
    // Seeds the typed rate with the current one, so the custom field has a value before Custom is
    // ever chosen.
    customFPS_ = model_.selectedFPS();
    connect(&store_, &PhotoStore::photosChanged, this, &ExportSheetModel::changed);
    connect(&store_, &PhotoStore::adjustmentsChanged, this, &ExportSheetModel::changed);
    connect(&store_, &PhotoStore::useNativeResolutionChanged, this, &ExportSheetModel::changed);
    connect(&model_, &ExportViewModel::selectedFPSChanged, this, &ExportSheetModel::changed);
    connect(&model_, &ExportViewModel::alignEyesChanged, this, &ExportSheetModel::changed);
    // Clearing stopRequested_ once an export ends lets Stop be enabled again for the next export;
    // changed refreshes the enabled states and progressChanged the overlay's figures.
    connect(&model_, &ExportViewModel::isExportingChanged, this, [this] {
        if (!model_.isExporting())
            stopRequested_ = false;
        emit changed();
        emit progressChanged();
    });
    connect(&model_, &ExportViewModel::exportProgressChanged, this, &ExportSheetModel::progressChanged);
    connect(&model_, &ExportViewModel::exportStatusChanged, this, &ExportSheetModel::progressChanged);
    // An export with Crop that stopped at photos turned too far asks about them here.
    connect(&model_, &ExportViewModel::heavilyCutPhotosChanged, this, [this] {
        // An empty list is skipped, so a warning already shown stays until the photos are left
        // out, another framing is chosen or a new list arrives.
        if (!model_.heavilyCutPhotos().empty())
            showCropProblem(model_.heavilyCutPhotos());
    });
    // No changed has been emitted yet, so the review is set up here; with alignment off the id
    // list is empty, equal to reviewed_, and nothing is analysed.
    updateReview();
}

double ExportSheetModel::durationSeconds(int photoCount, int fps)
{
    // A zero or negative rate gives 0 rather than a division by it; 36 photos at 10 fps give 3.6.
    return fps > 0 ? double(photoCount) / double(fps) : 0;
}

double ExportSheetModel::estimatedMegabytes(int photoCount, int fps)
{
    // The rate the encoder is given, so that the estimate is the size the file will have.
    return montage::estimatedMegabytes(std::size_t(std::max(photoCount, 0)), fps);
}

QString ExportSheetModel::percentText(double progress)
{
    // Clamped, then truncated: 0.456 gives 45, 1.2 gives 100, -0.1 gives 0.
    const double clamped = std::clamp(progress, 0.0, 1.0);
    return tr("%1%").arg(int(clamped * 100));
}

QString ExportSheetModel::fpsLabel(int fps)
{
    return tr("%1 fps").arg(fps);
}

bool ExportSheetModel::hasPhotos() const
{
    return !store_.photos().empty();
}

int ExportSheetModel::photoCount() const
{
    return int(photosToExport().size());
}

PhotoList ExportSheetModel::photosToExport() const
{
    // The store's adjustments are passed so the count matches the list the export takes, and
    // today() anchors the ranges counted from today.
    return dayloom::photosToExport(store_.photos(), choices_, store_.adjustments(), today());
}

QString ExportSheetModel::photoCountText() const
{
    const int count = photoCount();
    // The same filter without adjustments counts the photos that adjustments leave out: 40 without
    // and 37 with gives "37 (3 left out of time-lapses)".
    const int leftOutByHand = int(dayloom::photosToExport(store_.photos(), choices_, {}, today()).size()) - count;
    if (leftOutByHand == 0)
        return QString::number(count);
    return tr("%1 (%n left out of time-lapses)", "", leftOutByHand).arg(count);
}

QString ExportSheetModel::durationText() const
{
    // Uses the model's selected rate, so a custom rate counts the same as an offered one.
    return tr("%1 s").arg(QString::asprintf("%.1f", durationSeconds(photoCount(), model_.selectedFPS())));
}

QString ExportSheetModel::estimatedSizeText() const
{
    return tr("~%1 MB").arg(QString::asprintf("%.1f", estimatedMegabytes(photoCount(), model_.selectedFPS())));
}

QStringList ExportSheetModel::fpsLabels() const
{
    QStringList labels;
    for (int fps : ExportViewModel::availableFPSOptions)
        labels << fpsLabel(fps);
    return labels;
}

int ExportSheetModel::selectedFPSIndex() const
{
    // Once Custom is chosen it wins even when the typed rate equals an offered one, so the segment
    // stays on Custom.
    if (customFPSChosen_)
        return -1;
    const auto& options = ExportViewModel::availableFPSOptions;
    const auto found = std::find(options.begin(), options.end(), model_.selectedFPS());
    return found == options.end() ? -1 : int(found - options.begin());
}

void ExportSheetModel::selectFPSIndex(int index)
{
    const auto& options = ExportViewModel::availableFPSOptions;
    if (index < 0 || index >= int(options.size()) || model_.isExporting())
        return;
    // A preset click leaves Custom mode.
    customFPSChosen_ = false;
    model_.setSelectedFPS(options[size_t(index)]);
}

QString ExportSheetModel::customFPSLabel()
{
    return tr("Custom…");
}

bool ExportSheetModel::customFPSSelected() const
{
    const auto& options = ExportViewModel::availableFPSOptions;
    return customFPSChosen_ || std::find(options.begin(), options.end(), model_.selectedFPS()) == options.end();
}

void ExportSheetModel::selectCustomFPS()
{
    if (model_.isExporting())
        return;
    customFPSChosen_ = true;
    // The typed rate starts from the rate chosen so far.
    customFPS_ = std::clamp(model_.selectedFPS(), kMinCustomFPS, kMaxCustomFPS);
    model_.setSelectedFPS(customFPS_);
}

int ExportSheetModel::customFPS() const
{
    // While Custom is shown the field mirrors the model's rate; otherwise it shows the last typed
    // value kept in customFPS_.
    return customFPSSelected() ? model_.selectedFPS() : customFPS_;
}

void ExportSheetModel::setCustomFPS(int fps)
{
    if (model_.isExporting())
        return;
    customFPSChosen_ = true;
    customFPS_ = std::clamp(fps, kMinCustomFPS, kMaxCustomFPS);
    model_.setSelectedFPS(customFPS_);
}

QString ExportSheetModel::footerText() const
{
    const bool native = store_.useNativeResolution();
    QString shape;
    // Automatic returns at once without a shape word; the other shapes fall through to the size or
    // native text below.
    switch (choices_.shape) {
    case OutputShape::Automatic:
        return native ? tr("Native resolution · HEVC") : tr("Auto orientation · H.264 · 1080p");
    case OutputShape::Portrait:
        shape = tr("Portrait");
        break;
    case OutputShape::Landscape:
        shape = tr("Landscape");
        break;
    case OutputShape::Square:
        shape = tr("Square");
        break;
    }
    // A chosen shape keeps its proportions at the photos' resolution (see planOutputFormat).
    if (native)
        return tr("%1 at the photos’ resolution · HEVC").arg(shape);
    // When outputSizeFor gives no size, a default QSize is used for the numbers.
    const QSize size = outputSizeFor(choices_.shape).value_or(QSize());
    return tr("%1 · H.264 · %2 × %3").arg(shape).arg(size.width()).arg(size.height());
}

bool ExportSheetModel::alignEyes() const
{
    return model_.alignEyes();
}

void ExportSheetModel::setAlignEyes(bool align)
{
    if (model_.isExporting())
        return;
    model_.setAlignEyes(align);
}

template <typename Change>
void ExportSheetModel::choose(Change&& change)
{
    // Changes are refused while an export runs; afterwards changed makes every derived value and
    // the review recompute.
    if (model_.isExporting())
        return;
    change();
    emit changed();
}

QStringList ExportSheetModel::rangeLabels()
{
    return {tr("All"), tr("This Year"), tr("Last 12 Months"), tr("Custom…")};
}

int ExportSheetModel::rangeIndex() const
{
    return int(choices_.range);
}

void ExportSheetModel::selectRangeIndex(int index)
{
    // The index maps straight onto PhotoRange, so the enum's order must match rangeLabels.
    if (index < 0 || index > int(PhotoRange::Custom))
        return;
    choose([&] {
        choices_.range = PhotoRange(index);
        // A custom range starts as the whole diary, so that choosing it changes nothing yet: also
        // a photo dated after today, by a camera whose clock was wrong.
        if (choices_.range == PhotoRange::Custom && !choices_.customFrom.isValid() && !choices_.customTo.isValid()) {
            // Starting both ends at today makes the range reach today even when every photo is
            // older, while a photo dated later pushes the end past today.
            QDate first = today();
            QDate last = today();
            for (const Photo& photo : store_.photos()) {
                first = std::min(first, localDay(photo));
                last = std::max(last, localDay(photo));
            }
            choices_.customFrom = first;
            choices_.customTo = last;
        }
    });
}

bool ExportSheetModel::customRangeVisible() const
{
    return choices_.range == PhotoRange::Custom;
}

QDate ExportSheetModel::customFrom() const
{
    return choices_.customFrom;
}

QDate ExportSheetModel::customTo() const
{
    return choices_.customTo;
}

void ExportSheetModel::setCustomFrom(QDate day)
{
    choose([&] { choices_.customFrom = day; });
}

void ExportSheetModel::setCustomTo(QDate day)
{
    choose([&] { choices_.customTo = day; });
}

QStringList ExportSheetModel::shapeLabels()
{
    return {tr("Automatic"), tr("Portrait 1080 × 1920"), tr("Landscape 1920 × 1080"), tr("Square 1080 × 1080")};
}

int ExportSheetModel::shapeIndex() const
{
    return int(choices_.shape);
}

void ExportSheetModel::selectShapeIndex(int index)
{
    // The index maps straight onto OutputShape, in the order of shapeLabels.
    if (index < 0 || index > int(OutputShape::Square))
        return;
    choose([&] { choices_.shape = OutputShape(index); });
}

QStringList ExportSheetModel::framingLabels()
{
    return {tr("Black"), tr("Crop"), tr("Blurred")};
}

int ExportSheetModel::framingIndex() const
{
    return int(choices_.framing);
}

void ExportSheetModel::selectFramingIndex(int index)
{
    if (index < 0 || index > int(Framing::Blurred))
        return;
    choose([&] {
        choices_.framing = Framing(index);
        // Only Crop cuts photos, so the stored list is dropped; choosing Crop again does not bring
        // the warning back until a new list arrives.
        if (choices_.framing != Framing::Crop)
            heavilyCut_.clear();
    });
}

bool ExportSheetModel::dateStamp() const
{
    return choices_.dateStamp;
}

void ExportSheetModel::setDateStamp(bool stamp)
{
    choose([&] { choices_.dateStamp = stamp; });
}

QStringList ExportSheetModel::stampPositionLabels()
{
    return {tr("Bottom Left"), tr("Bottom Centre"), tr("Bottom Right")};
}

int ExportSheetModel::stampPositionIndex() const
{
    return int(choices_.stampPosition);
}

void ExportSheetModel::selectStampPositionIndex(int index)
{
    if (index < 0 || index > int(StampPosition::BottomRight))
        return;
    choose([&] { choices_.stampPosition = StampPosition(index); });
}

bool ExportSheetModel::stampPositionEnabled() const
{
    return choices_.dateStamp;
}

bool ExportSheetModel::evenOutLight() const
{
    return choices_.evenOutLight;
}

void ExportSheetModel::setEvenOutLight(bool even)
{
    choose([&] { choices_.evenOutLight = even; });
}

void ExportSheetModel::showCropProblem(const PhotoList& heavilyCut)
{
    // Stored whatever the framing; cropProblemVisible hides it unless Crop is chosen.
    heavilyCut_ = heavilyCut;
    emit changed();
}

bool ExportSheetModel::cropProblemVisible() const
{
    return !heavilyCut_.empty() && choices_.framing == Framing::Crop;
}

QString ExportSheetModel::cropProblemText() const
{
    const int n = int(heavilyCut_.size());
    // One photo gets its own singular sentence instead of "1 photos".
    const QString cut = n == 1 ? tr("1 photo would be cut heavily") : tr("%1 photos would be cut heavily").arg(n);
    return tr("Some photos are turned or shifted too far to crop; %1.").arg(cut);
}

void ExportSheetModel::leaveOutHeavilyCut()
{
    choose([&] {
        // Only ids not yet left out are added, so repeating this adds no duplicates; the longer
        // left-out list then shrinks photosToExport.
        for (const Photo& photo : heavilyCut_)
            if (std::find(choices_.leftOutPhotos.begin(), choices_.leftOutPhotos.end(), photo.id) ==
                choices_.leftOutPhotos.end())
                choices_.leftOutPhotos.push_back(photo.id);
        heavilyCut_.clear();
    });
}

void ExportSheetModel::useBlurredFraming()
{
    // Goes through selectFramingIndex, so the export guard applies and the crop warning is
    // dropped.
    selectFramingIndex(int(Framing::Blurred));
}

ExportOptions ExportSheetModel::exportOptions() const
{
    // The rate and alignment in choices_ are replaced by the export model's, which are the ones
    // the export uses.
    ExportOptions options = choices_;
    options.fps = model_.selectedFPS();
    options.alignEyes = model_.alignEyes();
    return options;
}

void ExportSheetModel::restoreChoices(const ExportOptions& options)
{
    choose([&] {
        // The incoming rate and alignment are discarded; the export model keeps those.
        const int fps = choices_.fps;
        const bool align = choices_.alignEyes;
        choices_ = options;
        choices_.fps = fps;
        choices_.alignEyes = align;
    });
}

QDate ExportSheetModel::today() const
{
    return today_();
}

void ExportSheetModel::setClock(std::function<QDate()> today)
{
    // Ranges counted from today depend on the clock, so every value is recomputed.
    today_ = std::move(today);
    emit changed();
}

bool ExportSheetModel::cancelEnabled() const
{
    return !model_.isExporting();
}

bool ExportSheetModel::exportEnabled() const
{
    // A range holding no photos disables Export.
    return !model_.isExporting() && photoCount() > 0;
}

bool ExportSheetModel::canDismiss() const
{
    return !model_.isExporting();
}

bool ExportSheetModel::stopEnabled() const
{
    // After one press Stop stays disabled until the export ends and isExportingChanged clears
    // stopRequested_.
    return model_.isExporting() && !stopRequested_;
}

bool ExportSheetModel::overlayVisible() const
{
    return model_.isExporting();
}

double ExportSheetModel::progress() const
{
    return model_.exportProgress();
}

QString ExportSheetModel::percentText() const
{
    return percentText(model_.exportProgress());
}

QString ExportSheetModel::statusText() const
{
    // Before the export reports a step, a starting message fills the empty status.
    return model_.exportStatus().isEmpty() ? tr("Starting export…") : model_.exportStatus();
}

void ExportSheetModel::cancel()
{
    if (cancelEnabled())
        emit dismissRequested();
}

void ExportSheetModel::startExport()
{
    if (!exportEnabled())
        return;
    // The photo list and options are taken now; later changes to the sheet do not reach this
    // export.
    model_.exportMontage(photosToExport(), store_, exportOptions());
}

void ExportSheetModel::updateReview()
{
    PhotoList photos;
    // With alignment off the list stays empty, so the review is handed no photos.
    if (model_.alignEyes()) {
        photos = photosToExport();
        // In the order of the video's frames.
        std::stable_sort(photos.begin(), photos.end(), [](const Photo& a, const Photo& b) { return a.date < b.date; });
    }
    std::vector<QUuid> ids;
    ids.reserve(photos.size());
    for (const Photo& photo : photos)
        ids.push_back(photo.id);
    // updateReview runs on every changed, including those the review itself emits; without this
    // check each of its progress updates would restart the analysis.
    if (ids == reviewed_)
        return;
    reviewed_ = std::move(ids);
    review_.analyse(photos);
}

bool ExportSheetModel::reviewVisible() const
{
    return model_.alignEyes() && (review_.isAnalysing() || !review_.photosNeedingLook().empty());
}

bool ExportSheetModel::reviewAnalysing() const
{
    return model_.alignEyes() && review_.isAnalysing();
}

double ExportSheetModel::reviewProgress() const
{
    return review_.progress();
}

QString ExportSheetModel::reviewText() const
{
    if (!reviewVisible())
        return QString();
    if (review_.isAnalysing())
        return tr("Looking at the eyes… %1").arg(percentText(review_.progress()));
    const int count = int(review_.photosNeedingLook().size());
    return count == 1 ? tr("1 photo needs a look") : tr("%1 photos need a look").arg(count);
}

PhotoList ExportSheetModel::photosToReview() const
{
    return model_.alignEyes() ? review_.photosNeedingLook() : PhotoList();
}

void ExportSheetModel::setReviewOffered(bool offered)
{
    reviewOffered_ = offered;
    emit changed();
}

bool ExportSheetModel::reviewEnabled() const
{
    // Needs an opener, no export, a finished analysis and at least one photo to look at.
    return reviewOffered_ && !model_.isExporting() && !review_.isAnalysing() && !photosToReview().empty();
}

void ExportSheetModel::review()
{
    if (reviewEnabled())
        emit reviewRequested(photosToReview());
}

void ExportSheetModel::stopExport()
{
    if (!stopEnabled())
        return;
    // Set before cancelExport so Stop is disabled at once, however long the export takes to end.
    stopRequested_ = true;
    emit changed();
    model_.cancelExport();
}

}  // namespace dayloom
