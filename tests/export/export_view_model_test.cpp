/*
 * Exercises the export view model from its idle defaults through full exports, failures, left-out
 * photos and cancellation at each stage. The fixture records every status the model publishes,
 * with the progress read at that moment, so tests can compare the whole status sequence and check
 * that progress only climbs. `startStore` must run before `localPhoto` or `exportAndWait`, since
 * both dereference the store it creates. Each export is awaited through `exportMontageFinished`,
 * and the finished video is inspected with `probeVideo` for its size, time base, codec and frame
 * colours.
 */
#include "export/export_view_model.h"
#include "export_fixture.h"
#include "store/photo_store.h"
#include "support/fake_album_folders.h"
#include "support/test_images.h"
#include "video_probe.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace dayloom {
namespace {

// The view model with a store over scripted album folders (not writable, so the store keeps its own
// files) and a record of every status it publishes.
class ExportViewModelTest : public test::ExportTest {
protected:
    ExportViewModelTest()
    {
        albums->setWriteProblem(QStringLiteral("The Pictures folder cannot be written"));
        // Connected in the constructor, before any test body runs, so `statuses` and `progresses`
        // hold every change in order; the two lists stay the same length, and entry i of each
        // comes from the same signal.
        QObject::connect(&model, &ExportViewModel::exportStatusChanged, [this] {
            statuses << model.exportStatus();
            progresses.push_back(model.exportProgress());
        });
    }

    PhotoStore& startStore()
    {
        // The store is created per test rather than in the fixture, so each test decides when
        // loading begins and can change store settings afterwards.
        store = std::make_unique<PhotoStore>(albums);
        // Wait only while the list is missing or still loading; if it is already loaded,
        // `photosChanged` may never fire again and the spy would time out.
        if (!store->hasPhotoList() || store->isLoadingPhotoList()) {
            QSignalSpy listed(store.get(), &PhotoStore::photosChanged);
            EXPECT_TRUE(listed.wait(10000));
        }
        return *store;
    }

    // A photo whose file is in the storage folder.
    Photo localPhoto(const QString& name, double date, const QImage& image)
    {
        // The JPEG is written under the store's photos directory, through a path made relative to
        // the temporary home, so the returned Photo can name the file by its bare name.
        writeJpeg(QDir(home.path()).relativeFilePath(QDir(store->photosDirectory()).filePath(name)), image);
        // Each photo gets a fresh UUID; the date is what orders frames in the video, not the list
        // position.
        return Photo{QUuid::createUuid(), date, name};
    }

    // Blocks until the model reports the export finished, for up to 120 seconds.
    void exportAndWait(const PhotoList& photos)
    {
        QSignalSpy finished(&model, &ExportViewModel::exportMontageFinished);
        model.exportMontage(photos, *store);
        // Some exports, such as an empty list, finish inside `exportMontage` itself; the spy has
        // then already caught the signal and waiting would time out. A failed ASSERT only returns
        // from this helper.
        if (finished.isEmpty()) {
            ASSERT_TRUE(finished.wait(120000));
        }
    }

