/*
 * Checks the adjust subcommand of dayloom-cli, which stores per-photo eye points, a face index and
 * exclusion in photo_adjustments.json under the documents folder. CliAdjustBase runs the command,
 * decodes the file that results, and reads the fourth tab-separated field of `list` output, where
 * each photo's adjustments are summarised. CliAdjustTest adds a two-photo diary described by
 * photos_metadata.json. The tests check four things: that refusals exit with 2 and leave the file
 * byte for byte unchanged; that each option changes only its own part; that album photos are found
 * by file name; and that concurrent processes lose none of each other's writes.
 */
#include "cli_fixture.h"
#include "store/photo_adjustments.h"

#include <QFile>

using namespace dayloom;
using namespace dayloom::test;

namespace {

// These ids match the ids written into the fixture's metadata file.
const QString kPlain = QStringLiteral("11111111-1111-1111-1111-111111111111");
const QString kTurned = QStringLiteral("22222222-2222-2222-2222-222222222222");

}  // namespace

// Runs dayloom-cli adjust and reads what it wrote.
class CliAdjustBase : public CliTest {
protected:
    QString adjustmentsPath() const { return home.documents() + QStringLiteral("/photo_adjustments.json"); }
    QByteArray adjustmentsBytes() const
    {
        QFile file(adjustmentsPath());
        // A missing or unreadable file reads as empty bytes, so "no file before" and "no file
        // after" compare equal.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Both a missing file and undecodable bytes give an empty adjustments map.
    PhotoAdjustments adjustments() const { return decodePhotoAdjustments(adjustmentsBytes()).value_or(PhotoAdjustments()); }
    std::optional<PhotoAdjustment> adjustmentOf(const QString& id) const
    {
        const PhotoAdjustments all = adjustments();
        const auto found = all.find(QUuid(id));
        // The lookup goes through QUuid, so the entry is matched by value rather than by the
        // string's spelling.
        return found == all.end() ? std::nullopt : std::optional(found->second);
    }
    ProcessResult adjust(const QStringList& arguments) { return runCli(QStringList{QStringLiteral("adjust")} + arguments); }
    // The fourth field of the photo's line in `dayloom-cli list`; empty when there is none.
    QString listedColumn(const QString& id)
    {
        const ProcessResult listed = runCli({QStringLiteral("list")});
        EXPECT_EQ(listed.exitCode, 0) << listed.err.toStdString();
        for (const QString& line : listed.out) {
            const QStringList fields = line.split(QLatin1Char('\t'));
            // Field 1 holds the id. value(3) returns an empty string when the line has only three
            // fields, and the size check rejects any field past the fourth.
            if (fields.value(1) == id) {
                EXPECT_LE(fields.size(), 4) << line.toStdString();
                return fields.value(3);
            }
        }
        ADD_FAILURE() << "no line for " << id.toStdString();
        return {};
    }
};

// A diary kept in the metadata file with two photos: "plain.jpg", 40×30, and "turned.jpg", stored
// 40×30 with an EXIF orientation that shows it 30×40.
class CliAdjustTest : public CliAdjustBase {
protected:
    CliAdjustTest()
    {
        blockPictures();
        writeBytes(QDir(storageFolder()).filePath(QStringLiteral("plain.jpg")), gradientJpeg(40, 30));
        // EXIF orientation 6 shows the stored 40×30 pixels as 30×40, so eye bounds are checked
        // against the shown size. The "eye outside after the orientation" case depends on this: x
        // = 35 fits 40 but not 30.
        writeBytes(QDir(storageFolder()).filePath(QStringLiteral("turned.jpg")), withExifOrientation(gradientJpeg(40, 30), 6));
        writeBytes(home.documents() + QStringLiteral("/photos_metadata.json"),
                   "[{\"id\":\"" + kPlain.toUtf8() + "\",\"date\":756000000,\"filename\":\"plain.jpg\"},"
                   "{\"id\":\"" + kTurned.toUtf8() + "\",\"date\":756086400,\"filename\":\"turned.jpg\"}]");
    }
};

TEST_F(CliAdjustTest, RefusalsAreClearExitTwoAndChangeNothing)
{
    // Each case's error is matched as a substring of standard error, so it can be the full message
    // or just its start.
    const struct {
        const char* name;
        QStringList arguments;
        const char* error;  // a part of the message on standard error
    } cases[] = {
        {"unknown id", {QStringLiteral("33333333-3333-3333-3333-333333333333"), QStringLiteral("--exclude")},
         "no photo of the diary has the id or file name \"33333333-3333-3333-3333-333333333333\""},
        {"unknown file name", {QStringLiteral("missing.jpg"), QStringLiteral("--exclude")},
         "no photo of the diary has the id or file name \"missing.jpg\""},
        {"eye right of the photo", {QStringLiteral("plain.jpg"), QStringLiteral("--eyes"), QStringLiteral("10,10,40.5,10")},
         "the eye at 40.5,10 is outside the photo, which is 40×30 pixels"},
        {"eye below the photo", {kPlain, QStringLiteral("--eyes=10,31,20,10")},
         "the eye at 10,31 is outside the photo, which is 40×30 pixels"},
        {"eye above the photo", {kPlain, QStringLiteral("--eyes=10,-0.5,20,10")},
         "the eye at 10,-0.5 is outside the photo, which is 40×30 pixels"},
        // Inside the stored 40×30 pixels, outside the 30×40 the photo shows.
        {"eye outside after the orientation", {QStringLiteral("turned.jpg"), QStringLiteral("--eyes=35,10,5,10")},
         "the eye at 35,10 is outside the photo, which is 30×40 pixels"},
        {"the same point twice", {kPlain, QStringLiteral("--eyes=10,10,10,10")},
         "the left and the right eye are the same point"},
        {"three numbers", {kPlain, QStringLiteral("--eyes=1,2,3")}, "--eyes takes four numbers LX,LY,RX,RY, not \"1,2,3\""},
        {"five numbers", {kPlain, QStringLiteral("--eyes=1,2,3,4,5")}, "--eyes takes four numbers"},
        {"not numbers", {kPlain, QStringLiteral("--eyes=a,2,3,4")}, "--eyes takes four numbers"},
        {"not finite", {kPlain, QStringLiteral("--eyes=nan,2,3,4")}, "--eyes takes four numbers"},
        {"empty part", {kPlain, QStringLiteral("--eyes=1,,3,4")}, "--eyes takes four numbers"},
        {"negative face", {kPlain, QStringLiteral("--face=-1")}, "--face takes a whole number from 0, not \"-1\""},
        {"fractional face", {kPlain, QStringLiteral("--face"), QStringLiteral("1.5")}, "--face takes a whole number from 0"},
        {"face not a number", {kPlain, QStringLiteral("--face"), QStringLiteral("one")}, "--face takes a whole number from 0"},
        {"eyes twice", {kPlain, QStringLiteral("--eyes=1,2,3,4"), QStringLiteral("--eyes=1,2,3,5")},
         "--eyes is given more than once"},
        {"auto with eyes", {kPlain, QStringLiteral("--auto"), QStringLiteral("--eyes=1,2,3,4")},
         "--auto cannot be given with --eyes or --face"},
        {"auto with face", {kPlain, QStringLiteral("--face=1"), QStringLiteral("--auto")},
         "--auto cannot be given with --eyes or --face"},
        {"exclude and include", {kPlain, QStringLiteral("--exclude"), QStringLiteral("--include")},
         "--exclude and --include cannot be given together"},
        {"nothing asked", {kPlain}, "adjust needs --eyes, --face, --auto, --exclude or --include"},
        {"no photo", {QStringLiteral("--exclude")}, "adjust takes one PHOTO"},
        {"two photos", {kPlain, kTurned, QStringLiteral("--exclude")}, "adjust takes one PHOTO"},
        {"unknown option", {kPlain, QStringLiteral("--eye=1,2,3,4")}, "Unknown option 'eye'"},
    };
    // Every refusal runs twice: once with no file, and once after a successful --face=1 on the
    // turned photo. A refusal must neither create the file nor rewrite an existing one, which the
    // byte comparison checks.
    for (const bool fileBefore : {false, true}) {
        QFile::remove(adjustmentsPath());
        if (fileBefore) {
            const ProcessResult set = adjust({kTurned, QStringLiteral("--face=1")});
            ASSERT_EQ(set.exitCode, 0) << set.err.toStdString();
        }
        const QByteArray before = adjustmentsBytes();
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (fileBefore ? ", with a file" : ", without a file"));
            const ProcessResult result = adjust(c.arguments);
            EXPECT_EQ(result.exitCode, 2);
            // A refusal prints nothing on standard output, and its message carries the
            // "dayloom-cli: " prefix.
            EXPECT_TRUE(result.out.isEmpty()) << result.out.join(QLatin1Char('\n')).toStdString();
            EXPECT_TRUE(result.err.startsWith(QStringLiteral("dayloom-cli: ")));
            EXPECT_TRUE(result.err.contains(QString::fromUtf8(c.error))) << result.err.toStdString();
            EXPECT_EQ(QFile::exists(adjustmentsPath()), fileBefore);
            EXPECT_EQ(adjustmentsBytes(), before);
        }
    }
}

