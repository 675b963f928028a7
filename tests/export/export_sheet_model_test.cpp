/*
 * Checks ExportSheetModel, the form-side model of the export sheet that reads from and writes to
 * an ExportViewModel and a photo store. The tests build the sheet over the fixture's model and
 * store, change either side, and read back the texts, enable flags and signals the sheet derives
 * from them. Later tests also start real exports through the sheet and wait for them, so the
 * overlay, Stop, Cancel and dismiss rules are followed across an export's whole run.
 */
#include "export/export_sheet_model.h"
#include "sheet_fixture.h"
#include "video_probe.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace dayloom {
namespace {

using test::SheetTest;

// One parameter row: the photo count and frame rate fed in, and the duration and size texts
// expected back.
struct FiguresCase {
    int photos;
    int fps;
    const char* duration;
    const char* size;
};

class ExportSheetFigures : public SheetTest, public ::testing::WithParamInterface<FiguresCase> {};

TEST_P(ExportSheetFigures, DurationAndEstimateFollowTheCountAndFrameRate)
{
    const FiguresCase& c = GetParam();
    setRecordOnlyPhotos(c.photos);
    ExportSheetModel sheet(model, *store);
    const auto& options = ExportViewModel::availableFPSOptions;
    // Turns the wanted rate into its picker index; every rate in the cases is one the picker
    // offers, so the search always finds it.
    sheet.selectFPSIndex(int(std::find(options.begin(), options.end(), c.fps) - options.begin()));
    EXPECT_EQ(model.selectedFPS(), c.fps);
    EXPECT_EQ(sheet.photoCountText(), QString::number(c.photos));
    // Duration is photos divided by frame rate to one decimal: 36/24 = 1.5 s, 1/60 ≈ 0.017 shows
    // as "0.0 s", 365/30 ≈ 12.17 shows as "12.2 s".
    EXPECT_EQ(sheet.durationText(), QString::fromUtf8(c.duration));
    // In every listed case the estimate carries the same figure as the duration, in megabytes,
    // with a leading "~".
    EXPECT_EQ(sheet.estimatedSizeText(), QString::fromUtf8(c.size));
}

INSTANTIATE_TEST_SUITE_P(Cases, ExportSheetFigures,
                         ::testing::Values(FiguresCase{36, 10, "3.6 s", "~3.6 MB"}, FiguresCase{36, 24, "1.5 s", "~1.5 MB"},
                                           FiguresCase{36, 5, "7.2 s", "~7.2 MB"}, FiguresCase{1, 60, "0.0 s", "~0.0 MB"},
                                           FiguresCase{365, 30, "12.2 s", "~12.2 MB"}));

// The percent text truncates rather than rounds: 0.456 gives "45%" and 0.999 gives "99%", so 100%
// appears only at a progress of 1.0.
TEST(ExportSheetModelFormat, PercentIsTheWholePartOfTheProgress)
{
    const struct {
        double progress;
        const char* text;
    } cases[] = {{0, "0%"}, {0.02, "2%"}, {0.456, "45%"}, {0.999, "99%"}, {1.0, "100%"}};
    for (const auto& c : cases)
        EXPECT_EQ(ExportSheetModel::percentText(c.progress), QString::fromUtf8(c.text)) << c.progress;
}

TEST_F(SheetTest, TheFormOffersEveryFrameRateAndNamesTheFormatOfTheSetting)
{
    setRecordOnlyPhotos(3);
    ExportSheetModel sheet(model, *store);
    EXPECT_EQ(sheet.fpsLabels(), (QStringList{"5 fps", "10 fps", "15 fps", "24 fps", "30 fps", "60 fps"}));
    // Index 1 of the six labels is 10 fps, the rate a fresh model starts with.
    EXPECT_EQ(sheet.selectedFPSIndex(), 1);

    QSignalSpy changed(&sheet, &ExportSheetModel::changed);
    store->setUseNativeResolution(false);
    EXPECT_EQ(sheet.footerText(), QStringLiteral("Auto orientation · H.264 · 1080p"));
    store->setUseNativeResolution(true);
    EXPECT_EQ(sheet.footerText(), QStringLiteral("Native resolution · HEVC"));
    // Each of the two setting changes must reach the sheet's changed signal, so the footer can be
    // redrawn.
    EXPECT_GE(changed.count(), 2);

    // A rate the picker does not offer selects no segment; indexes outside the list are ignored.
    model.setSelectedFPS(12);
    EXPECT_EQ(sheet.selectedFPSIndex(), -1);
    // With six rates the valid indexes are 0 to 5, so 6 and -1 both leave the 12 fps setting
    // untouched.
    sheet.selectFPSIndex(6);
    sheet.selectFPSIndex(-1);
    EXPECT_EQ(model.selectedFPS(), 12);

    sheet.setAlignEyes(true);
    EXPECT_TRUE(model.alignEyes());
    sheet.setAlignEyes(false);
    EXPECT_FALSE(model.alignEyes());
}

TEST_F(SheetTest, WithoutPhotosTheSheetIsEmptyAndCannotExport)
{
    ExportSheetModel sheet(model, *store);
    EXPECT_FALSE(sheet.hasPhotos());
    EXPECT_FALSE(sheet.exportEnabled());
    EXPECT_TRUE(sheet.cancelEnabled());
    QSignalSpy exporting(&model, &ExportViewModel::isExportingChanged);
    // With no photos, starting is a no-op: no exporting change and no error message.
    sheet.startExport();
    EXPECT_EQ(exporting.count(), 0);
    EXPECT_FALSE(model.errorMessage());

    // Photos arriving while the sheet is open bring the form.
    QSignalSpy changed(&sheet, &ExportSheetModel::changed);
    setRecordOnlyPhotos(2);
    EXPECT_GE(changed.count(), 1);
    EXPECT_TRUE(sheet.hasPhotos());
    EXPECT_TRUE(sheet.exportEnabled());
}

TEST_F(SheetTest, WhileExportingTheButtonsAreOffAndTheSheetStays)
{
    setLocalPhotos(2);
    ExportSheetModel sheet(model, *store);
    QSignalSpy dismiss(&sheet, &ExportSheetModel::dismissRequested);
    EXPECT_TRUE(sheet.canDismiss());
    EXPECT_FALSE(sheet.overlayVisible());

    sheet.startExport();
    ASSERT_TRUE(model.isExporting());
    EXPECT_TRUE(sheet.overlayVisible());
    EXPECT_FALSE(sheet.cancelEnabled());
    EXPECT_FALSE(sheet.exportEnabled());
    EXPECT_FALSE(sheet.canDismiss());
    // Right after the start, before any progress report, the overlay already shows a status and
    // 2%.
    EXPECT_EQ(sheet.statusText(), QStringLiteral("Starting export…"));
    EXPECT_EQ(sheet.percentText(), QStringLiteral("2%"));

    // Nothing of the form changes under the overlay, and Cancel is refused.
    sheet.selectFPSIndex(0);
    sheet.setAlignEyes(true);
    sheet.cancel();
    // The selectFPSIndex(0) above would have meant 5 fps; the model keeps its 10 fps while an
    // export runs.
    EXPECT_EQ(model.selectedFPS(), 10);
    EXPECT_FALSE(model.alignEyes());
    EXPECT_EQ(dismiss.count(), 0);

    // The overlay follows the model's progress.
    QSignalSpy progress(&sheet, &ExportSheetModel::progressChanged);
    model.updateProgress(QStringLiteral("Loading frame 1 of 2"), 0.456);
    EXPECT_GE(progress.count(), 1);
    EXPECT_EQ(sheet.percentText(), QStringLiteral("45%"));
    EXPECT_EQ(sheet.statusText(), QStringLiteral("Loading frame 1 of 2"));

    waitForExport();
    EXPECT_FALSE(sheet.overlayVisible());
    EXPECT_TRUE(sheet.canDismiss());
    EXPECT_FALSE(model.errorMessage()) << model.errorMessage()->toStdString();
    ASSERT_TRUE(model.exportedVideoPath());
    EXPECT_EQ(exportedFiles().size(), 1);

    // Once the export is over, Cancel dismisses again, exactly once.
    sheet.cancel();
    EXPECT_EQ(dismiss.count(), 1);
}

TEST_F(SheetTest, StopEndsTheExportWithoutAVideoOrAnError)
{
    setLocalPhotos(6);
    ExportSheetModel sheet(model, *store);
    EXPECT_FALSE(sheet.stopEnabled());
    sheet.startExport();
    ASSERT_TRUE(sheet.stopEnabled());
    QSignalSpy finished(&model, &ExportViewModel::exportMontageFinished);
    // Stop once the writer is at work.
    QSignalSpy status(&model, &ExportViewModel::exportStatusChanged);
    // Polls on status changes, each wait up to 60 s, until frame loading has begun or the export
    // ended on its own.
    while (!model.exportStatus().startsWith(QStringLiteral("Loading frame")) && model.isExporting())
        ASSERT_TRUE(status.wait(60000));
    sheet.stopExport();
    EXPECT_FALSE(sheet.stopEnabled());  // pressed once
    EXPECT_FALSE(sheet.cancelEnabled());
    // The spy is made before Stop, so a finish that already came through is counted and must not
    // be waited for again.
    if (finished.isEmpty()) {
        ASSERT_TRUE(finished.wait(60000));
    }
    EXPECT_FALSE(model.isExporting());
    EXPECT_FALSE(model.errorMessage());
    EXPECT_FALSE(model.exportedVideoPath());
    EXPECT_TRUE(exportedFiles().isEmpty());
    // A stopped export leaves no Dayloom_* file behind in the temporary folder.
    EXPECT_TRUE(QDir(home.filePath(QStringLiteral("tmp"))).entryList({QStringLiteral("Dayloom_*")}, QDir::Files).isEmpty());
    // Back to the form, ready for another export.
    EXPECT_FALSE(sheet.overlayVisible());
    EXPECT_TRUE(sheet.exportEnabled());
    EXPECT_TRUE(sheet.cancelEnabled());
    EXPECT_FALSE(sheet.stopEnabled());
}

TEST_F(SheetTest, ExportUsesEveryPhotoOfTheStore)
{
    setLocalPhotos(3);
    ExportSheetModel sheet(model, *store);
    sheet.selectFPSIndex(0);
    sheet.startExport();
    waitForExport();
    ASSERT_TRUE(model.exportedVideoPath());
    const test::VideoProbe video = test::probeVideo(*model.exportedVideoPath());
    ASSERT_TRUE(video.opened);
    EXPECT_EQ(video.presentationTimes.size(), 3u);
    // Index 0 is 5 fps, which the video's time base denominator shows, and each of the three
    // photos gives one frame.
    EXPECT_EQ(video.timeBaseDen, 5);
}

}  // namespace
}  // namespace dayloom
