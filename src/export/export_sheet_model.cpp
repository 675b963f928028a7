#include "export/export_sheet_model.h"

#include "export/export_view_model.h"
#include "store/photo_store.h"

#include <algorithm>
#include <cmath>

namespace dayloom {

namespace {
// The encoder's average rate in megabits per second, and megabytes per megabit.
constexpr double kMegabitsPerSecond = 6;
constexpr double kMegabytesPerMegabit = 0.125;
}  // namespace

ExportSheetModel::ExportSheetModel(ExportViewModel& model, PhotoStore& store, QObject* parent)
    : QObject(parent), model_(model), store_(store)
{
    connect(&store_, &PhotoStore::photosChanged, this, &ExportSheetModel::changed);
    connect(&store_, &PhotoStore::useNativeResolutionChanged, this, &ExportSheetModel::changed);
    connect(&model_, &ExportViewModel::selectedFPSChanged, this, &ExportSheetModel::changed);
    connect(&model_, &ExportViewModel::alignEyesChanged, this, &ExportSheetModel::changed);
    connect(&model_, &ExportViewModel::isExportingChanged, this, [this] {
        if (!model_.isExporting())
            stopRequested_ = false;
        emit changed();
        emit progressChanged();
    });
    connect(&model_, &ExportViewModel::exportProgressChanged, this, &ExportSheetModel::progressChanged);
    connect(&model_, &ExportViewModel::exportStatusChanged, this, &ExportSheetModel::progressChanged);
}

double ExportSheetModel::durationSeconds(int photoCount, int fps)
{
    return fps > 0 ? double(photoCount) / double(fps) : 0;
}

double ExportSheetModel::estimatedMegabytes(int photoCount, int fps)
{
    return durationSeconds(photoCount, fps) * kMegabitsPerSecond * kMegabytesPerMegabit;
}

QString ExportSheetModel::percentText(double progress)
{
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
    return int(store_.photos().size());
}

QString ExportSheetModel::photoCountText() const
{
    return QString::number(photoCount());
}

QString ExportSheetModel::durationText() const
{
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
    const auto& options = ExportViewModel::availableFPSOptions;
    const auto found = std::find(options.begin(), options.end(), model_.selectedFPS());
    return found == options.end() ? -1 : int(found - options.begin());
}

void ExportSheetModel::selectFPSIndex(int index)
{
    const auto& options = ExportViewModel::availableFPSOptions;
    if (index < 0 || index >= int(options.size()) || model_.isExporting())
        return;
    model_.setSelectedFPS(options[size_t(index)]);
}

QString ExportSheetModel::footerText() const
{
    return store_.useNativeResolution() ? tr("Native resolution · HEVC") : tr("Auto orientation · H.264 · 1080p");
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

bool ExportSheetModel::cancelEnabled() const
{
    return !model_.isExporting();
}

bool ExportSheetModel::exportEnabled() const
{
    return !model_.isExporting() && hasPhotos();
}

bool ExportSheetModel::canDismiss() const
{
    return !model_.isExporting();
}

bool ExportSheetModel::stopEnabled() const
{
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
    model_.exportMontage(store_.photos(), store_);
}

void ExportSheetModel::stopExport()
{
    if (!stopEnabled())
        return;
    stopRequested_ = true;
    emit changed();
    model_.cancelExport();
}

}  // namespace dayloom
