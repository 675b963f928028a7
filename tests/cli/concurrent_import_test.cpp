/*
 * Runs several dayloom-cli imports into one temporary HOME at the same time and checks that no
 * photo is lost or saved twice. Each run's last output line is parsed into counts, and the summed
 * import count must then match the storage folder, the metadata file, the album folder when it is
 * usable, and the output of `list`. The suites run twice, with a usable Pictures folder and with
 * Pictures blocked so the metadata file alone is the diary. A PhotoStore opened in the test
 * process must also pick up photos that a separate CLI run imports, and a record that cannot be
 * written must fail its import.
 */
#include "cli_fixture.h"
#include "platform/pictures_album_folders.h"
#include "store/json_codecs.h"
#include "store/photo_store.h"

#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace dayloom;
using namespace dayloom::test;

namespace {

// A UTC moment at 09:00 plus `second` seconds on a day of March 2025; distinct days give distinct
// photos, and equal arguments give equal dates and, through pictureOf, equal pictures.
QDateTime march(int day, int second = 0) { return QDateTime(QDate(2025, 3, day), QTime(9, 0, second), Qt::UTC); }

// The counts of an "Imported N photos[, K skipped][, F failed]" line.
struct ImportCounts {
    // -1 marks a summary that did not match the pattern, so a caller can tell an unparsed line
    // from a real count of zero.
    int imported = -1;
    int skipped = 0;
    int failed = 0;
};

ImportCounts countsOf(const QString& summary)
{
    // Static, so the expression is compiled once for every call. The skipped and failed parts are
    // optional, and an absent group captures an empty string whose toInt() is 0: "Imported 0
    // photos, 2 skipped" gives {0, 2, 0}.
    static const QRegularExpression pattern(
        QStringLiteral("^Imported (\\d+) photos(?:, (\\d+) skipped)?(?:, (\\d+) failed)?$"));
    const QRegularExpressionMatch match = pattern.match(summary);
    // An error message or a missing line gives the default counts, with imported at -1.
    if (!match.hasMatch())
        return {};
    return {match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
}

}  // namespace

// Two imports into one HOME at the same time, with and without the album.
class ConcurrentImportTest : public CliTest, public ::testing::WithParamInterface<bool> {
protected:
    // True runs with a usable Pictures folder and its album; false blocks Pictures, so the
    // metadata file is the whole diary.
    bool withAlbum() const { return GetParam(); }

    std::optional<PhotoList> metadataFile() const
    {
        // Read straight from Documents rather than through the CLI. A file that cannot be opened
        // gives nullopt, which expectEveryPhotoKept turns into a failed assertion.
        QFile file(home.documents() + QStringLiteral("/photos_metadata.json"));
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        return decodePhotoList(file.readAll());
    }

    // Runs two imports of the two folders at once; returns how many photos they imported.
    int importBothAtOnce()
    {
        // Both processes are started before either is waited for, so the two imports overlap.
        auto first = startCli({QStringLiteral("import"), importFolder(QStringLiteral("first"))});
        auto second = startCli({QStringLiteral("import"), importFolder(QStringLiteral("second"))});
        int imported = 0;
        for (QProcess* process : {first.get(), second.get()}) {
            const ProcessResult result = finishProgram(*process);
            expectSucceeded(result);
            // A line that does not parse gives -1 and fails the next check, which prints that
            // line.
            const ImportCounts counts = countsOf(lastLine(result));
            EXPECT_GE(counts.imported, 0) << lastLine(result).toStdString();
            EXPECT_EQ(counts.failed, 0);
            imported += counts.imported;
        }
        return imported;
    }

    // Every photo was saved; without the album, the run ends in failure for the copies it could
    // not make, and says so once.
    void expectSucceeded(const ProcessResult& result) const
    {
        // Without the album, every run that imported at least one photo must exit with 1 and print
        // the album error exactly once. A run that imported nothing, for example one that skipped
        // everything, has no copy to miss and must exit with 0.
        const bool copiesMissing = !withAlbum() && countsOf(lastLine(result)).imported > 0;
        EXPECT_EQ(result.exitCode, copiesMissing ? 1 : 0) << result.err.toStdString();
        EXPECT_EQ(result.err.count(QStringLiteral("dayloom-cli: Could not copy the photo to the album")), copiesMissing ? 1 : 0)
            << result.err.toStdString();
    }

