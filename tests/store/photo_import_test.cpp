/*
 * Checks photo import: dates read from file names, and the `PhotoImport` engine run against a
 * folder-backed diary. Each engine test writes source files under the temporary home and runs one
 * import to its end in a local event loop. The test collects progress, refusals and the final
 * summary from the engine's handlers. The summaries show how each photo was dated (EXIF, then its
 * name, then its modification time), what order the photos were imported in, and how copies are
 * recognised by content or date. They also cover how refusals are worded and how a stop takes
 * effect. Hooks on the diary stand in for a concurrent writer and for a failing save.
 */
#include "folder_diary.h"
#include "heic_fixture.h"
#include "platform/exif.h"
#include "platform/image_io.h"
#include "store/metadata_file.h"
#include "store/photo_content.h"
#include "store/photo_import.h"
#include "store/photo_store.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QTimer>

#include <gtest/gtest.h>

using namespace dayloom;
using namespace dayloom::test;

// --- dates in file names ---

TEST(FileNameDateTest, PhoneAndCameraNamesGiveTheirDate)
{
    const QTimeZone utc = QTimeZone::utc();
    // Builds an expected date in local time. Most name formats carry no zone, so their dates are
    // read as local.
    auto local = [](int y, int mo, int d, int h, int mi, int s, int ms = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
    };
    const struct {
        const char* name;
        QDateTime expected;
    } cases[] = {
        {"IMG_20240131_083000.jpg", local(2024, 1, 31, 8, 30, 0)},
        {"IMG_20240131_083000_1.jpg", local(2024, 1, 31, 8, 30, 0)},
        {"PXL_20240131_083000123.jpg", QDateTime(QDate(2024, 1, 31), QTime(8, 30, 0, 123), utc)},
        {"PXL_20240131_083000123.MP.jpg", QDateTime(QDate(2024, 1, 31), QTime(8, 30, 0, 123), utc)},
        {"2024-01-31 08.30.00.jpg", local(2024, 1, 31, 8, 30, 0)},
        {"2024-01-31_08-30-00.png", local(2024, 1, 31, 8, 30, 0)},
        {"Screenshot 2024-01-31 at 08.30.00.png", local(2024, 1, 31, 8, 30, 0)},
        {"Screenshot_20240131-083000.png", local(2024, 1, 31, 8, 30, 0)},
        {"Screenshot_20240131-083000_Chrome.jpg", local(2024, 1, 31, 8, 30, 0)},
        {"20240131_083000.heic", local(2024, 1, 31, 8, 30, 0)},
        {"Dayloom 2026-12-15 08.30.12 2.jpg", local(2026, 12, 15, 8, 30, 12)},
        {"IMG_20240229_235959.jpg", local(2024, 2, 29, 23, 59, 59)},
        {"/photos/2023/IMG_20240131_083000.jpg", local(2024, 1, 31, 8, 30, 0)},
        // A digit run that is no date does not hide a date after it.
        {"00000000_000000 IMG_20240131_083000.jpg", local(2024, 1, 31, 8, 30, 0)},
    };
    for (const auto& c : cases) {
        const std::optional<QDateTime> date = dateFromFileName(QString::fromUtf8(c.name));
        ASSERT_TRUE(date.has_value()) << c.name;
        EXPECT_EQ(*date, c.expected) << c.name << " gave " << date->toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(date->timeSpec(), c.expected.timeSpec()) << c.name;
    }
}

