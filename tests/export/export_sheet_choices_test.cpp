/*
 * Drives the export sheet's model, view and presenter over a diary held in a temporary HOME. The
 * tests check the photo count, duration and size figures for each range and rate, how each choice
 * reaches the export options, how choices carry over to the next sheet and the next run, the crop
 * warning and its two answers, the limits of the custom rate and range, and keyboard access. The
 * fixture helpers fill the store with photos on known days, either as records without files or as
 * real JPEGs in the store's photos folder. sheetModel fixes the clock at kToday so every range is
 * measured from a known day. Tests that export start from the sheet, wait for the fixture's export
 * model, then probe the written video for its frame count, time base or pixels.
 */
#include "export/export_sheet_model.h"
#include "export/export_sheet_presenter.h"
#include "export/export_sheet_view.h"
#include "gallery/gallery_model.h"
#include "sheet_fixture.h"
#include "frame_finishing_fixture.h"
#include "video_probe.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

namespace dayloom {
namespace {

// The fixed "today" for every sheet: 15 December 2026. The diary days and expected counts below
// are measured from it.
const QDate kToday(2026, 12, 15);

// The sheet's choices of photos, shape and finishing, over a diary of photos on known days.
class ExportSheetChoicesTest : public test::SheetTest {
protected:
    // Record-only photos (no files) taken at noon on these days.
    void setPhotosOn(const std::vector<QDate>& days)
    {
        // Replaces the store's photos with records whose files are never written, so only their
        // number and dates matter.
        PhotoList photos;
        for (const QDate& day : days)
            photos.push_back(Photo{QUuid::createUuid(), referenceSecondsFrom(QDateTime(day, QTime(12, 0))),
                                   QStringLiteral("none-%1.jpg").arg(day.toString(Qt::ISODate))});
        store->setPhotos(photos);
    }

    // Photos whose files are in the storage folder, taken at noon on these days, each of its
    // size (160 × 160 when no size is given) and of one light colour.
    PhotoList setLocalPhotosOn(const std::vector<QDate>& days, const std::vector<QSize>& sizes = {})
    {
        // Every file gets the same colour and only its size varies. The sizes list may be shorter
        // than the days, and the missing ones fall back to 160 × 160.
        PhotoList photos;
        for (std::size_t i = 0; i < days.size(); ++i) {
            const QString name = QStringLiteral("photo-%1.jpg").arg(i);
            // writeJpeg takes a path relative to HOME, so the store's photo folder path is first
            // made relative to it.
            writeJpeg(QDir(home.path()).relativeFilePath(QDir(store->photosDirectory()).filePath(name)),
                      solidImage(i < sizes.size() ? sizes[i] : QSize(160, 160), QColor(200, 150, 100)));
            photos.push_back(Photo{QUuid::createUuid(), referenceSecondsFrom(QDateTime(days[i], QTime(12, 0))), name});
        }
        store->setPhotos(photos);
        return photos;
    }

