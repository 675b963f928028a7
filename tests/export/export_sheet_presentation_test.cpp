/*
 * Checks ExportSheetPresentation, which watches an ExportViewModel and hands over from the export
 * sheet to the completion sheet. The fixture opens the sheet, then drives the model's published
 * flags the way an export would, without encoding anything. A successful end closes the sheet and,
 * after a pause of kCompletionDelayMs, publishes a single completed export. A failure keeps the
 * sheet open, and a new export begun during the pause cancels the handover; the two ways out of
 * the result forget different amounts of state.
 */
#include "export/export_sheet_presentation.h"
#include "export/export_view_model.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace dayloom {
namespace {

// The hand-over between the two sheets, driven through the export model's published state as
// an export moves it.
class ExportSheetPresentationTest : public ::testing::Test {
protected:
    ExportSheetPresentationTest() { presentation.setShowExportSheet(true); }

    void runExport(std::optional<QString> video)
    {
        // The URL and any error are set while the export still counts as running, so both are in
        // the model when isExporting goes false.
        model.setIsExporting(true);
        model.setExportedVideoURL(video);
        if (!video)
            model.setErrorMessage(QStringLiteral("Failed to create video: Video writing failed"));
        model.setIsExporting(false);
    }

    ExportViewModel model{nullptr};
    // Declared after the model, so it is built on an existing model and destroyed before it.
    ExportSheetPresentation presentation{model};
};

TEST_F(ExportSheetPresentationTest, AFinishedExportClosesTheSheetAndOpensTheResultAfterAPause)
{
    QSignalSpy completed(&model, &ExportViewModel::completedExportChanged);
    QElapsedTimer sinceClose;
    // Starts the clock at the moment the sheet flag goes false, so the delay is measured from the
    // close.
    QObject::connect(&presentation, &ExportSheetPresentation::showExportSheetChanged, [&] {
        if (!presentation.showExportSheet())
            sinceClose.start();
    });
    runExport(QStringLiteral("/exports/Dayloom_1.mp4"));
    EXPECT_FALSE(presentation.showExportSheet());
    EXPECT_FALSE(presentation.pendingExportCompletion());
    // Right after the close nothing is pending and no completion is published yet; it comes only
    // after the pause.
    EXPECT_FALSE(model.completedExport());

    ASSERT_TRUE(completed.wait(5000));
    EXPECT_GE(sinceClose.elapsed(), ExportSheetPresentation::kCompletionDelayMs);
    ASSERT_TRUE(model.completedExport());
    EXPECT_EQ(model.completedExport()->videoURL, QStringLiteral("/exports/Dayloom_1.mp4"));
    EXPECT_FALSE(model.completedExport()->id.isNull());
    // Once only.
    EXPECT_FALSE(completed.wait(ExportSheetPresentation::kCompletionDelayMs * 2));
    EXPECT_EQ(completed.count(), 1);
}

TEST_F(ExportSheetPresentationTest, AFailedExportKeepsTheSheetOpen)
{
    QSignalSpy completed(&model, &ExportViewModel::completedExportChanged);
    runExport(std::nullopt);
    EXPECT_TRUE(presentation.showExportSheet());
    EXPECT_FALSE(presentation.pendingExportCompletion());
    EXPECT_FALSE(completed.wait(ExportSheetPresentation::kCompletionDelayMs * 2));
}

TEST_F(ExportSheetPresentationTest, TheResultIsNotShownWhenANewExportHasStartedMeanwhile)
{
    QSignalSpy completed(&model, &ExportViewModel::completedExportChanged);
    runExport(QStringLiteral("/exports/a.mp4"));
    // A new export starting within the pause is enough to keep the earlier result from being
    // shown.
    model.setIsExporting(true);
    EXPECT_FALSE(completed.wait(ExportSheetPresentation::kCompletionDelayMs * 2));
    EXPECT_FALSE(model.completedExport());
}

TEST_F(ExportSheetPresentationTest, DoneForgetsTheResultsAndClosingTheSheetOnlyTheCompletion)
{
    const QImage preview(8, 8, QImage::Format_RGB32);
    model.setExportedVideoURL(QStringLiteral("/exports/a.mp4"));
    model.setExportPreviewImage(preview);
    model.setCompletedExport(ExportCompletion{QUuid::createUuid(), QStringLiteral("/exports/a.mp4")});

    // Closing the result sheet clears only the completion; the URL and preview image stay in the
    // model.
    presentation.completionSheetClosed();
    EXPECT_FALSE(model.completedExport());
    EXPECT_TRUE(model.exportedVideoURL());
    EXPECT_FALSE(model.exportPreviewImage().isNull());

    model.setCompletedExport(ExportCompletion{QUuid::createUuid(), QStringLiteral("/exports/a.mp4")});
    // Done clears all three: the completion, the video URL and the preview.
    presentation.dismissCompletion();
    EXPECT_FALSE(model.completedExport());
    EXPECT_FALSE(model.exportedVideoURL());
    EXPECT_TRUE(model.exportPreviewImage().isNull());
}

}  // namespace
}  // namespace dayloom