TEST_F(CliAdjustTest, EachOptionChangesItsPartAndTheListShowsThem)
{
    EXPECT_EQ(listedColumn(kPlain), QString());

    // --eyes also takes its value as a separate argument. The output line is the photo's id, a
    // tab, and a summary of its adjustments.
    const ProcessResult eyes = adjust({QStringLiteral("plain.jpg"), QStringLiteral("--eyes"), QStringLiteral("12.5,14,27,14.25")});
    ASSERT_EQ(eyes.exitCode, 0) << eyes.err.toStdString();
    EXPECT_EQ(eyes.out, QStringList{kPlain + QStringLiteral("\tmanual")});
    std::optional<PhotoAdjustment> stored = adjustmentOf(kPlain);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->leftEye, std::optional<QPointF>(QPointF(12.5, 14)));
    EXPECT_EQ(stored->rightEye, std::optional<QPointF>(QPointF(27, 14.25)));
    EXPECT_EQ(listedColumn(kPlain), QStringLiteral("manual"));

    // The id in either letter case; each option leaves the other parts as they are.
    ASSERT_EQ(adjust({kPlain.toLower(), QStringLiteral("--face=1")}).exitCode, 0);
    EXPECT_EQ(listedColumn(kPlain), QStringLiteral("manual, face 1"));
    ASSERT_EQ(adjust({kPlain, QStringLiteral("--exclude")}).exitCode, 0);
    EXPECT_EQ(listedColumn(kPlain), QStringLiteral("manual, face 1, excluded"));
    EXPECT_EQ(listedColumn(kTurned), QString());
    stored = adjustmentOf(kPlain);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->leftEye, std::optional<QPointF>(QPointF(12.5, 14)));

    // The edges and corners of the photo as it shows are inside it.
    ASSERT_EQ(adjust({QStringLiteral("turned.jpg"), QStringLiteral("--eyes=0,40,30,0")}).exitCode, 0);
    EXPECT_EQ(listedColumn(kTurned), QStringLiteral("manual"));

    // --auto drops the eyes and face but keeps the exclusion, so only "excluded" remains.
    const ProcessResult automatic = adjust({kPlain, QStringLiteral("--auto")});
    ASSERT_EQ(automatic.exitCode, 0) << automatic.err.toStdString();
    EXPECT_EQ(automatic.out, QStringList{kPlain + QStringLiteral("\texcluded")});
    EXPECT_EQ(listedColumn(kPlain), QStringLiteral("excluded"));
    // Once the photo is also included it has nothing left, so it prints "automatic" and its entry
    // is removed, leaving only the turned photo's.
    const ProcessResult included = adjust({kPlain, QStringLiteral("--include")});
    EXPECT_EQ(included.out, QStringList{kPlain + QStringLiteral("\tautomatic")});
    EXPECT_EQ(listedColumn(kPlain), QString());
    // The entry is gone, not left empty.
    EXPECT_FALSE(adjustmentOf(kPlain).has_value());
    EXPECT_EQ(adjustments().size(), 1u);
}