    std::unique_ptr<ExportSheetModel> sheetModel()
    {
        // The sheet is built on the fixture's shared export model and store, so exports it starts
        // run on `model`. The fixed clock makes "this year" and "last 12 months" count from
        // kToday.
        auto sheet = std::make_unique<ExportSheetModel>(model, *store);
        sheet->setClock([] { return kToday; });
        return sheet;
    }
    // The same with `range` chosen, and its days when it is Custom.
    std::unique_ptr<ExportSheetModel> sheetModel(PhotoRange range, QDate from, QDate to)
    {
        auto sheet = sheetModel();
        // The range index is the enum's value. The custom days are set only for Custom; the other
        // ranges ignore them.
        sheet->selectRangeIndex(int(range));
        if (range == PhotoRange::Custom) {
            sheet->setCustomFrom(from);
            sheet->setCustomTo(to);
        }
        return sheet;
    }
};

// 2 photos in 2024, 10 in the last days of 2025 (5 of them within the last 12 months), 20 in 2026.
std::vector<QDate> diaryDays()
{
    // 2 + 10 + 20 = 32 photos. The 2026 days run from 1 January in 15-day steps up to 13 October,
    // all before kToday. Of 11–20 December 2025, only 16–20 fall after 15 December 2025, so the
    // last 12 months hold 5 + 20 = 25.
    std::vector<QDate> days = {QDate(2024, 3, 1), QDate(2024, 3, 2)};
    for (int i = 0; i < 10; ++i)
        days.push_back(QDate(2025, 12, 11).addDays(i));  // 11 … 20 December 2025
    for (int i = 0; i < 20; ++i)
        days.push_back(QDate(2026, 1, 1).addDays(i * 15));
    return days;
}

TEST_F(ExportSheetChoicesTest, TheFiguresCountThePhotosOfTheRangeAtTheChosenRate)
{
    setPhotosOn(diaryDays());
    // From these cases the preset rates are 5, 10, 15 and 24 at indexes 0 to 3, and the duration
    // is count ÷ fps with one decimal: 25 at 24 fps gives 1.04, shown as "1.0 s". In every case
    // here the size estimate reads one MB per second of video.
    const struct {
        const char* name;
        PhotoRange range;
        QDate from, to;
        std::optional<int> presetIndex;  // else the custom rate below
        int customFPS;
        int count;
        const char* duration;
        const char* size;
    } cases[] = {
        {"all at 10 fps", PhotoRange::All, {}, {}, 1, 0, 32, "3.2 s", "~3.2 MB"},
        {"this year at 5 fps", PhotoRange::ThisYear, {}, {}, 0, 0, 20, "4.0 s", "~4.0 MB"},
        {"last 12 months at 24 fps", PhotoRange::Last12Months, {}, {}, 3, 0, 25, "1.0 s", "~1.0 MB"},
        {"custom days at a custom 2 fps", PhotoRange::Custom, QDate(2025, 12, 11), QDate(2025, 12, 14), {}, 2, 4,
         "2.0 s", "~2.0 MB"},
        {"custom range without photos", PhotoRange::Custom, QDate(2023, 1, 1), QDate(2023, 12, 31), 1, 0, 0, "0.0 s",
         "~0.0 MB"},
        {"all at a custom 1 fps", PhotoRange::All, {}, {}, {}, 1, 32, "32.0 s", "~32.0 MB"},
    };
    for (const auto& c : cases) {
        auto sheet = sheetModel(c.range, c.from, c.to);
        // A preset index picks an offered rate; without one the custom rate is typed, as in 4
        // photos from 11–14 December at 2 fps, giving 2.0 s.
        if (c.presetIndex)
            sheet->selectFPSIndex(*c.presetIndex);
        else
            sheet->setCustomFPS(c.customFPS);
        EXPECT_EQ(sheet->photoCount(), c.count) << c.name;
        EXPECT_EQ(sheet->photoCountText(), QString::number(c.count)) << c.name;
        EXPECT_EQ(sheet->durationText(), QString::fromUtf8(c.duration)) << c.name;
        EXPECT_EQ(sheet->estimatedSizeText(), QString::fromUtf8(c.size)) << c.name;
        EXPECT_EQ(int(sheet->photosToExport().size()), c.count) << c.name;
        // Export is enabled only when the range holds at least one photo; the empty 2023 range
        // turns it off.
        EXPECT_EQ(sheet->exportEnabled(), c.count > 0) << c.name;
        EXPECT_EQ(sheet->exportOptions().range, c.range) << c.name;
    }
}

TEST_F(ExportSheetChoicesTest, TheDefaultsKeepTheExportOfBeforeAndEveryChoiceReachesTheOptions)
{
    // The tests below need only a few record-only photos, because they check choices and not
    // counts.
    setRecordOnlyPhotos(3);
    auto sheet = sheetModel();
    EXPECT_EQ(ExportSheetModel::framingLabels(), (QStringList{"Black", "Crop", "Blurred"}));
    EXPECT_EQ(ExportSheetModel::stampPositionLabels(), (QStringList{"Bottom Left", "Bottom Centre", "Bottom Right"}));
    EXPECT_EQ(ExportSheetModel::shapeLabels(), (QStringList{"Automatic", "Portrait 1080 × 1920",
                                                            "Landscape 1920 × 1080", "Square 1080 × 1080"}));
    EXPECT_EQ(ExportSheetModel::rangeLabels(), (QStringList{"All", "This Year", "Last 12 Months", "Custom…"}));

    // The sheet's options are the defaults, except for alignEyes, which comes from the fixture's
    // export model.
    ExportOptions expected;
    expected.alignEyes = false;  // as the fixture leaves the export model
    EXPECT_EQ(sheet->exportOptions(), expected);
    EXPECT_FALSE(sheet->stampPositionEnabled());
    EXPECT_FALSE(sheet->customRangeVisible());
    EXPECT_FALSE(sheet->customFPSSelected());

    // Only a lower bound on the changed signals is checked, not one signal per choice.
    QSignalSpy changed(sheet.get(), &ExportSheetModel::changed);
    sheet->selectFramingIndex(2);
    sheet->setDateStamp(true);
    // Index 1 is BottomCentre; shape index 3 is Square and rate index 4 is 30 fps, as the expected
    // options below show.
    sheet->selectStampPositionIndex(1);
    sheet->setEvenOutLight(true);
    sheet->selectShapeIndex(3);
    sheet->selectRangeIndex(1);
    sheet->setAlignEyes(true);
    sheet->selectFPSIndex(4);
    EXPECT_GE(changed.count(), 6);
    expected.framing = Framing::Blurred;
    expected.dateStamp = true;
    expected.stampPosition = StampPosition::BottomCentre;
    expected.evenOutLight = true;
    expected.shape = OutputShape::Square;
    expected.range = PhotoRange::ThisYear;
    expected.alignEyes = true;
    expected.fps = 30;
    EXPECT_EQ(sheet->exportOptions(), expected);
    EXPECT_TRUE(sheet->stampPositionEnabled());

    // Indexes outside the lists change nothing.
    sheet->selectFramingIndex(-1);
    sheet->selectFramingIndex(3);
    sheet->selectStampPositionIndex(3);
    sheet->selectShapeIndex(4);
    sheet->selectRangeIndex(4);
    sheet->selectRangeIndex(-1);
    EXPECT_EQ(sheet->exportOptions(), expected);
}

TEST_F(ExportSheetChoicesTest, ASheetOpenedAgainStartsFromTheChoicesOfTheOneBefore)
{
    setRecordOnlyPhotos(3);
    ExportOptions earlier;
    earlier.framing = Framing::Crop;
    earlier.dateStamp = true;
    earlier.stampPosition = StampPosition::BottomLeft;
    earlier.evenOutLight = true;
    earlier.shape = OutputShape::Landscape;
    earlier.range = PhotoRange::Custom;
    earlier.customFrom = QDate(2001, 1, 1);
    earlier.customTo = QDate(2001, 1, 2);
    earlier.fps = 60;          // the export model's own
    earlier.alignEyes = true;  // the export model's own
    auto sheet = sheetModel();
    // restoreChoices takes framing, stamp, light, shape, range and the custom days, but fps and
    // alignEyes stay the export model's own, 10 and false.
    sheet->restoreChoices(earlier);
    ExportOptions expected = earlier;
    expected.fps = 10;
    expected.alignEyes = false;
    EXPECT_EQ(sheet->exportOptions(), expected);
    // Indexes follow the enum order: Crop is 1, Landscape is 2 and BottomLeft is 0. A restored
    // Custom range shows its day pickers.
    EXPECT_EQ(sheet->framingIndex(), 1);
    EXPECT_EQ(sheet->shapeIndex(), 2);
    EXPECT_EQ(sheet->stampPositionIndex(), 0);
    EXPECT_TRUE(sheet->customRangeVisible());
}

TEST_F(ExportSheetChoicesTest, ThePresenterKeepsTheChoicesFromOneSheetToTheNext)
{
    setRecordOnlyPhotos(3);
    QWidget window;
    GalleryModel gallery{*store};
    ExportSheetPresenter presenter{gallery, *store, &window};
    // Finds the framing picker by its accessible name, because each new sheet is a new widget.
    const auto framingOf = [](QWidget* sheet) -> QComboBox* {
        for (QComboBox* combo : sheet->findChildren<QComboBox*>())
            if (combo->accessibleName() == QStringLiteral("Framing"))
                return combo;
        return nullptr;
    };
    presenter.present();
    ASSERT_TRUE(presenter.exportSheet());
    QComboBox* framing = framingOf(presenter.exportSheet());
    ASSERT_TRUE(framing);
    EXPECT_EQ(framing->currentIndex(), 0);
    framing->setCurrentIndex(2);
    // setCurrentIndex alone does not emit activated, which QComboBox sends only for a user's pick,
    // so the test sends it to act as one.
    emit framing->activated(2);
    EXPECT_EQ(presenter.exportOptions().framing, Framing::Blurred);

    // Hiding the sheet through the gallery removes it, so the presenter no longer holds one; the
    // choice must survive in the presenter.
    gallery.setShowExportSheet(false);
    EXPECT_FALSE(presenter.exportSheet());
    presenter.present();
    ASSERT_TRUE(presenter.exportSheet());
    framing = framingOf(presenter.exportSheet());
    ASSERT_TRUE(framing);
    EXPECT_EQ(framing->currentIndex(), 2);
    EXPECT_EQ(presenter.exportOptions().framing, Framing::Blurred);
}

TEST_F(ExportSheetChoicesTest, PhotosTooFarToCropAreNamedAndCanBeLeftOutOrBlurred)
{
    setPhotosOn(diaryDays());
    const struct {
        const char* name;
        int cut;
        bool leaveOut;  // else use the blur
        const char* text;
    } cases[] = {
        {"one, left out", 1, true, "Some photos are turned or shifted too far to crop; 1 photo would be cut heavily."},
        {"three, left out", 3, true, "Some photos are turned or shifted too far to crop; 3 photos would be cut heavily."},
        {"two, blurred", 2, false, "Some photos are turned or shifted too far to crop; 2 photos would be cut heavily."},
    };
    for (const auto& c : cases) {
        auto sheet = sheetModel();
        sheet->selectFramingIndex(int(Framing::Crop));
        const PhotoList photos = store->photos();
        // Takes `c.cut` photos in the store's order, from the sixth on, as the ones the crop would
        // cut heavily.
        const PhotoList cut(photos.begin() + 5, photos.begin() + 5 + c.cut);
        sheet->showCropProblem(cut);
        ASSERT_TRUE(sheet->cropProblemVisible()) << c.name;
        EXPECT_EQ(sheet->cropProblemText(), QString::fromUtf8(c.text)) << c.name;
        // Leaving them out keeps Crop and drops those photos (32 − cut); the blur keeps all 32 and
        // switches the framing to Blurred. Both answers hide the warning.
        if (c.leaveOut)
            sheet->leaveOutHeavilyCut();
        else
            sheet->useBlurredFraming();
        EXPECT_FALSE(sheet->cropProblemVisible()) << c.name;
        const PhotoList exported = sheet->photosToExport();
        EXPECT_EQ(sheet->photoCount(), c.leaveOut ? 32 - c.cut : 32) << c.name;
        for (const Photo& photo : cut)
            EXPECT_EQ(std::find(exported.begin(), exported.end(), photo) != exported.end(), !c.leaveOut) << c.name;
        EXPECT_EQ(sheet->exportOptions().framing, c.leaveOut ? Framing::Crop : Framing::Blurred) << c.name;
    }
    // Another framing puts the warning away too.
    auto sheet = sheetModel();
    sheet->selectFramingIndex(int(Framing::Crop));
    sheet->showCropProblem({store->photos().front()});
    sheet->selectFramingIndex(int(Framing::Black));
    EXPECT_FALSE(sheet->cropProblemVisible());
}

TEST_F(ExportSheetChoicesTest, ACustomRateStaysWithinOneToSixtyAndGivesWayToTheOfferedOnes)
{
    setRecordOnlyPhotos(12);
    auto sheet = sheetModel();
    // A custom rate starts from the rate chosen before, 10, and no preset segment is selected,
    // which shows as index -1.
    sheet->selectCustomFPS();
    EXPECT_TRUE(sheet->customFPSSelected());
    EXPECT_EQ(sheet->selectedFPSIndex(), -1);
    EXPECT_EQ(sheet->customFPS(), 10);  // from the rate chosen before
    const struct {
        int typed;
        int rate;
    } cases[] = {{12, 12}, {0, 1}, {-5, 1}, {61, 60}, {60, 60}, {1, 1}};
    for (const auto& c : cases) {
        sheet->setCustomFPS(c.typed);
        EXPECT_EQ(model.selectedFPS(), c.rate) << c.typed;
        EXPECT_EQ(sheet->exportOptions().fps, c.rate) << c.typed;
    }
    // The last typed rate is 1, so 12 photos last 12.0 s.
    EXPECT_EQ(sheet->durationText(), QStringLiteral("12.0 s"));
    // Even a custom rate that one of the offered ones equals stays custom until a segment is chosen.
    sheet->setCustomFPS(10);
    EXPECT_TRUE(sheet->customFPSSelected());
    EXPECT_EQ(sheet->selectedFPSIndex(), -1);
    sheet->selectFPSIndex(2);
    EXPECT_FALSE(sheet->customFPSSelected());
    EXPECT_EQ(model.selectedFPS(), 15);
    EXPECT_EQ(sheet->selectedFPSIndex(), 2);
}

// Three photos are enough for the rate checks, and they show that a custom rate of 10 stays custom
// until segment 2, 15 fps, is chosen.
TEST_F(ExportSheetChoicesTest, ACustomRangeStartsAsTheWholeDiary)
{
    // A photo dated 40 days after kToday moves the end of the custom range past today.
    const QDate wrongClock = kToday.addDays(40);  // a photo dated after today
    const struct {
        const char* name;
        std::vector<QDate> days;
        QDate to;
        int count;
    } cases[] = {
        {"a diary up to now", diaryDays(), kToday, 32},
        {"a photo from a camera whose clock ran ahead",
         [&] {
             std::vector<QDate> days = diaryDays();
             days.push_back(wrongClock);
             return days;
         }(),
         wrongClock, 33},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setPhotosOn(c.days);
        auto sheet = sheetModel();
        const int all = sheet->photoCount();
        sheet->selectRangeIndex(int(PhotoRange::Custom));
        EXPECT_TRUE(sheet->customRangeVisible());
        // The new custom range runs from the earliest photo to the later of today and the last
        // photo, so it holds the same photos as All.
        EXPECT_EQ(sheet->customFrom(), QDate(2024, 3, 1));
        EXPECT_EQ(sheet->customTo(), c.to);
        EXPECT_EQ(sheet->photoCount(), c.count);
        EXPECT_EQ(sheet->photoCount(), all);
    }
}

TEST_F(ExportSheetChoicesTest, TheExportTakesOnlyThePhotosOfTheRangeAndChoicesWaitWhileItRuns)
{
    setLocalPhotos(5);  // taken one second apart in 2001
    auto sheet = sheetModel();
    sheet->selectRangeIndex(int(PhotoRange::Custom));
    sheet->setCustomFrom(QDate(2001, 1, 1));
    sheet->setCustomTo(QDate(2001, 12, 31));
    ASSERT_EQ(sheet->photoCount(), 5);
    // An end before the start leaves no photo, and export is turned off.
    sheet->setCustomTo(QDate(2000, 12, 31));
    EXPECT_EQ(sheet->photoCount(), 0);
    EXPECT_FALSE(sheet->exportEnabled());
    // Three of them: the store's photos after the second, by their ids.
    PhotoList photos = store->photos();
    for (std::size_t i = 0; i < 2; ++i)
        photos[i].date = referenceSecondsFrom(QDateTime(QDate(2000, 6, 1), QTime(12, 0)));
    store->setPhotos(photos);
    sheet->setCustomFrom(QDate(2001, 1, 1));
    sheet->setCustomTo(QDate(2001, 12, 31));
    ASSERT_EQ(sheet->photoCount(), 3);

    // Once exporting, changes to framing, stamp, light, range and rate must leave the options as
    // they were.
    sheet->startExport();
    ASSERT_TRUE(model.isExporting());
    const ExportOptions before = sheet->exportOptions();
    sheet->selectFramingIndex(1);
    sheet->setDateStamp(true);
    sheet->setEvenOutLight(true);
    sheet->selectRangeIndex(0);
    sheet->setCustomFPS(3);
    EXPECT_EQ(sheet->exportOptions(), before);
    waitForExport();
    ASSERT_TRUE(model.exportedVideoPath());
    const test::VideoProbe video = test::probeVideo(*model.exportedVideoPath());
    // The video has one frame for each of the three photos in the range, not for all five in the
    // store.
    EXPECT_EQ(video.presentationTimes.size(), 3u);
}

// A photo the person left out of time-lapses is not in the video; the count says how many are
// missing for that reason, and takes a photo back in as soon as it is included again.
TEST_F(ExportSheetChoicesTest, PhotosLeftOutOfTimeLapsesAreCountedAndNotExported)
{
    setLocalPhotos(4);
    auto sheet = sheetModel();
    ASSERT_EQ(sheet->photoCountText(), QStringLiteral("4"));
    QSignalSpy changed(sheet.get(), &ExportSheetModel::changed);
    const PhotoList photos = store->photos();
    // An adjustment whose last field is true leaves photos 1 and 2 out of time-lapses; the sheet
    // hears of the store change and emits changed.
    for (std::size_t i : {1u, 2u})
        store->setAdjustment(PhotoAdjustment{photos[i].id, {}, {}, {}, true});
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_EQ(sheet->photoCount(), 2);
    EXPECT_EQ(sheet->photoCountText(), QStringLiteral("2 (2 left out of time-lapses)"));
    // An adjustment with only an id lets photo 2 back in, so the text becomes 3 with 1 left out,
    // and the video has 3 frames.
    store->setAdjustment(PhotoAdjustment{photos[2].id});
    EXPECT_EQ(sheet->photoCountText(), QStringLiteral("3 (1 left out of time-lapses)"));

    sheet->startExport();
    waitForExport();
    ASSERT_TRUE(model.exportedVideoPath());
    EXPECT_EQ(test::probeVideo(*model.exportedVideoPath()).presentationTimes.size(), 3u);
}

// The range chooses the photos and the rate their times: the video has one frame per photo of
// the range, frame k at k / fps.
TEST_F(ExportSheetChoicesTest, TheVideoHasAFrameForEachPhotoOfTheRangeAtTheChosenRate)
{
    // 2 in 2024, 3 in December 2025, 4 in 2026.
    setLocalPhotosOn({QDate(2024, 3, 1), QDate(2024, 3, 2), QDate(2025, 12, 10), QDate(2025, 12, 20),
                      QDate(2025, 12, 30), QDate(2026, 1, 5), QDate(2026, 4, 1), QDate(2026, 8, 1), QDate(2026, 12, 1)});
    // From kToday: this year holds the four 2026 photos. The last 12 months add 20 and 30 December
    // 2025, but not the 10th, giving 6. The custom 2 March 2024 to 20 December 2025 keeps 2 March,
    // 10 December and 20 December, giving 3.
    const struct {
        const char* name;
        PhotoRange range;
        QDate from, to;
        int fps;  // a custom rate
        int frames;
    } cases[] = {
        {"all at 2 fps", PhotoRange::All, {}, {}, 2, 9},
        {"this year at 3 fps", PhotoRange::ThisYear, {}, {}, 3, 4},
        {"last 12 months at 7 fps", PhotoRange::Last12Months, {}, {}, 7, 6},
        {"custom days at 1 fps", PhotoRange::Custom, QDate(2024, 3, 2), QDate(2025, 12, 20), 1, 3},
    };
    for (const auto& c : cases) {
        auto sheet = sheetModel(c.range, c.from, c.to);
        sheet->setCustomFPS(c.fps);
        sheet->startExport();
        waitForExport();
        ASSERT_TRUE(model.exportedVideoPath()) << c.name;
        const test::VideoProbe video = test::probeVideo(*model.exportedVideoPath());
        // The time base is 1/fps, so frame k's presentation time is simply k.
        EXPECT_EQ(video.timeBaseDen, c.fps) << c.name;
        std::vector<int64_t> times;
        for (int k = 0; k < c.frames; ++k)
            times.push_back(k);
        EXPECT_EQ(video.presentationTimes, times) << c.name;
    }
}

// An export with Crop whose photos leave too small a shared area ends without a video and
// without an error; the sheet names the photos, and either answer exports a video without black.
TEST_F(ExportSheetChoicesTest, ACropTooSmallAsksAboutThePhotosAndEitherAnswerExports)
{
    const std::vector<QDate> days = {QDate(2026, 5, 1), QDate(2026, 5, 2), QDate(2026, 5, 3), QDate(2026, 5, 4)};
    // The third photo is 400 × 100, far wider than the square output, so it is the one the crop
    // would cut heavily.
    const PhotoList photos = setLocalPhotosOn(days, {QSize(160, 160), QSize(160, 160), QSize(400, 100), QSize(160, 160)});
    for (const bool leaveOut : {true, false}) {
        auto sheet = sheetModel();
        sheet->selectFramingIndex(int(Framing::Crop));
        sheet->selectShapeIndex(int(OutputShape::Square));
        sheet->startExport();
        waitForExport();
        // The first export stops with no video, no error and no export running, and names
        // photos[2] for the sheet's warning.
        EXPECT_FALSE(model.exportedVideoPath()) << leaveOut;
        EXPECT_FALSE(model.errorMessage()) << leaveOut;
        EXPECT_FALSE(model.isExporting()) << leaveOut;
        EXPECT_EQ(model.heavilyCutPhotos(), PhotoList{photos[2]}) << leaveOut;
        ASSERT_TRUE(sheet->cropProblemVisible()) << leaveOut;
        EXPECT_EQ(sheet->cropProblemText(),
                  QStringLiteral("Some photos are turned or shifted too far to crop; 1 photo would be cut heavily."));

        if (leaveOut)
            sheet->leaveOutHeavilyCut();
        else
            sheet->useBlurredFraming();
        sheet->startExport();
        waitForExport();
        ASSERT_TRUE(model.exportedVideoPath()) << leaveOut;
        EXPECT_TRUE(model.heavilyCutPhotos().empty());
        // Asked with true, the probe also returns decoded frames, whose pixels are checked for
        // black blocks.
        const test::VideoProbe video = test::probeVideo(*model.exportedVideoPath(), true);
        EXPECT_EQ(QSize(video.width, video.height), QSize(1080, 1080));
        // Leaving it out gives 3 frames; the blur keeps all 4.
        ASSERT_EQ(video.frames.size(), leaveOut ? 3u : 4u);
        for (const QImage& frame : video.frames)
            EXPECT_FALSE(test::hasBlackBlock(frame, 16)) << leaveOut;
    }
}

// The framing, the stamp and its corner, even light and the shape are kept in the settings file
// while they differ from the defaults, and the next sheet (even of the next run) starts from them.
TEST_F(ExportSheetChoicesTest, TheLastChoicesAreRememberedWhileTheyDifferFromTheDefaults)
{
    setRecordOnlyPhotos(3);
    // Reads the whole settings file, or nothing when it cannot be opened.
    const auto settingsText = [&] {
        QFile file(store->settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QWidget window;
    {
        GalleryModel gallery{*store};
        ExportSheetPresenter presenter{gallery, *store, &window};
        presenter.present();
        ASSERT_TRUE(presenter.exportSheet());
        ExportSheetModel* sheet = presenter.exportSheet()->findChild<ExportSheetModel*>();
        ASSERT_TRUE(sheet);
        // The rate is not a remembered choice, so setting it writes no export key.
        sheet->setCustomFPS(24);
        EXPECT_FALSE(settingsText().contains("export"));
        sheet->selectFramingIndex(int(Framing::Blurred));
        sheet->setDateStamp(true);
        sheet->selectStampPositionIndex(int(StampPosition::BottomLeft));
        sheet->setEvenOutLight(true);
        sheet->selectShapeIndex(int(OutputShape::Landscape));
        // Each choice that differs from its default is written right away, in this order, at the
        // end of the settings.
        EXPECT_TRUE(settingsText().endsWith(R"("exportFraming":"blurred","exportDateStamp":true,)"
                                            R"("exportDateStampPosition":"bottomLeft","exportEvenLight":true,)"
                                            R"("exportShape":"landscape"})"))
            << settingsText().toStdString();
        // Returning even light and framing to their defaults removes their keys, while the shape
        // stays.
        sheet->setEvenOutLight(false);
        sheet->selectFramingIndex(int(Framing::Black));
        EXPECT_FALSE(settingsText().contains("exportEvenLight"));
        EXPECT_FALSE(settingsText().contains("exportFraming"));
        EXPECT_TRUE(settingsText().contains(R"("exportShape":"landscape")"));
    }
    // The next run.
    PhotoStore again(albums);
    EXPECT_EQ(again.exportChoices().shape, QStringLiteral("landscape"));
    GalleryModel gallery{again};
    ExportSheetPresenter presenter{gallery, again, &window};
    presenter.present();
    ASSERT_TRUE(presenter.exportSheet());
    ExportSheetModel* sheet = presenter.exportSheet()->findChild<ExportSheetModel*>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->shapeIndex(), int(OutputShape::Landscape));
    EXPECT_EQ(sheet->framingIndex(), int(Framing::Black));
    EXPECT_TRUE(sheet->dateStamp());
    EXPECT_EQ(sheet->stampPositionIndex(), int(StampPosition::BottomLeft));
    EXPECT_FALSE(sheet->evenOutLight());
    // The footer names the shape with its fixed size and codec; with native resolution on, it
    // changes at once to the photos' resolution and HEVC.
    EXPECT_EQ(sheet->footerText(), QStringLiteral("Landscape · H.264 · 1920 × 1080"));
    again.setUseNativeResolution(true);
    EXPECT_EQ(sheet->footerText(), QStringLiteral("Landscape at the photos’ resolution · HEVC"));
}

TEST_F(ExportSheetChoicesTest, EveryChoiceHasANameAndIsReachedByTab)
{
    setPhotosOn(diaryDays());
    auto sheet = sheetModel();
    ExportSheetView view(*sheet);
    view.show();
    QApplication::setActiveWindow(&view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    const QStringList names = {"Photos", "Align Eyes", "Shape", "Framing", "Date Stamp", "Date Stamp Position",
                               "Even Out Light", "Cancel", "Export"};
    // Disabled controls are skipped by Tab: turn on what enables them.
    sheet->setDateStamp(true);
    sheet->selectCustomFPS();
    sheet->selectRangeIndex(int(PhotoRange::Custom));
    sheet->selectFramingIndex(int(Framing::Crop));
    sheet->showCropProblem({store->photos().front()});
    QStringList reached;
    QWidget* start = QApplication::focusWidget();
    ASSERT_TRUE(start);
    QWidget* rateSegment = nullptr;
    // Walks focus by Tab for at most 60 steps, stopping when focus returns to its start or is
    // lost.
    for (int step = 0; step < 60; ++step) {
        QWidget* focused = QApplication::focusWidget();
        if (!focused)
            break;
        reached << focused->accessibleName();
        // The frame-rate segments are recognised by their description, because each segment has
        // its own name.
        if (focused->accessibleDescription() == QStringLiteral("Frame Rate"))
            rateSegment = focused;
        QTest::keyClick(focused, Qt::Key_Tab);
        if (QApplication::focusWidget() == start)
            break;
    }
    for (const QString& name : names + QStringList{"From", "To", "Frames per second", "Leave Them Out", "Use Blurred"})
        EXPECT_TRUE(reached.contains(name)) << name.toStdString() << " not reached; reached: "
                                            << reached.join(QStringLiteral(", ")).toStdString();
    // Screen readers read a combo box by its current entry: each one also says what it chooses.
    for (const QComboBox* combo : view.findChildren<QComboBox*>())
        EXPECT_FALSE(combo->accessibleDescription().isEmpty()) << combo->accessibleName().toStdString();
    // Tab enters the frame-rate segments once; the arrow keys go along them, to the custom rate too.
    ASSERT_TRUE(rateSegment);
    rateSegment->setFocus();
    QStringList segments;
    // Eight Right presses go along the segments from the one Tab reached, and must pass both 30
    // fps and the custom rate.
    for (int step = 0; step < 8; ++step) {
        segments << QApplication::focusWidget()->accessibleName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    }
    EXPECT_TRUE(segments.contains(QStringLiteral("Custom Frame Rate"))) << segments.join(", ").toStdString();
    EXPECT_TRUE(segments.contains(QStringLiteral("30 fps"))) << segments.join(", ").toStdString();
    // The pickers show the model's choices and pass new ones on.
    QComboBox* framing = nullptr;
    for (QComboBox* combo : view.findChildren<QComboBox*>())
        if (combo->accessibleName() == QStringLiteral("Framing"))
            framing = combo;
    ASSERT_TRUE(framing);
    EXPECT_EQ(framing->count(), 3);
    // Down on the picker from Black selects Crop in the model, and a model change moves the picker
    // back, as index 2 shows.
    sheet->selectFramingIndex(int(Framing::Black));
    framing->setFocus();
    QTest::keyClick(framing, Qt::Key_Down);
    EXPECT_EQ(sheet->exportOptions().framing, Framing::Crop);
    sheet->selectFramingIndex(2);
    EXPECT_EQ(framing->currentIndex(), 2);
}

}  // namespace
}  // namespace dayloom
