/*
 * Drives dayloom-cli's `list` and `import` commands end to end in a temporary HOME. Photos are
 * written into an import folder, the CLI runs as a separate process under a chosen TZ, and the
 * tests check its exit code, the last line of standard output and the lines of standard error.
 * They also check what is left in the storage folder, the album folder and the metadata file.
 * CliListTest can make a hand-written metadata file the whole diary by blocking Pictures first.
 * External tools (exiftool, and libheif through the fixture) are used for tags and HEIC input.
 */
#include "cli_fixture.h"
#include "heic_fixture.h"
#include "platform/json_text.h"
#include "store/photo.h"
#include "support/small_file_system.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTimeZone>

using namespace dayloom;
using namespace dayloom::test;

TEST_F(CliTest, ListsAnEmptyDiary)
{
    // A fresh HOME lists only the summary line and still exits with 0.
    const ProcessResult result = runCli({QStringLiteral("list")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringList{QStringLiteral("0 photos")});
}

TEST_F(CliTest, ImportsOncePerPhotoDateAndListsNewestFirst)
{
    // Late evening and just after midnight in Paris: two days there, one day in UTC.
    const QTimeZone paris(3600);
    // QTimeZone(3600) is a fixed UTC+1 offset, which is also Paris time in early March 2025. In
    // UTC the photos are 22:30 and 23:30 on 4 March, both on one day; in Paris they fall on 4 and
    // 5 March.
    addPhoto(QStringLiteral("b.jpg"), QDateTime(QDate(2025, 3, 5), QTime(0, 30, 0, 125), paris));
    addPhoto(QStringLiteral("a.jpg"), QDateTime(QDate(2025, 3, 4), QTime(23, 30, 0), paris));
    // The non-image file and the JPEG in a subfolder are not counted at all: the summary below has
    // 2 imports and nothing failed.
    writeBytes(QDir(importFolder()).filePath(QStringLiteral("notes.txt")), "not a photo");
    writeBytes(QDir(importFolder()).filePath(QStringLiteral("nested/c.jpg")), gradientJpeg(8, 8));

    const ProcessResult first = runCli({QStringLiteral("import"), importFolder()});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.out.value(first.out.size() - 1), QStringLiteral("Imported 2 photos"));
    EXPECT_EQ(QDir(home.documents() + QStringLiteral("/DayloomPhotos")).entryList(QDir::Files).size(), 2);
    // The album copies are in Pictures, named by each photo's own date.
    EXPECT_EQ(QDir(home.pictures() + QStringLiteral("/Dayloom")).entryList(QDir::Files).size(), 2);

    // The same dates and pictures a second time are all skipped, and skips alone do not make the
    // exit code 1.
    const ProcessResult again = runCli({QStringLiteral("import"), importFolder()});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out.value(again.out.size() - 1), QStringLiteral("Imported 0 photos, 2 skipped"));

    const ProcessResult inUtc = runCli({QStringLiteral("list")});
    ASSERT_EQ(inUtc.out.size(), 3) << inUtc.out.join(QLatin1Char('\n')).toStdString();
    // Each list line has three tab-separated fields: the UTC date with milliseconds, the id, and
    // the filename.
    const QStringList newest = inUtc.out[0].split(QLatin1Char('\t'));
    ASSERT_EQ(newest.size(), 3);
    EXPECT_EQ(newest[0], QStringLiteral("2025-03-04T23:30:00.125Z"));
    // 36 characters in upper case, the hyphenated UUID form.
    EXPECT_EQ(newest[1].size(), 36);
    EXPECT_EQ(newest[1], newest[1].toUpper());
    // With the album, filenames are relative to Pictures and start with the album folder.
    EXPECT_TRUE(newest[2].startsWith(QStringLiteral("Dayloom/"))) << newest[2].toStdString();
    EXPECT_TRUE(inUtc.out[1].startsWith(QStringLiteral("2025-03-04T22:30:00.000Z\t")));
    // The summary's "best" follows the run's time zone: the two photos share one UTC day here
    // (best 1), while Paris puts them on two days (best 2).
    EXPECT_EQ(inUtc.out[2], QStringLiteral("2 photos \u00B7 best 1"));

    // Only TZ changes between the two runs of `list`.
    const ProcessResult inParis = runCli({QStringLiteral("list")}, QStringLiteral("Europe/Paris"));
    EXPECT_EQ(inParis.out.value(2), QStringLiteral("2 photos \u00B7 best 2"));
}