TEST_F(CliAdjustBase, AnAlbumPhotoIsNamedByItsFileNameAndKeepsItsEntry)
{
    writeBytes(QDir(albumFolder()).filePath(QStringLiteral("Dayloom 2025-03-04.jpg")), gradientJpeg(64, 48));
    const ProcessResult before = runCli({QStringLiteral("list")});
    ASSERT_EQ(before.out.size(), 2) << before.out.join(QLatin1Char('\n')).toStdString() << before.err.toStdString();
    const QString id = before.out[0].split(QLatin1Char('\t')).value(1);

    const ProcessResult result = adjust({QStringLiteral("Dayloom 2025-03-04.jpg"), QStringLiteral("--eyes=20,20,44,20"),
                                         QStringLiteral("--exclude")});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(result.out, QStringList{id + QStringLiteral("\tmanual, excluded")});
    // The album photo's id is made of its path: the next run finds the entry again.
    EXPECT_EQ(listedColumn(id), QStringLiteral("manual, excluded"));
    // x = 64.5 lies past the 64-pixel width of the album photo, so this run must exit with 2.
    EXPECT_EQ(adjust({QStringLiteral("Dayloom/Dayloom 2025-03-04.jpg"), QStringLiteral("--eyes=20,20,64.5,20")}).exitCode, 2);
}

TEST_F(CliAdjustTest, AdjustmentsOfProcessesAtOnceAreAllKept)
{
    // Each process changes its parts of the entry the file holds under its lock, whatever the
    // others have just written: two parts of one photo and another photo, at once.
    for (int round = 0; round < 3; ++round) {
        // Three rounds give the processes several chances to interleave differently.
        SCOPED_TRACE(round);
        QFile::remove(adjustmentsPath());
        std::vector<std::unique_ptr<QProcess>> processes;
        // Two processes change different parts of the plain photo, one naming it by file name and
        // the other by id, while a third changes the turned photo.
        processes.push_back(startCli({QStringLiteral("adjust"), QStringLiteral("plain.jpg"), QStringLiteral("--exclude")}));
        processes.push_back(startCli({QStringLiteral("adjust"), kPlain, QStringLiteral("--face=2")}));
        processes.push_back(startCli({QStringLiteral("adjust"), QStringLiteral("turned.jpg"), QStringLiteral("--eyes=1,2,3,4")}));
        for (const auto& process : processes) {
            const ProcessResult result = finishProgram(*process);
            EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        }
        // Both photos have entries, and the plain photo holds both the exclusion and face 2, so no
        // process overwrote another's change.
        ASSERT_EQ(adjustments().size(), 2u) << adjustmentsBytes().toStdString();
        const PhotoAdjustment plain = adjustmentOf(kPlain).value_or(PhotoAdjustment{});
        EXPECT_TRUE(plain.excluded);
        EXPECT_EQ(plain.faceIndex, std::optional<int>(2));
        EXPECT_TRUE(adjustmentOf(kTurned).value_or(PhotoAdjustment{}).hasManualEyes());
    }
}