TEST(FileNameDateTest, NamesWithoutARealDateAndTimeGiveNone)
{
    const char* cases[] = {
        "holiday.jpg",
        "DSC_0001.jpg",
        "IMG_20240131.jpg",               // a day without a time
        "IMG_20240230_083000.jpg",        // 30 February
        "IMG_20230229_083000.jpg",        // 29 February of a common year
        "IMG_20241301_083000.jpg",        // month 13
        "IMG_20240100_083000.jpg",        // day 0
        "IMG_20240131_243000.jpg",        // hour 24
        "IMG_20240131_086000.jpg",        // minute 60
        "IMG_20240131_083060.jpg",        // second 60
        "IMG_19691231_235959.jpg",        // before any digital photo
        "IMG_21000101_000000.jpg",        // a counter, not a year
        "1234567890123456.jpg",           // a long digit run
        "120240131_083000.jpg",           // part of a longer number
        "IMG_20240131_0830001.jpg",       // seven digits after the date
        "IMG_20240131_083000_12345.jpg",  // fine: the date stands apart (checked below)
        "scan_31012024_083000.jpg",       // day first: month 20 of year 3101
        "2024-01-31 08.30-00.jpg",        // two separators in one time
        "2024-01-31 083000.jpg",          // a spelled date with a compact time
    };
    for (const char* name : cases) {
        const std::optional<QDateTime> date = dateFromFileName(QString::fromUtf8(name));
        // The one name in this list that does give a date. It is kept here to sit beside its
        // seven-digit neighbour and is checked separately.
        if (QByteArrayView(name) == "IMG_20240131_083000_12345.jpg") {
            EXPECT_TRUE(date.has_value()) << name;
            continue;
        }
        EXPECT_FALSE(date.has_value()) << name << " gave " << date->toString(Qt::ISODateWithMs).toStdString();
    }
}

// --- the engine ---

namespace {

void setModified(const QString& path, const QDateTime& when)
{
    QFile file(path);
    // Opened read-write because `setFileTime` needs an open file. The asserts end only this
    // helper, so a failure here does not stop the calling test.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// A fixed offset of +01:00 is used for every date in these tests, whatever the season.
const QTimeZone kParis(3600);
QDateTime day(int d, int hour = 9) { return QDateTime(QDate(2025, 3, d), QTime(hour, 0), kParis); }

}  // namespace

class PhotoImportTest : public TempHomeTest {
protected:
    QString file(const QString& name) const { return home.filePath(QStringLiteral("import/") + name); }
    QString put(const QString& name, const QByteArray& bytes)
    {
        writeBytes(file(name), bytes);
        return file(name);
    }

    struct Run {
        ImportSummary summary;
        std::vector<ImportProgress> progress;
        std::vector<RefusedPhoto> refusedAsTheyCame;
    };
    // Runs one import to its end; `onProgress` may act on the engine (stop it).
    Run runImport(const QStringList& paths, std::function<void(PhotoImport&, const ImportProgress&)> onProgress = {})
    {
        Run run;
        // A new engine on the shared diary for every run, so one run's state cannot carry into the
        // next.
        PhotoImport import(diary);
        QEventLoop loop;
        bool finished = false;
        PhotoImport::Handlers handlers;
        handlers.progress = [&](const ImportProgress& step) {
            run.progress.push_back(step);
            if (onProgress)
                onProgress(import, step);
        };
        handlers.refused = [&](const RefusedPhoto& refused) { run.refusedAsTheyCame.push_back(refused); };
        // Saves the summary and ends the loop. This can also happen before `loop.exec()` starts,
        // which is why `finished` is checked first.
        handlers.finished = [&](const ImportSummary& summary) {
            run.summary = summary;
            finished = true;
            loop.quit();
        };
        import.start(paths, handlers);
        // A safety net for a broken engine, never the expected path.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        if (!finished)
            loop.exec();
        EXPECT_TRUE(finished);
        EXPECT_FALSE(import.isRunning());
        return run;
    }
    static QStringList pathsOf(const std::vector<ImportedPhoto>& photos)
    {
        QStringList paths;
        for (const ImportedPhoto& photo : photos)
            paths << QFileInfo(photo.path).fileName();
        return paths;
    }