TEST_F(CliTest, ImportsFilesOldestFirstAndReportsBadOnes)
{
    addPhoto(QStringLiteral("newer.jpg"), QDateTime(QDate(2025, 3, 6), QTime(9, 0), Qt::UTC));
    addPhoto(QStringLiteral("older.jpg"), QDateTime(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC));
    const QString bad = home.filePath(QStringLiteral("broken.jpg"));
    writeBytes(bad, "definitely not a JPEG");
    const QString png = home.filePath(QStringLiteral("still.png"));
    // QImage::save does not create missing folders, unlike writeBytes.
    QDir().mkpath(home.path());
    ASSERT_TRUE(gradientImage(20, 10).save(png));

    // Without a library the metadata file is the diary, in the order photos were added.
    blockPictures();
    // Four files are given directly, newest first, with a broken JPEG between them. The three
    // readable ones are imported and one fails, so the exit code is 1.
    const ProcessResult result = runCli({QStringLiteral("import"), QDir(importFolder()).filePath(QStringLiteral("newer.jpg")), bad,
                                     QDir(importFolder()).filePath(QStringLiteral("older.jpg")), png});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.out.value(result.out.size() - 1), QStringLiteral("Imported 3 photos, 1 failed"));
    // Besides the progress, one line names the file that failed, and one says, once, that the
    // album copies could not be made.
    const QStringList errors = result.err.split(QLatin1Char('\n')).filter(QStringLiteral("dayloom-cli: "));
    // Only error lines carry the "dayloom-cli: " prefix; progress lines do not, so exactly two
    // remain after filtering.
    ASSERT_EQ(errors.size(), 2) << result.err.toStdString();
    EXPECT_TRUE(errors.filter(bad).size() == 1) << result.err.toStdString();
    EXPECT_EQ(errors.filter(QStringLiteral("dayloom-cli: Could not copy the photo to the album \u201cDayloom\u201d: "
                                           "the Pictures folder cannot be written."))
                  .size(),
              1)
        << result.err.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("3 of 3  ")));

    // Log lines go to standard error; standard output holds only the command's result.
    EXPECT_EQ(result.err.count(QStringLiteral("Photos library authorization denied")), 3);
    // The authorization log line must appear on stderr and never on stdout.
    EXPECT_TRUE(result.out.filter(QStringLiteral("authorization")).isEmpty()) << result.out.join(QLatin1Char('\n')).toStdString();
    QFile metadata(home.documents() + QStringLiteral("/photos_metadata.json"));
    ASSERT_TRUE(metadata.open(QIODevice::ReadOnly));
    const QByteArray json = metadata.readAll();
    // Newest first: the PNG, which was just written, comes first, then newer.jpg, then older.jpg
    // at index 2, then the summary.
    const QStringList dates = runCli({QStringLiteral("list")}).out;
    ASSERT_EQ(dates.size(), 4);
    EXPECT_TRUE(dates[2].startsWith(QStringLiteral("2025-03-05T09:00:00.000Z")));
    // The metadata file keeps the order in which photos were added, so the relative position of
    // the two date values in its text shows the order the import used.
    EXPECT_LT(json.indexOf("762858000"), json.indexOf("762944400")) << json.toStdString();
}