    // Shared with the store, which is built over it; tests read `writes()` to confirm an export
    // never wrote into the album folders.
    std::shared_ptr<test::FakeAlbumFolders> albums = std::make_shared<test::FakeAlbumFolders>();
    std::unique_ptr<PhotoStore> store;
    ExportViewModel model;
    QStringList statuses;
    std::vector<double> progresses;
};

TEST_F(ExportViewModelTest, StartsIdleWithTheDefaults)
{
    EXPECT_FALSE(model.isExporting());
    EXPECT_EQ(model.exportProgress(), 0.0);
    EXPECT_EQ(model.exportStatus(), QString());
    EXPECT_FALSE(model.completedExport());
    EXPECT_FALSE(model.exportedVideoPath());
    EXPECT_TRUE(model.exportPreviewImage().isNull());
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(model.selectedFPS(), 10);
    EXPECT_TRUE(model.alignEyes());
    // The default of 10 frames per second is one of these six offered rates.
    EXPECT_EQ(ExportViewModel::availableFPSOptions, (std::array<int, 6>{5, 10, 15, 24, 30, 60}));
}

// Setters emit their change signal on every call, even when the value is unchanged.
TEST_F(ExportViewModelTest, SettersAnnounceEveryAssignment)
{
    QSignalSpy fps(&model, &ExportViewModel::selectedFPSChanged);
    QSignalSpy align(&model, &ExportViewModel::alignEyesChanged);
    QSignalSpy error(&model, &ExportViewModel::errorMessageChanged);
    QSignalSpy completed(&model, &ExportViewModel::completedExportChanged);
    // 10 is already the default, yet both calls below are expected to signal, giving a count of 2.
    model.setSelectedFPS(10);
    model.setSelectedFPS(10);
    model.setAlignEyes(true);
    model.setErrorMessage(std::nullopt);
    const ExportCompletion completion{QUuid::createUuid(), QStringLiteral("/x.mp4")};
    model.setCompletedExport(completion);
    EXPECT_EQ(fps.count(), 2);
    EXPECT_EQ(align.count(), 1);
    EXPECT_EQ(error.count(), 1);
    EXPECT_EQ(completed.count(), 1);
    EXPECT_EQ(model.completedExport(), completion);
}

// Progress is clamped to [0, 1] and never falls: −0.5 gives 0, 0.2 after 0.3 stays 0.3, and 7
// gives 1. The status is replaced on every call, including the "Saving export…" step whose 0.98 is
// held at 1.0.
TEST_F(ExportViewModelTest, ProgressNeverMovesBackButTheStatusAlwaysChanges)
{
    const struct {
        const char* status;
        double progress;
        double expected;
    } steps[] = {
        {"a", -0.5, 0.0}, {"b", 0.3, 0.3}, {"c", 0.2, 0.3}, {"d", 1.0, 1.0}, {"Saving export…", 0.98, 1.0}, {"e", 7, 1.0},
    };
    for (const auto& step : steps) {
        model.updateProgress(QString::fromUtf8(step.status), step.progress);
        EXPECT_EQ(model.exportProgress(), step.expected) << step.status;
        EXPECT_EQ(model.exportStatus(), QString::fromUtf8(step.status));
    }
}

// An empty list sets an error without starting: `isExporting` never changes and no status is
// published.
TEST_F(ExportViewModelTest, NothingToExport)
{
    startStore();
    QSignalSpy exporting(&model, &ExportViewModel::isExportingChanged);
    exportAndWait({});
    EXPECT_EQ(model.errorMessage(), QStringLiteral("No photos to export"));
    EXPECT_EQ(exporting.count(), 0);
    EXPECT_TRUE(statuses.isEmpty());

    // Photos that name neither a file nor an asset.
    model.setErrorMessage(std::nullopt);
    // Photos with empty names cannot be loaded at all, so the export stops with its own message
    // and the status is emptied again.
    exportAndWait({Photo{QUuid::createUuid(), 10, QString()}, Photo{QUuid::createUuid(), 5, QString()}});
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Could not load any photos"));
    EXPECT_FALSE(model.isExporting());
    EXPECT_EQ(model.exportStatus(), QString());
}

TEST_F(ExportViewModelTest, PhotosThatAllFailEndInTheWritersError)
{
    startStore();
    // One missing file and one asset name the store cannot resolve: loading gets under way, but
    // the writer ends up encoding no frames and its message is shown behind the "Failed to create
    // video: " prefix.
    exportAndWait({Photo{QUuid::createUuid(), 1, QStringLiteral("gone.jpg")},
                   Photo{QUuid::createUuid(), 2, QStringLiteral("no-such-asset/L0/001")}});
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Failed to create video: Could not encode any frames"));
    EXPECT_FALSE(model.isExporting());
    EXPECT_EQ(model.exportStatus(), QString());
    // Progress is not reset on failure; only the status is emptied.
    EXPECT_GT(model.exportProgress(), 0.05);  // keeps its last value
    EXPECT_FALSE(model.exportedVideoPath());
}

// Photos given newest first must appear oldest first in the video: red (100), then green (200),
// then blue (300).
TEST_F(ExportViewModelTest, ExportsOldestFirstIntoTheExportsFolder)
{
    startStore();
    // Given newest first; the video must run oldest first.
    const PhotoList photos = {
        localPhoto(QStringLiteral("c.jpg"), 300, solidImage(QSize(640, 480), Qt::blue)),
        localPhoto(QStringLiteral("a.jpg"), 100, solidImage(QSize(640, 480), Qt::red)),
        localPhoto(QStringLiteral("b.jpg"), 200, solidImage(QSize(640, 480), Qt::green)),
    };
    model.setSelectedFPS(5);
    model.setAlignEyes(false);
    // A leftover completion from an earlier export must be cleared when a new export finishes
    // (checked below).
    model.setCompletedExport(ExportCompletion{QUuid::createUuid(), QStringLiteral("/old.mp4")});
    exportAndWait(photos);

    ASSERT_FALSE(model.errorMessage()) << model.errorMessage()->toStdString();
    EXPECT_FALSE(model.isExporting());
    EXPECT_FALSE(model.completedExport());
    EXPECT_EQ(model.exportProgress(), 1.0);
    EXPECT_EQ(model.exportStatus(), QStringLiteral("Export complete"));
    ASSERT_TRUE(model.exportedVideoPath());
    const QString exported = *model.exportedVideoPath();
    // The video lands in an Exports folder under Documents, with a `Dayloom_` name prefix.
    EXPECT_EQ(QFileInfo(exported).absolutePath(), QDir(home.documents()).filePath(QStringLiteral("Exports")));
    EXPECT_TRUE(QFileInfo(exported).fileName().startsWith(QStringLiteral("Dayloom_")));
    // No intermediate files may remain in the system temporary folder after a successful export.
    EXPECT_TRUE(QDir(QDir::tempPath()).entryList(QDir::Files).isEmpty());
    // The preview is the oldest photo at 480 pixels.
    EXPECT_EQ(model.exportPreviewImage().size(), QSize(480, 360));
    EXPECT_GT(qRed(model.exportPreviewImage().pixel(240, 180)), 200);

    // One "Loading" and one "Processing" status per frame, between the fixed opening and closing
    // steps.
    const QStringList expectedStatuses = {
        "Starting export…",     "Analyzing photos…",  "Preparing video…",   "Loading frame 1 of 3",
        "Processing frame 1 of 3", "Loading frame 2 of 3", "Processing frame 2 of 3", "Loading frame 3 of 3",
        "Processing frame 3 of 3", "Writing video…",   "Finishing up…",      "Saving export…",
        "Export complete",
    };
    EXPECT_EQ(statuses, expectedStatuses);
    EXPECT_TRUE(std::is_sorted(progresses.begin(), progresses.end()));

    const test::VideoProbe probe = test::probeVideo(exported, true);
    // Without native resolution the output is 1920 × 1080, whatever the photos' own 640 × 480
    // size.
    EXPECT_EQ(QSize(probe.width, probe.height), QSize(1920, 1080));
    // The time base denominator equals the selected rate of 5 frames per second.
    EXPECT_EQ(probe.timeBaseDen, 5);
    ASSERT_EQ(probe.frames.size(), 3u);
    EXPECT_GT(qRed(probe.frames[0].pixel(960, 540)), 200);
    EXPECT_GT(qGreen(probe.frames[1].pixel(960, 540)), 200);
    EXPECT_GT(qBlue(probe.frames[2].pixel(960, 540)), 200);
}

// A video made without some photos is still a video, and says which photos it lacks and why,
// before it is announced; the next export starts without that list.
TEST_F(ExportViewModelTest, PhotosThatCannotBeReadAreLeftOutAndNamed)
{
    startStore();
    const PhotoList photos = {
        localPhoto(QStringLiteral("c.jpg"), 300, solidImage(QSize(640, 480), Qt::blue)),
        localPhoto(QStringLiteral("a.jpg"), 100, solidImage(QSize(640, 480), Qt::red)),
        localPhoto(QStringLiteral("b.jpg"), 200, solidImage(QSize(640, 480), Qt::green)),
        Photo{QUuid::createUuid(), 150, QStringLiteral("gone.jpg")},
    };
    // c.jpg is overwritten with JPEG data holding no pixels, so it exists but cannot be read, just
    // like the absent gone.jpg.
    test::writeBytes(QDir(store->photosDirectory()).filePath(QStringLiteral("c.jpg")),
                     test::jpegWithoutPixels(test::gradientJpeg(640, 480)));
    model.setAlignEyes(false);
    // Seeded with a wrong value, so the check below fails if `exportedVideoPathChanged` never
    // fires.
    LeftOutPhotos whenAnnounced{{photos[1], LeftOutReason::NotDrawn}};
    // Captures the list at the moment the path is announced, proving it is already filled by then.
    QObject::connect(&model, &ExportViewModel::exportedVideoPathChanged, &model,
                     [&] { whenAnnounced = model.leftOutPhotos(); });
    exportAndWait(photos);

    ASSERT_FALSE(model.errorMessage()) << model.errorMessage()->toStdString();
    ASSERT_TRUE(model.exportedVideoPath());
    // Oldest first, as the video runs.
    const LeftOutPhotos expected = {{photos[3], LeftOutReason::Unreadable}, {photos[0], LeftOutReason::Unreadable}};
    EXPECT_EQ(model.leftOutPhotos(), expected);
    EXPECT_EQ(whenAnnounced, expected);
    EXPECT_EQ(ExportViewModel::leftOutSummary(model.leftOutPhotos()),
              QStringLiteral("2 photos could not be read and were left out of the video."));
    // Only a.jpg and b.jpg were drawn, so the video holds two frames.
    EXPECT_EQ(test::probeVideo(*model.exportedVideoPath()).presentationTimes.size(), 2u);

    QSignalSpy cleared(&model, &ExportViewModel::leftOutPhotosChanged);
    QSignalSpy finished(&model, &ExportViewModel::exportMontageFinished);
    // Starting the next export empties the list at once, before it finishes, and it stays empty
    // because a.jpg reads fine.
    model.exportMontage({photos[1]}, *store);
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_TRUE(model.leftOutPhotos().empty());
    ASSERT_TRUE(finished.wait(120000));
    EXPECT_TRUE(model.leftOutPhotos().empty());
}

// One sentence per reason, singular or plural by count, with unreadable photos always first
// whatever their order in the list; an empty list gives an empty string.
TEST(LeftOutSummaryTest, SaysHowManyAndWhyInOneSentenceEach)
{
    const Photo photo{QUuid::createUuid(), 1, QStringLiteral("p.jpg")};
    const LeftOutPhoto unreadable{photo, LeftOutReason::Unreadable};
    const LeftOutPhoto notDrawn{photo, LeftOutReason::NotDrawn};
    const struct {
        LeftOutPhotos photos;
        QString summary;
    } cases[] = {
        {{}, QString()},
        {{unreadable}, "1 photo could not be read and was left out of the video."},
        {{unreadable, unreadable, unreadable}, "3 photos could not be read and were left out of the video."},
        {{notDrawn}, "1 photo could not be processed (not enough memory) and was left out of the video."},
        {{notDrawn, unreadable, notDrawn},
         "1 photo could not be read and was left out of the video. 2 photos could not be processed (not enough "
         "memory) and were left out of the video."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportViewModel::leftOutSummary(c.photos), c.summary) << c.photos.size();
}

// With native resolution the video keeps the photos' 320 × 240, is encoded as HEVC, and uses the
// default 10 frames per second.
TEST_F(ExportViewModelTest, NativeResolutionComesFromTheStore)
{
    startStore();
    store->setUseNativeResolution(true);
    const PhotoList photos = {localPhoto(QStringLiteral("a.jpg"), 1, solidImage(QSize(320, 240), Qt::red)),
                              localPhoto(QStringLiteral("b.jpg"), 2, solidImage(QSize(320, 240), Qt::red))};
    exportAndWait(photos);
    ASSERT_TRUE(model.exportedVideoPath());
    const test::VideoProbe probe = test::probeVideo(*model.exportedVideoPath());
    EXPECT_EQ(probe.codecName, QStringLiteral("hevc"));
    EXPECT_EQ(QSize(probe.width, probe.height), QSize(320, 240));
    EXPECT_EQ(probe.timeBaseDen, 10);
}

// Stopping at each stage of an export: the writer, the finished video before its move, the move.
class ExportCancelTest : public ExportViewModelTest, public ::testing::WithParamInterface<const char*> {};

// Cancels when the status equals the parameter, then checks that no error, video, file or album
// write is left, and that a later export still works.
TEST_P(ExportCancelTest, StopsWithoutAnErrorAndLeavesNothingBehind)
{
    startStore();
    PhotoList photos;
    for (int i = 0; i < 8; ++i)
        photos.push_back(localPhoto(QStringLiteral("p%1.jpg").arg(i), i, solidImage(QSize(640, 480), Qt::red)));
    const QString stopAt = QString::fromUtf8(GetParam());
    qsizetype statusesAtStop = -1;
    QObject::connect(&model, &ExportViewModel::exportStatusChanged, &model, [&] {
        // `statusesAtStop` guards against cancelling twice if the same status is published again.
        if (model.exportStatus() == stopAt && statusesAtStop < 0) {
            statusesAtStop = statuses.size() - 1;  // the fixture has recorded it already
            model.cancelExport();
        }
    });
    QSignalSpy finished(&model, &ExportViewModel::exportMontageFinished);
    QSignalSpy errors(&model, &ExportViewModel::errorMessageChanged);
    model.exportMontage(photos, *store);
    ASSERT_TRUE(finished.wait(120000));

    ASSERT_GE(statusesAtStop, 0) << "never reached " << stopAt.toStdString();
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(model.isExporting());
    EXPECT_EQ(errors.count(), 0);
    EXPECT_FALSE(model.errorMessage());
    EXPECT_FALSE(model.exportedVideoPath());
    // Nothing shown after the stop but the emptied status.
    EXPECT_EQ(statuses.mid(statusesAtStop), QStringList({stopAt, QString()}));
    EXPECT_EQ(QDir(QDir(home.documents()).filePath(QStringLiteral("Exports"))).entryList(QDir::Files), QStringList());
    EXPECT_EQ(QDir(QDir::tempPath()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
    EXPECT_EQ(albums->writes(), 0);

    // Nothing more arrives later, and the next export runs as usual.
    model.cancelExport();
    model.setAlignEyes(false);
    exportAndWait({photos.front()});
    EXPECT_FALSE(model.errorMessage());
    ASSERT_TRUE(model.exportedVideoPath());
    EXPECT_TRUE(QFile::exists(*model.exportedVideoPath()));
    EXPECT_EQ(finished.count(), 2);
}

// Runs the cancel test at five stages, from before any frame through the final move.
INSTANTIATE_TEST_SUITE_P(Stages, ExportCancelTest,
                         ::testing::Values("Starting export…", "Analyzing photos…", "Loading frame 2 of 8",
                                           "Finishing up…", "Saving export…"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so each
                             // name keeps the ASCII letters and digits up to the first '\xE2'
                             // byte; for example, "Loading frame 2 of 8" becomes
                             // "Loadingframe2of8".
                             std::string name;
                             for (const char* c = info.param; *c && *c != '\xE2'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

// Cancelling while idle publishes nothing.
TEST_F(ExportViewModelTest, CancelWithoutAnExportDoesNothing)
{
    QSignalSpy finished(&model, &ExportViewModel::exportMontageFinished);
    QSignalSpy exporting(&model, &ExportViewModel::isExportingChanged);
    model.cancelExport();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(exporting.count(), 0);
    EXPECT_TRUE(statuses.isEmpty());
}

// Quitting while an export runs: the model goes, and with it the writer, which has removed its
// file by the time the model is gone (no thread outlives the program).
TEST_F(ExportViewModelTest, AModelDestroyedMidExportStopsAndJoinsItsWriter)
{
    startStore();
    PhotoList photos;
    for (int i = 0; i < 8; ++i)
        photos.push_back(localPhoto(QStringLiteral("p%1.jpg").arg(i), i, solidImage(QSize(640, 480), Qt::red)));
    auto exporting = std::make_unique<ExportViewModel>();
    exporting->setAlignEyes(false);
    QSignalSpy status(exporting.get(), &ExportViewModel::exportStatusChanged);
    exporting->exportMontage(photos, *store);
    // Several statuses come before the second frame loads, so wait on each in turn, for up to 60
    // seconds apiece.
    while (exporting->exportStatus() != QStringLiteral("Loading frame 2 of 8"))
        ASSERT_TRUE(status.wait(60000)) << exporting->exportStatus().toStdString();
    // Destroying the model here must stop the writer and wait for it, since the temporary folder
    // is checked immediately afterwards.
    exporting.reset();
    EXPECT_EQ(QDir(QDir::tempPath()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
}

}  // namespace
}  // namespace dayloom