    // The diary stores its photos in a DayloomPhotos folder under the temporary home's documents.
    FolderDiary diary{home.documents() + QStringLiteral("/DayloomPhotos")};
};

TEST_F(PhotoImportTest, DatesComeFromExifThenTheNameThenTheModificationTime)
{
    // Every source file gets this modification time, so only `holiday.png` (no EXIF date and no
    // date in its name) should end up with it.
    const QDateTime modified(QDate(2025, 3, 7), QTime(12, 0), Qt::UTC);
    struct Case {
        QString name;
        QByteArray bytes;
        QDateTime expected;
        ImportDateSource source;
    } cases[] = {
        {QStringLiteral("camera.jpg"), encodeJpeg(noise(1), day(2)), day(2), ImportDateSource::Exif},
        // EXIF wins over the name.
        {QStringLiteral("IMG_20200101_000000.jpg"), encodeJpeg(noise(2), day(3)), day(3), ImportDateSource::Exif},
        {QStringLiteral("IMG_20250304_083000.png"), pngOf(noise(3)), QDateTime(QDate(2025, 3, 4), QTime(8, 30), Qt::LocalTime),
         ImportDateSource::FileName},
        {QStringLiteral("IMG_20250305_083000.jpg"), jpegOf(noise(4)), QDateTime(QDate(2025, 3, 5), QTime(8, 30), Qt::LocalTime),
         ImportDateSource::FileName},
        {QStringLiteral("holiday.png"), pngOf(noise(5)), modified, ImportDateSource::ModificationTime},
    };
    QStringList paths;
    for (const Case& c : cases) {
        paths << put(c.name, c.bytes);
        // The modification time is set after the bytes are written, since writing the file would
        // change it again.
        setModified(paths.last(), modified);
    }
    const Run run = runImport(paths);
    // All five are imported: none matches another or the empty diary.
    ASSERT_EQ(run.summary.imported.size(), std::size(cases));
    EXPECT_TRUE(run.summary.alreadyInDiary.empty());
    EXPECT_TRUE(run.summary.refused.empty());
    for (const Case& c : cases) {
        const auto photo = std::find_if(run.summary.imported.begin(), run.summary.imported.end(),
                                        [&](const ImportedPhoto& p) { return p.path.endsWith(c.name); });
        ASSERT_NE(photo, run.summary.imported.end()) << c.name.toStdString();
        EXPECT_EQ(photo->taken, c.expected) << c.name.toStdString();
        EXPECT_EQ(photo->dateSource, c.source) << c.name.toStdString();
    }
    // Oldest first, and the progress says so: N of M with the file in hand.
    EXPECT_EQ(pathsOf(run.summary.imported),
              (QStringList{QStringLiteral("camera.jpg"), QStringLiteral("IMG_20200101_000000.jpg"), QStringLiteral("IMG_20250304_083000.png"),
                           QStringLiteral("IMG_20250305_083000.jpg"), QStringLiteral("holiday.png")}));
    QStringList importing;
    for (const ImportProgress& step : run.progress) {
        // Only the Importing stage is counted. Progress reported while the files are examined is
        // skipped.
        if (step.stage != ImportProgress::Stage::Importing)
            continue;
        EXPECT_EQ(step.total, 5);
        importing << QStringLiteral("%1 %2").arg(step.number).arg(QFileInfo(step.path).fileName());
    }
    EXPECT_EQ(importing, (QStringList{QStringLiteral("1 camera.jpg"), QStringLiteral("2 IMG_20200101_000000.jpg"),
                                      QStringLiteral("3 IMG_20250304_083000.png"), QStringLiteral("4 IMG_20250305_083000.jpg"),
                                      QStringLiteral("5 holiday.png")}));
    // Each record carries its photo's date, and each file its EXIF date.
    const PhotoList records = diary.photos();
    ASSERT_EQ(records.size(), 5u);
    // Compared as milliseconds since the epoch, so a different zone in the stored EXIF date does
    // not count as a mismatch. This also shows the converted PNGs end up with an EXIF date.
    for (const Photo& record : records)
        EXPECT_EQ(exifDateTakenOfFile(diary.filePath(record.filename))->toMSecsSinceEpoch(), record.dateTime().toMSecsSinceEpoch());
}

TEST_F(PhotoImportTest, TheSamePictureUnderAnotherNameOrDateIsImportedOnce)
{
    // Already in the diary: a JPEG (dated by the store) and a PNG (converted by an import).
    const QByteArray camera = encodeJpeg(noise(10), day(1));
    // Adds the JPEG to the diary directly, without an import. This gives a photo the store dated
    // itself.
    diary.add(camera, day(1));
    const QByteArray png = pngOf(noise(11));
    ASSERT_EQ(runImport({put(QStringLiteral("first/drawing.png"), png)}).summary.imported.size(), 1u);

    // Copies under other names and dates; the second copy of one new picture; a new picture.
    const QByteArray fresh = encodeJpeg(noise(12), day(5));
    // The expected outcomes are: `renamed.jpg` matches the diary's camera photo by content despite
    // its new EXIF date; `drawing copy.png` matches the imported PNG; `fresh.jpg` is new; `fresh
    // (1).jpg` is the same picture as `fresh.jpg`, seen in this very run; `new.jpg` is new.
    QStringList paths{put(QStringLiteral("again/renamed.jpg"), withExifDateTaken(camera, day(2))),
                      put(QStringLiteral("again/drawing copy.png"), png),
                      put(QStringLiteral("again/fresh.jpg"), fresh),
                      put(QStringLiteral("again/fresh (1).jpg"), withExifDateTaken(fresh, day(6))),
                      put(QStringLiteral("again/new.jpg"), encodeJpeg(noise(13), day(7)))};
    // A later modification time gives the PNG copy a different date from the first import, so only
    // its content can match it.
    setModified(paths[1], QDateTime(QDate(2025, 3, 20), QTime(10, 0), Qt::UTC));
    // Passing the folder instead of the files shows that a directory is expanded into the photos
    // inside it.
    const Run run = runImport({home.filePath(QStringLiteral("import/again"))});
    EXPECT_EQ(pathsOf(run.summary.imported), (QStringList{QStringLiteral("fresh.jpg"), QStringLiteral("new.jpg")}));
    QStringList already;
    for (const PhotoAlreadyInDiary& photo : run.summary.alreadyInDiary) {
        EXPECT_EQ(photo.match, PhotoAlreadyInDiary::Match::SameContent) << photo.path.toStdString();
        already << QFileInfo(photo.path).fileName();
    }
    // Sorted because the order of the already-in-diary entries is not what this test checks.
    already.sort();
    EXPECT_EQ(already, (QStringList{QStringLiteral("drawing copy.png"), QStringLiteral("fresh (1).jpg"), QStringLiteral("renamed.jpg")}));
    // The diary holds four photos: the two from before plus `fresh.jpg` and `new.jpg`.
    EXPECT_EQ(diary.photos().size(), 4u);
}

TEST_F(PhotoImportTest, APhotoOfADateInTheDiaryIsAlreadyThereButPhotosOfOneRunSharingASecondAreNot)
{
    diary.add(encodeJpeg(noise(20), day(1)), day(1));
    const QDateTime copied(QDate(2025, 3, 9), QTime(10, 0), Qt::UTC);
    // Different pixels from the diary's photo but the same date, which is enough to count it as
    // already there.
    QStringList paths{put(QStringLiteral("same date.jpg"), encodeJpeg(noise(21), day(1)))};
    // Three different pictures with the same modification time. Sharing one second within a single
    // run does not make them duplicates of each other.
    for (int i = 0; i < 3; ++i) {
        paths << put(QStringLiteral("copied %1.png").arg(i), pngOf(noise(30 + quint32(i))));
        setModified(paths.last(), copied);
    }
    const Run run = runImport(paths);
    EXPECT_EQ(run.summary.imported.size(), 3u);
    ASSERT_EQ(run.summary.alreadyInDiary.size(), 1u);
    EXPECT_EQ(run.summary.alreadyInDiary[0].path, paths[0]);
    EXPECT_EQ(run.summary.alreadyInDiary[0].match, PhotoAlreadyInDiary::Match::SameDate);
    // Next time all three are known by their date.
    const Run again = runImport(paths.mid(1));
    EXPECT_TRUE(again.summary.imported.empty());
    EXPECT_EQ(again.summary.alreadyInDiary.size(), 3u);
}

TEST_F(PhotoImportTest, APictureAnotherProcessAddsMeanwhileIsSeenUnderTheLock)
{
    const QByteArray picture = encodeJpeg(noise(40), day(3));
    const QString path = put(QStringLiteral("shared.jpg"), picture);
    // Another import of a copy of it (dated otherwise) commits between this one's look at the
    // diary and its own commit.
    diary.beforeCommit = [&] {
        // The hook clears itself first so it fires once, even if `add` itself passes through the
        // commit path.
        diary.beforeCommit = {};
        diary.add(picture, day(4));
    };
    const Run run = runImport({path});
    EXPECT_TRUE(run.summary.imported.empty());
    ASSERT_EQ(run.summary.alreadyInDiary.size(), 1u);
    // The check made while holding the lock finds the copy another process added. The match is
    // SameContent because the copy's date (day 4) differs from this photo's (day 3).
    EXPECT_EQ(run.summary.alreadyInDiary[0].match, PhotoAlreadyInDiary::Match::SameContent);
    EXPECT_EQ(diary.photos().size(), 1u);
    // Only one JPEG is in the storage folder, so the refused commit leaves no file of its own
    // behind.
    EXPECT_EQ(QDir(diary.storageFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(), 1);
}

TEST_F(PhotoImportTest, RefusedFilesAreNamedWithTheirReason)
{
    const QByteArray whole = encodeJpeg(noise(50), day(1));
    const QString missing = file(QStringLiteral("missing.jpg"));
    const QStringList paths{put(QStringLiteral("notes.jpg"), "not a photo"),
                            put(QStringLiteral("cut.jpg"), whole.left(whole.indexOf(QByteArray("\xff\xda", 2)))), missing,
                            put(QStringLiteral("empty.png"), QByteArray())};
    const Run run = runImport(paths);
    const std::vector<std::pair<QString, QString>> expected{
        {paths[0], QStringLiteral("not a readable JPEG, PNG or HEIC image")},
        {paths[1], QStringLiteral("its image data is damaged or too large to decode")},
        {missing, QStringLiteral("no such file")},
        {paths[3], QStringLiteral("not a readable JPEG, PNG or HEIC image")},
    };
    // Refusals are reported in input order, both in the summary and one by one through the handler
    // as they happen.
    ASSERT_EQ(run.summary.refused.size(), expected.size());
    ASSERT_EQ(run.refusedAsTheyCame.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(run.summary.refused[i].path, expected[i].first);
        EXPECT_EQ(run.summary.refused[i].reason, expected[i].second) << expected[i].first.toStdString();
        EXPECT_EQ(run.refusedAsTheyCame[i].reason, expected[i].second);
    }
    EXPECT_TRUE(run.summary.imported.empty());

    // A photo the diary cannot take is refused with the cause.
    diary.failure = QStringLiteral("no space left on the device");
    const Run full = runImport({put(QStringLiteral("fine.jpg"), whole)});
    ASSERT_EQ(full.summary.refused.size(), 1u);
    EXPECT_EQ(full.summary.refused[0].reason, QStringLiteral("could not be saved to the diary: no space left on the device"));
    EXPECT_TRUE(diary.photos().empty());
}

TEST_F(PhotoImportTest, StopFinishesThePhotoInHandAndStartsNoOther)
{
    QStringList paths;
    for (int d = 1; d <= 4; ++d)
        paths << put(QStringLiteral("p%1.jpg").arg(d), encodeJpeg(noise(60 + quint32(d)), day(d)));
    // The stop is asked for once photo 2 is in hand. Photo 2 still finishes, and photos 3 and 4
    // are never started.
    const Run run = runImport(paths, [](PhotoImport& import, const ImportProgress& step) {
        if (step.stage == ImportProgress::Stage::Importing && step.number == 2)
            import.stop();
    });
    EXPECT_TRUE(run.summary.stopped);
    EXPECT_EQ(pathsOf(run.summary.imported), (QStringList{QStringLiteral("p1.jpg"), QStringLiteral("p2.jpg")}));
    EXPECT_EQ(diary.photos().size(), 2u);

    // Stopped while the files are examined, nothing is imported.
    const Run early = runImport(paths, [](PhotoImport& import, const ImportProgress&) { import.stop(); });
    EXPECT_TRUE(early.summary.stopped);
    EXPECT_TRUE(early.summary.imported.empty());
    EXPECT_EQ(diary.photos().size(), 2u);

    // A run that ends by itself was not stopped.
    EXPECT_FALSE(runImport(paths).summary.stopped);
}

TEST_F(PhotoImportTest, AHeicIsStoredAsAJpegWithItsDateAndIsKnownAgainByItsSource)
{
    if (!canWriteHeic())
        GTEST_SKIP() << "this libheif has no HEVC encoder to make the fixture with";
    // An image of 64 × 48 pixels dated 8 March 2025 at 07:00+01.
    const QByteArray heic = heicOf(noise(70, 64, 48), day(8, 7));
    ASSERT_FALSE(heic.isEmpty());
    const Run run = runImport({put(QStringLiteral("IMG_0001.HEIC"), heic)});
    ASSERT_EQ(run.summary.imported.size(), 1u) << (run.summary.refused.empty() ? "" : run.summary.refused[0].reason.toStdString());
    EXPECT_EQ(run.summary.imported[0].taken, day(8, 7));
    EXPECT_EQ(run.summary.imported[0].dateSource, ImportDateSource::Exif);

    const PhotoList records = diary.photos();
    ASSERT_EQ(records.size(), 1u);
    const QString stored = diary.filePath(records[0].filename);
    // The HEIC is stored as a JPEG with the same pixel size, its EXIF date and offset, and an
    // identity taken from the HEIC's bytes.
    EXPECT_EQ(imagePixelSize(stored), QSize(64, 48));
    const std::optional<QDateTime> taken = exifDateTakenOfFile(stored);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(*taken, day(8, 7));
    EXPECT_EQ(taken->offsetFromUtc(), 3600);
    EXPECT_EQ(readPhotoFileFacts(stored).imageUniqueID, sourceImageUniqueID(heic));

    // The same HEIC under another name is there by its date; one without EXIF takes the date in
    // its name, and a copy of it dated by its modification time is the same photo, in this run
    // and the next.
    const QByteArray undated = heicOf(noise(71, 64, 48));
    const QString copy = put(QStringLiteral("undated copy.heic"), undated);
    setModified(copy, QDateTime(QDate(2025, 3, 20), QTime(10, 0), Qt::UTC));
    // `copy.heic` has the same bytes as the first HEIC and is matched by date.
    // `IMG_20250310_060000.heic` has no EXIF and is dated 10 March by its name. `undated
    // copy.heic` has the same bytes, but its modification time makes it 20 March. Oldest first,
    // the named one is imported before the copy, and the copy then matches it by content in this
    // same run.
    const Run again = runImport({put(QStringLiteral("copy.heic"), heic), put(QStringLiteral("IMG_20250310_060000.heic"), undated), copy});
    ASSERT_EQ(again.summary.imported.size(), 1u);
    EXPECT_TRUE(again.summary.imported[0].path.endsWith(QStringLiteral("IMG_20250310_060000.heic")));
    EXPECT_EQ(again.summary.imported[0].dateSource, ImportDateSource::FileName);
    EXPECT_EQ(again.summary.imported[0].taken, QDateTime(QDate(2025, 3, 10), QTime(6, 0), Qt::LocalTime));
    ASSERT_EQ(again.summary.alreadyInDiary.size(), 2u);
    EXPECT_TRUE(again.summary.alreadyInDiary[0].path.endsWith(QStringLiteral("/copy.heic")));
    EXPECT_EQ(again.summary.alreadyInDiary[0].match, PhotoAlreadyInDiary::Match::SameDate);
    EXPECT_EQ(again.summary.alreadyInDiary[1].path, copy);
    EXPECT_EQ(again.summary.alreadyInDiary[1].match, PhotoAlreadyInDiary::Match::SameContent);

    // Moving the copy's modification time on by a day changes its date again, yet the next run
    // still finds it by content.
    setModified(copy, QDateTime(QDate(2025, 3, 21), QTime(10, 0), Qt::UTC));
    const Run later = runImport({copy});
    ASSERT_EQ(later.summary.alreadyInDiary.size(), 1u);
    EXPECT_EQ(later.summary.alreadyInDiary[0].match, PhotoAlreadyInDiary::Match::SameContent);
    EXPECT_EQ(diary.photos().size(), 2u);
}