// PNGs carry no date here, so all three share one modification time. Their widths of 12, 13 and 14
// make each picture different, so none counts as a duplicate.
TEST_F(CliTest, PhotosSharingASecondInOneImportAreAllKept)
{
    // Copied together, files share their modification time; none of them is a duplicate (each
    // is a picture of its own).
    const QDateTime copied(QDate(2025, 4, 1), QTime(10, 0), Qt::UTC);
    int width = 12;
    for (const char* name : {"one.png", "two.png", "three.png"}) {
        const QString path = QDir(importFolder()).filePath(QLatin1String(name));
        QDir().mkpath(importFolder());
        ASSERT_TRUE(gradientImage(width++, 8).save(path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The modification time is set after save, so it is not overwritten by the write.
        ASSERT_TRUE(file.setFileTime(copied, QFileDevice::FileModificationTime));
    }
    // The folder is passed twice, yet each photo is imported once and no skip is reported for the
    // repeated argument.
    const ProcessResult first = runCli({QStringLiteral("import"), importFolder(), importFolder()});
    EXPECT_EQ(first.out.value(first.out.size() - 1), QStringLiteral("Imported 3 photos"));
    const ProcessResult again = runCli({QStringLiteral("import"), importFolder()});
    EXPECT_EQ(again.out.value(again.out.size() - 1), QStringLiteral("Imported 0 photos, 3 skipped"));
}

TEST_F(CliTest, UsageErrorsExitWithTwo)
{
    // No arguments, an unknown command, `import` without paths, and `list` with an extra argument:
    // each is a usage error.
    const QStringList cases[] = {{}, {QStringLiteral("frobnicate")}, {QStringLiteral("import")},
                                 {QStringLiteral("list"), QStringLiteral("extra")}};
    for (const QStringList& arguments : cases) {
        const ProcessResult result = runCli(arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(result.err.contains(QStringLiteral("Usage: dayloom-cli")));
    }
    // --help prints the usage on stdout and exits with 0, whereas usage errors print it on stderr
    // and exit with 2.
    const ProcessResult help = runCli({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.value(0).startsWith(QStringLiteral("Usage: dayloom-cli")));
    // An unknown option is also a usage error.
    EXPECT_EQ(runCli({QStringLiteral("--frobnicate")}).exitCode, 2);
}

TEST_F(CliTest, VersionAndCommandHelpPrintWithoutRunning)
{
    const ProcessResult version = runCli({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // DAYLOOM_VERSION is a string-literal macro, joined to the prefix at compile time.
    EXPECT_EQ(version.out, QStringList{QStringLiteral("dayloom-cli " DAYLOOM_VERSION)});

    // A command asked for its usage prints it instead of taking "--help" for an image or a file.
    for (const char* command : {"eyes", "import", "montage", "list"}) {
        const ProcessResult help = runCli({QLatin1String(command), QStringLiteral("--help")});
        EXPECT_EQ(help.exitCode, 0) << command << help.err.toStdString();
        // section(' ', 0, 2) keeps the first three words, for example "Usage: dayloom-cli import".
        EXPECT_EQ(help.out.value(0).section(QLatin1Char(' '), 0, 2), QStringLiteral("Usage: dayloom-cli ") + QLatin1String(command));
    }
    // Neither --version nor any command's --help created the metadata file.
    EXPECT_FALSE(QFileInfo::exists(home.documents() + QStringLiteral("/photos_metadata.json")));
}

TEST_F(CliTest, AJpegWhosePixelsCannotBeDecodedIsRefusedWithItsReason)
{
    // A header that reads, and no picture behind it: the scan is cut off where it starts.
    const QByteArray whole = encodeJpeg(gradientImage(48, 32), QDateTime(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC));
    // FF DA is the JPEG start-of-scan marker; keeping only what comes before it leaves readable
    // headers and no image data.
    const qsizetype scan = whole.indexOf(QByteArray("\xFF\xDA", 2));
    ASSERT_GT(scan, 0);
    writeBytes(QDir(importFolder()).filePath(QStringLiteral("cut.jpg")), whole.left(scan));
    addPhoto(QStringLiteral("fine.jpg"), QDateTime(QDate(2025, 3, 6), QTime(9, 0), Qt::UTC));

    const ProcessResult result = runCli({QStringLiteral("import"), importFolder()});
    EXPECT_EQ(result.exitCode, 1);
    // The good photo is still imported; the single failure makes the exit code 1.
    EXPECT_EQ(lastLine(result), QStringLiteral("Imported 1 photos, 1 failed"));
    EXPECT_TRUE(result.err.contains(QStringLiteral("cut.jpg: its image data is damaged or too large to decode")))
        << result.err.toStdString();
    EXPECT_EQ(filesIn(storageFolder()).size(), 1);
}

TEST_F(CliTest, AnImportOnAFullDiskFailsAndKeepsTheDiary)
{
    // A 512 KiB file system that the test can fill and empty.
    test::SmallFileSystem disk(512 * 1024);
    // Mounting can be impossible here, and then the test is skipped rather than failed.
    if (!disk.isMounted())
        GTEST_SKIP() << "no small file system can be mounted here; the store's tests inject the failure";
    QDir().mkpath(home.path());
    // Documents becomes a link to the small disk, so the stored photos and the metadata file both
    // live on it.
    ASSERT_TRUE(QFile::link(disk.path(), home.documents()));
    // With Pictures blocked, the metadata file is the only diary that could be damaged.
    blockPictures();
    for (int day = 1; day <= 20; ++day)
        addPhoto(QStringLiteral("p%1.jpg").arg(day), QDateTime(QDate(2025, 3, day), QTime(9, 0), Qt::UTC));
    ASSERT_EQ(lastLine(runCli({QStringLiteral("import"), importFolder()})), QStringLiteral("Imported 20 photos"));

    addPhoto(QStringLiteral("one more.jpg"), QDateTime(QDate(2025, 3, 21), QTime(9, 0), Qt::UTC), QStringLiteral("more"));
    // All remaining space is taken before the 21st photo is imported.
    disk.fill();
    const ProcessResult result = runCli({QStringLiteral("import"), importFolder(QStringLiteral("more"))});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(lastLine(result), QStringLiteral("Imported 0 photos, 1 failed"));
    EXPECT_TRUE(result.err.contains(QStringLiteral("one more.jpg: could not be saved to the diary: no space left on the device")))
        << result.err.toStdString();
    // After freeing space, `list` must still show the 20 earlier photos and no 21st: the failed
    // import left the metadata file intact.
    disk.makeRoom();
    EXPECT_EQ(runCli({QStringLiteral("list")}).out.size(), 21);  // 20 photos and the summary
}

class CliListTest : public CliTest {
protected:
    // The metadata file is the diary while the Pictures folder cannot be used.
    void useMetadataFile(const QByteArray& json)
    {
        // Pictures is blocked first, so the store reads the hand-written file.
        blockPictures();
        writeBytes(home.documents() + QStringLiteral("/photos_metadata.json"), json);
    }
};

TEST_F(CliListTest, KeepsOnePhotoPerLineWhateverTheNameAndDate)
{
    // referenceSecondsFrom gives the number the metadata file stores as a photo's date.
    const double year12000 = referenceSecondsFrom(QDateTime(QDate(12000, 1, 2), QTime(3, 4, 5, 678), Qt::UTC));
    const double year2025 = referenceSecondsFrom(QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7), Qt::UTC));
    useMetadataFile("[{\"id\":\"11111111-1111-1111-1111-111111111111\",\"date\":" + jsonNumberText(year2025)
                    + ",\"filename\":\"two\\nlines\\u0000and\\tnul\\\\.jpg\"},"
                    + "{\"id\":\"22222222-2222-2222-2222-222222222222\",\"date\":" + jsonNumberText(year12000)
                    + ",\"filename\":\"far.jpg\"}]");

    const ProcessResult result = runCli({QStringLiteral("list")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    ASSERT_EQ(result.out.size(), 3) << result.out.join(QLatin1Char('|')).toStdString();
    // Newest first. A year beyond 9999 is printed with a sign and five digits, as ISO 8601
    // expanded years are.
    EXPECT_EQ(result.out[0], QStringLiteral("+12000-01-02T03:04:05.678Z\t22222222-2222-2222-2222-222222222222\tfar.jpg"));
    // Control characters are printed as \n, \0 and \t and the backslash is doubled, so each photo
    // stays on one line and a tab in a name cannot split a field.
    EXPECT_EQ(result.out[1], QStringLiteral("2025-03-04T05:06:07.000Z\t11111111-1111-1111-1111-111111111111\t"
                                            "two\\nlines\\0and\\tnul\\\\.jpg"));
}

TEST_F(CliListTest, AnUnreadableMetadataFileIsReportedOnStandardError)
{
    // Truncated JSON that cannot be decoded.
    useMetadataFile("[{\"id\": broken");
    // A settings file is present, and the store's settings log line is still expected on stderr.
    writeBytes(home.documents() + QStringLiteral("/app_settings.json"), "{}");

    const ProcessResult result = runCli({QStringLiteral("list")});
    EXPECT_EQ(result.exitCode, 1);
    // An unreadable diary lists as empty, but the exit code is 1.
    EXPECT_EQ(result.out, QStringList{QStringLiteral("0 photos")});
    EXPECT_TRUE(result.err.contains(QStringLiteral("photos_metadata.json could not be read"))) << result.err.toStdString();
    // Log lines of the store come on standard error too, never in the list.
    EXPECT_TRUE(result.err.contains(QStringLiteral("Error loading settings: "))) << result.err.toStdString();
}

TEST_F(CliTest, AnImportedJpegKeepsItsPixelsAndItsOtherTags)
{
    const QString original = QDir(importFolder()).filePath(QStringLiteral("camera.jpg"));
    writeBytes(original, gradientJpeg(90, 60));
    // exiftool writes three tags into the file in place before it is imported.
    ASSERT_EQ(runProgram(QStringLiteral("exiftool"), {QStringLiteral("-q"), QStringLiteral("-overwrite_original"),
                                                      QStringLiteral("-Make=Testcam"), QStringLiteral("-Artist=Ann Example"),
                                                      QStringLiteral("-DateTimeOriginal=2024:05:06 07:08:09"), original})
                  .exitCode,
              0);
    const ProcessResult result = runCli({QStringLiteral("import"), importFolder()});
    ASSERT_EQ(lastLine(result), QStringLiteral("Imported 1 photos")) << result.err.toStdString();

    const QStringList stored = filesIn(storageFolder());
    ASSERT_EQ(stored.size(), 1);
    const QString local = QDir(storageFolder()).filePath(stored[0]);
    // Equal decoded images: the pixels are not re-encoded on import.
    EXPECT_EQ(decodeImageFile(local), decodeImageFile(original));
    // With -s -s, exiftool prints each tag as "Name: value".
    const ProcessResult tags = runProgram(QStringLiteral("exiftool"), {QStringLiteral("-s"), QStringLiteral("-s"), QStringLiteral("-Make"),
                                                                       QStringLiteral("-Artist"), QStringLiteral("-DateTimeOriginal"), local});
    EXPECT_EQ(tags.out, (QStringList{QStringLiteral("Make: Testcam"), QStringLiteral("Artist: Ann Example"),
                                     QStringLiteral("DateTimeOriginal: 2024:05:06 07:08:09")}));

    // The album copy is the very same file.
    const QStringList album = filesIn(albumFolder());
    ASSERT_EQ(album.size(), 1);
    QFile localFile(local), albumFile(QDir(albumFolder()).filePath(album[0]));
    ASSERT_TRUE(localFile.open(QIODevice::ReadOnly));
    ASSERT_TRUE(albumFile.open(QIODevice::ReadOnly));
    // The stored file and the album copy are byte for byte the same.
    EXPECT_EQ(localFile.readAll(), albumFile.readAll());
}

TEST_F(CliTest, ImportsHeicPhotosAndKnowsAPhotoAgainByItsContent)
{
    // Without an HEVC encoder no HEIC fixture can be made, so the test is skipped.
    if (!canWriteHeic())
        GTEST_SKIP() << "this libheif has no HEVC encoder to make the fixture with";
    const QByteArray heic = heicOf(gradientImage(64, 48), QDateTime(QDate(2025, 3, 5), QTime(9, 0), Qt::UTC));
    ASSERT_FALSE(heic.isEmpty());
    writeBytes(QDir(importFolder()).filePath(QStringLiteral("IMG_0001.HEIC")), heic);
    QDir().mkpath(importFolder());
    QImage drawing = gradientImage(30, 20);
    drawing.setPixel(3, 3, qRgb(0, 0, 255));
    // The screenshot's name holds a date and time; the list below dates it 2025-03-06T10:15:00Z.
    const QString png = QDir(importFolder()).filePath(QStringLiteral("Screenshot_20250306-101500.png"));
    ASSERT_TRUE(drawing.save(png));

    const ProcessResult first = runCli({QStringLiteral("import"), importFolder()});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(lastLine(first), QStringLiteral("Imported 2 photos"));
    const QStringList listed = runCli({QStringLiteral("list")}).out;
    ASSERT_EQ(listed.size(), 3);
    EXPECT_TRUE(listed[0].startsWith(QStringLiteral("2025-03-06T10:15:00.000Z\t"))) << listed[0].toStdString();
    EXPECT_TRUE(listed[1].startsWith(QStringLiteral("2025-03-05T09:00:00.000Z\t"))) << listed[1].toStdString();
    // The diary keeps JPEGs.
    for (const QString& name : filesIn(storageFolder())) {
        QImageReader reader(QDir(storageFolder()).filePath(name));
        EXPECT_EQ(reader.format(), QByteArray("jpeg")) << name.toStdString();
    }

    // The drawing copied under another name, dated by its copy; a file that only claims to be HEIC.
    const QString copies = importFolder(QStringLiteral("copies"));
    QDir().mkpath(copies);
    const QString copy = QDir(copies).filePath(QStringLiteral("drawing.png"));
    // The copy has the same content under a new name and a new modification time; it is skipped,
    // so the photo is known by its content, not by its name or date.
    ASSERT_TRUE(QFile::copy(png, copy));
    QFile copied(copy);
    ASSERT_TRUE(copied.open(QIODevice::ReadWrite));
    ASSERT_TRUE(copied.setFileTime(QDateTime(QDate(2025, 4, 1), QTime(12, 0), Qt::UTC), QFileDevice::FileModificationTime));
    copied.close();
    const QString fake = QDir(copies).filePath(QStringLiteral("broken.heic"));
    // A .heic name on plain text fails with the reason listed in the error.
    writeBytes(fake, "no HEIF boxes here");

    const ProcessResult again = runCli({QStringLiteral("import"), copies});
    EXPECT_EQ(again.exitCode, 1);
    // The copy is skipped and the fake fails, so nothing is imported and the exit code is 1.
    EXPECT_EQ(lastLine(again), QStringLiteral("Imported 0 photos, 1 skipped, 1 failed"));
    EXPECT_TRUE(again.err.contains(QStringLiteral("dayloom-cli: ") + fake + QStringLiteral(": not a readable JPEG, PNG or HEIC image")))
        << again.err.toStdString();
    EXPECT_EQ(filesIn(storageFolder()).size(), 2);
}