    // Every imported photo has its file, its record, its album copy and its line in `list`.
    void expectEveryPhotoKept(int imported)
    {
        // Each count must equal the summed imports, so a photo that was lost, or saved by both
        // runs, shows up as a mismatch.
        EXPECT_EQ(filesIn(storageFolder()).size(), imported);
        const std::optional<PhotoList> records = metadataFile();
        ASSERT_TRUE(records.has_value());
        QStringList named;
        for (const Photo& record : *records)
            named << record.filename + QLatin1Char(' ') + record.dateTime().toString(Qt::ISODateWithMs);
        // The file name and date of every record are printed only on failure, to show which
        // records are extra or missing.
        EXPECT_EQ(int(records->size()), imported) << named.join(QLatin1Char('\n')).toStdString();
        // The album folder is counted only when it exists; with Pictures blocked it is a plain
        // file.
        if (withAlbum()) {
            EXPECT_EQ(filesIn(albumFolder()).size(), imported);
        }
        // `list` prints one line per photo plus one summary line, hence imported + 1.
        EXPECT_EQ(runCli({QStringLiteral("list")}).out.size(), imported + 1);
    }
};

// Fifteen photos per folder, dated 1–15 and 16–30 March, so no photo of one run duplicates a photo
// of the other, and the sum must be exactly 30.
TEST_P(ConcurrentImportTest, KeepEveryPhotoOfBothRuns)
{
    if (!withAlbum())
        blockPictures();
    for (int day = 1; day <= 15; ++day) {
        addPhoto(QStringLiteral("a%1.jpg").arg(day), march(day), QStringLiteral("first"));
        addPhoto(QStringLiteral("b%1.jpg").arg(day), march(day + 15), QStringLiteral("second"));
    }
    const int imported = importBothAtOnce();
    EXPECT_EQ(imported, 30);
    expectEveryPhotoKept(imported);
}

TEST_P(ConcurrentImportTest, PhotosOfBothRunsSharingASecondKeepTheirAlbumFiles)
{
    if (!withAlbum())
        blockPictures();
    // The same moments in both folders: a run that starts after the other has saved some of
    // them skips those, but whatever either run imports keeps its own album file.
    for (int second = 0; second < 15; ++second) {
        // a%1 and b%1 get the same date and therefore the same picture, so each pair is one photo
        // found in two folders.
        addPhoto(QStringLiteral("a%1.jpg").arg(second), march(1, second), QStringLiteral("first"));
        addPhoto(QStringLiteral("b%1.jpg").arg(second), march(1, second), QStringLiteral("second"));
    }
    const int imported = importBothAtOnce();
    // At least one of each of the 15 pairs is imported. The sum can be higher when both runs save
    // the same moment before either sees the other's record, and every photo counted then still
    // needs its own file, record and album copy.
    EXPECT_GE(imported, 15);
    expectEveryPhotoKept(imported);
}

// Three runs of one folder of 20 photos: 3 × 20 = 60 outcomes, which must split into exactly 20
// imports and 40 skips, so each photo is imported by one run and skipped by the other two.
TEST_P(ConcurrentImportTest, ImportsOfTheSameFolderAtTheSameTimeAddItOnce)
{
    if (!withAlbum())
        blockPictures();
    for (int day = 1; day <= 20; ++day)
        addPhoto(QStringLiteral("p%1.jpg").arg(day), march(day));
    std::vector<std::unique_ptr<QProcess>> runs;
    // All three runs are started before any is waited for.
    for (int run = 0; run < 3; ++run)
        runs.push_back(startCli({QStringLiteral("import"), importFolder()}));
    int imported = 0;
    int skipped = 0;
    for (const auto& process : runs) {
        const ProcessResult result = finishProgram(*process);
        const ImportCounts counts = countsOf(lastLine(result));
        EXPECT_EQ(counts.failed, 0) << result.err.toStdString();
        expectSucceeded(result);
        imported += counts.imported;
        skipped += counts.skipped;
    }
    EXPECT_EQ(imported, 20);
    EXPECT_EQ(skipped, 40);
    expectEveryPhotoKept(20);
}

// ::testing::Bool() instantiates every test twice, and the generator names the copies WithAlbum
// (true) and MetadataFileOnly (false).
INSTANTIATE_TEST_SUITE_P(AlbumOrMetadataFile, ConcurrentImportTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithAlbum" : "MetadataFileOnly"; });

// The application runs all day; an import meanwhile shows up in it without a restart.
class ImportWhileRunningTest : public ConcurrentImportTest {};

// The store lives in this test process, while the import runs as a separate CLI process; the only
// link between them is what is on disk.
TEST_P(ImportWhileRunningTest, TheRunningStoreListsTheImportedPhotos)
{
    // Pictures is either made a plain file, or created as an empty folder before the store is
    // built.
    if (!withAlbum())
        blockPictures();
    else
        QDir().mkpath(home.pictures());
    PhotoStore running(std::make_shared<PicturesAlbumFolders>(home.pictures()));
    QSignalSpy changed(&running, &PhotoStore::photosChanged);
    // Spin the event loop until a list has arrived and no load is in progress, waiting up to 10 s
    // for each photosChanged; a timeout fails the test.
    while (!running.hasPhotoList() || running.isLoadingPhotoList())
        ASSERT_TRUE(changed.wait(10000));
    // The diary starts empty, so any photo that appears later came from the CLI run.
    ASSERT_TRUE(running.photos().empty());

    for (int day = 1; day <= 3; ++day)
        addPhoto(QStringLiteral("p%1.jpg").arg(day), march(day));
    const ProcessResult result = runCli({QStringLiteral("import"), importFolder()});
    ASSERT_EQ(lastLine(result), QStringLiteral("Imported 3 photos")) << result.err.toStdString();

    // The store is not told about the import; the loop waits until it shows all three photos and
    // has finished loading.
    while (running.photos().size() != 3 || running.isLoadingPhotoList())
        ASSERT_TRUE(changed.wait(10000)) << running.photos().size();
    // With the album, each filename is an album path that starts with "Dayloom/"; with only the
    // metadata file, none does.
    for (const Photo& photo : running.photos())
        EXPECT_EQ(photo.filename.startsWith(QStringLiteral("Dayloom/")), withAlbum()) << photo.filename.toStdString();
}

// The derived suite inherits the boolean parameter and needs its own instantiation to run.
INSTANTIATE_TEST_SUITE_P(AlbumOrMetadataFile, ImportWhileRunningTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithAlbum" : "MetadataFileOnly"; });

TEST_F(CliTest, APhotoWhoseRecordCannotBeWrittenFailsTheImport)
{
    addPhoto(QStringLiteral("a.jpg"), march(1));
    // The metadata file leads where nothing can be written, whoever runs the test.
    QDir().mkpath(home.documents());
    // No file can be created under /proc, not even by root, so every write through this dangling
    // link fails.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/dayloom-none/photos_metadata.json"),
                            home.documents() + QStringLiteral("/photos_metadata.json")));
    const ProcessResult result = runCli({QStringLiteral("import"), importFolder()});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(lastLine(result), QStringLiteral("Imported 0 photos, 1 failed"));
    EXPECT_TRUE(result.err.contains(QStringLiteral("a.jpg: could not be saved to the diary"))) << result.err.toStdString();
    // A photo whose record failed must leave neither a stored file nor an album copy behind.
    EXPECT_TRUE(filesIn(storageFolder()).isEmpty());
    EXPECT_TRUE(filesIn(albumFolder()).isEmpty());
}
