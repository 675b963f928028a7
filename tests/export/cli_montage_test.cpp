/*
 * Runs dayloom-cli's `eyes` and `montage` commands as separate processes and checks their output,
 * exit codes, cache files and the videos they make. `eyes` gives one stdout line per argument,
 * with either the eye positions or a reason, and exits with 1 when any image fails and 2 on a
 * usage error. For `montage`, photos are first imported through the CLI's own `import`, or placed
 * by hand with a metadata file. The exported video is then probed for its codec, size, time base,
 * frame count and pixels. Progress, and the reasons photos were refused or left out, go to stderr.
 */
#include "export_fixture.h"
#include "platform/image_io.h"
#include "platform/json_text.h"
#include "store/photo.h"
#include "support/process_runner.h"
#include "support/test_images.h"
#include "video_probe.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace dayloom {
namespace {

// The timeout defaults to 180 s, and no variables are added to the environment.
test::ProcessResult runCli(const QStringList& arguments, int timeoutMs = 180000)
{
    return test::runProgram(QStringLiteral(DAYLOOM_CLI_PATH), arguments, {}, timeoutMs);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // A missing or unreadable file reads as an empty array, so comparisons with it simply fail.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

using CliEyesTest = test::ExportTest;
using CliMontageTest = test::ExportTest;

TEST_F(CliEyesTest, OneLinePerImageAndFailureStatus)
{
    const QString face = test::testDataPath(QStringLiteral("astronaut.jpg"));
    const QString missing = home.filePath(QStringLiteral("missing.jpg"));
    const QString plain = writeJpeg(QStringLiteral("plain.jpg"), test::gradientImage(200, 100));

    const test::ProcessResult ok = runCli({QStringLiteral("eyes"), face});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    ASSERT_EQ(ok.out.size(), 1);
    // The path, then the left and right eye as (x, y) with one decimal each, then the image size,
    // which must be 512×512 here.
    const QRegularExpression line(QStringLiteral(R"(^(.*): left \((\d+\.\d), (\d+\.\d)\) right \((\d+\.\d), (\d+\.\d)\) size 512×512$)"));
    const QRegularExpressionMatch match = line.match(ok.out[0]);
    ASSERT_TRUE(match.hasMatch()) << ok.out[0].toStdString();
    EXPECT_EQ(match.captured(1), face);
    // Captures 2 and 4 are the x of the left and right eye; the left one lies about 43 px further
    // right.
    EXPECT_NEAR(match.captured(2).toDouble(), 247, 10);  // the subject's left eye, on the image's right
    EXPECT_NEAR(match.captured(4).toDouble(), 204, 10);

    // The lines keep the order of the arguments, and one failure among them makes the exit code 1.
    const test::ProcessResult mixed = runCli({QStringLiteral("eyes"), missing, face, plain});
    EXPECT_EQ(mixed.exitCode, 1);
    ASSERT_EQ(mixed.out.size(), 3);
    EXPECT_EQ(mixed.out[0], missing + QStringLiteral(": Failed to process image"));
    EXPECT_TRUE(line.match(mixed.out[1]).hasMatch());
    EXPECT_EQ(mixed.out[2], plain + QStringLiteral(": No face detected in image"));

    // `eyes` with no image is a usage error.
    EXPECT_EQ(runCli({QStringLiteral("eyes")}).exitCode, 2);
}

// Only regular files are read: a FIFO would block for ever, a folder is no image. Options are
// never taken for images.
// The face detector is unpacked once and kept unpacked in the cache; a cache that cannot be read
// changes nothing but the time, and is made again.
TEST_F(CliEyesTest, FaceDetectorCacheIsMadeAndAnUnreadableOneReplaced)
{
    const QString face = test::testDataPath(QStringLiteral("astronaut.jpg"));
    const QString cache = home.filePath(QStringLiteral(".cache/dayloom/frontal_face_detector.dat"));
    const test::ProcessResult first = runCli({QStringLiteral("eyes"), face});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    const QByteArray made = readFile(cache);
    // More than 1000 bytes shows a real detector was written, not an empty or stub file.
    ASSERT_GT(made.size(), 1000);

    // Two damaged caches: unrelated text, and the real file cut in half.
    for (const QByteArray& damaged : {QByteArray("not a detector"), made.left(made.size() / 2)}) {
        test::writeBytes(cache, damaged);
        const test::ProcessResult again = runCli({QStringLiteral("eyes"), face});
        EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
        // The output must not change, and the cache must be rewritten with the very same bytes as
        // at first.
        EXPECT_EQ(again.out, first.out);
        EXPECT_TRUE(again.err.contains(QStringLiteral("Face detector cache unreadable"))) << again.err.toStdString();
        EXPECT_EQ(readFile(cache), made);
    }
}

TEST_F(CliEyesTest, WhatIsNotARegularImageFileGetsAnErrorLine)
{
    const QString fifo = home.filePath(QStringLiteral("pipe.jpg"));
    // Opening a FIFO for reading would wait for a writer that never comes.
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = home.filePath(QStringLiteral("folder.jpg"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString face = test::testDataPath(QStringLiteral("astronaut.jpg"));

    // The 60 s timeout turns a blocked read into a failed test.
    const test::ProcessResult result = runCli({QStringLiteral("eyes"), fifo, folder, face}, 60000);
    EXPECT_EQ(result.exitCode, 1);
    ASSERT_EQ(result.out.size(), 3);
    EXPECT_EQ(result.out[0], fifo + QStringLiteral(": Not a regular file"));
    EXPECT_EQ(result.out[1], folder + QStringLiteral(": Not a regular file"));
    EXPECT_TRUE(result.out[2].startsWith(face + QStringLiteral(": left ")));

    const test::ProcessResult help = runCli({QStringLiteral("eyes"), QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    ASSERT_FALSE(help.out.isEmpty());
    EXPECT_TRUE(help.out[0].contains(QStringLiteral("eyes IMAGE"))) << help.out[0].toStdString();
    // "--help" is not read as a file name, so no failure line appears.
    EXPECT_FALSE(help.out.join(QLatin1Char('\n')).contains(QStringLiteral("Failed to process image")));

    // An unknown option is a usage error even when an image is given.
    EXPECT_EQ(runCli({QStringLiteral("eyes"), QStringLiteral("--bogus"), face}).exitCode, 2);
    // After "--" every argument is a file, even one named like an option.
    const test::ProcessResult named = runCli({QStringLiteral("eyes"), QStringLiteral("--"), QStringLiteral("-x.jpg")});
    EXPECT_EQ(named.exitCode, 1);
    EXPECT_EQ(named.out, QStringList(QStringLiteral("-x.jpg: Failed to process image")));
}

TEST_F(CliMontageTest, UsageErrors)
{
    // Frame rates outside 1–60 or not whole, options missing their value, and unknown options or
    // values.
    const QStringList bad[] = {
        {QStringLiteral("--fps"), QStringLiteral("0")},
        {QStringLiteral("--fps"), QStringLiteral("61")},
        {QStringLiteral("--fps"), QStringLiteral("7.5")},
        {QStringLiteral("--fps"), QStringLiteral("ten")},
        {QStringLiteral("--fps")},
        {QStringLiteral("-o")},
        {QStringLiteral("--sideways")},
        {QStringLiteral("--framing"), QStringLiteral("sepia")},
        {QStringLiteral("--framing")},
        {QStringLiteral("--shape"), QStringLiteral("round")},
        {QStringLiteral("--date-stamp=top")},
        {QStringLiteral("--date-stamp=")},
        {QStringLiteral("--from"), QStringLiteral("yesterday")},
        {QStringLiteral("--to")},
    };
    for (const QStringList& arguments : bad) {
        const test::ProcessResult result = runCli(QStringList{QStringLiteral("montage")} + arguments);
        EXPECT_EQ(result.exitCode, 2) << arguments.join(' ').toStdString();
        // A usage error writes nothing on stdout.
        EXPECT_TRUE(result.out.isEmpty());
    }
}

TEST_F(CliMontageTest, EmptyDiaryFails)
{
    // A fresh HOME has no photos; the run fails and writes nothing on stdout.
    const test::ProcessResult result = runCli({QStringLiteral("montage")});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.out.isEmpty());
    EXPECT_TRUE(result.err.contains(QStringLiteral("No photos to export"))) << result.err.toStdString();
}

TEST_F(CliMontageTest, ExportsTheDiaryAndCopiesItSafely)
{
    QStringList imports{QStringLiteral("import")};
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        const QString path = home.filePath(QStringLiteral("in/p%1.jpg").arg(i));
        // Solid red, green and blue 320×240 photos on 1, 2 and 3 March 2026.
        test::writeBytes(path, encodeJpeg(solidImage(QSize(320, 240), colours[i]),
                                          QDateTime(QDate(2026, 3, 1 + i), QTime(9, 0), QTimeZone::utc())));
        imports << path;
    }
    ASSERT_EQ(runCli(imports).exitCode, 0);
    const QString settings = QDir(home.documents()).filePath(QStringLiteral("app_settings.json"));
    // A missing settings file reads as empty, and it must stay missing.
    const QByteArray settingsBefore = readFile(settings);

    const QString copy = home.filePath(QStringLiteral("out/montage.mp4"));
    QDir().mkpath(QFileInfo(copy).absolutePath());
    // A file already at the -o path must be replaced by the video.
    test::writeBytes(copy, "an older file");
    const test::ProcessResult result = runCli({QStringLiteral("montage"), QStringLiteral("--fps"), QStringLiteral("5"),
                                     QStringLiteral("--no-align"), QStringLiteral("--native"), QStringLiteral("-o"), copy});
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    ASSERT_EQ(result.out.size(), 1);
    // Stdout holds only the path of the export in Documents/Exports, and -o receives a
    // byte-identical copy of it.
    const QString exported = result.out[0];
    EXPECT_EQ(QFileInfo(exported).absolutePath(), QDir(home.documents()).filePath(QStringLiteral("Exports")));
    EXPECT_EQ(readFile(copy), readFile(exported));
    // No temporary or leftover file remains beside the copy.
    EXPECT_EQ(QDir(QFileInfo(copy).absolutePath()).entryList(QDir::Files), QStringList{QStringLiteral("montage.mp4")});
    // Progress as lines on a pipe, ending with the last status.
    EXPECT_TRUE(result.err.contains(QStringLiteral("Loading frame 2 of 3\n"))) << result.err.toStdString();
    // Stderr ends with the final status.
    EXPECT_TRUE(result.err.trimmed().endsWith(QStringLiteral("Export complete"))) << result.err.toStdString();
    // The flags held for this run only.
    EXPECT_EQ(readFile(settings), settingsBefore);

    const test::VideoProbe probe = test::probeVideo(exported, true);
    // With --native the video keeps the photos' 320×240 size.
    EXPECT_EQ(probe.codecName, QStringLiteral("hevc"));
    EXPECT_EQ(QSize(probe.width, probe.height), QSize(320, 240));
    // The time base denominator equals the --fps of 5.
    EXPECT_EQ(probe.timeBaseDen, 5);
    ASSERT_EQ(probe.frames.size(), 3u);
    // The first frame is red and the third blue, so frames follow the photos' dates.
    EXPECT_GT(qRed(probe.frames[0].pixel(200, 120)), 200);
    EXPECT_GT(qBlue(probe.frames[2].pixel(200, 120)), 200);
}

// The look of the video and its days, chosen by flags: a square, blurred-edged video of the days
// from --from to --to; a crop that would cut a photo heavily is refused, naming it.
TEST_F(CliMontageTest, TheFlagsChooseTheShapeFramingAndDays)
{
    QStringList imports{QStringLiteral("import")};
    for (int i = 0; i < 4; ++i) {
        const QString path = home.filePath(QStringLiteral("in/p%1.jpg").arg(i));
        // Photo 2 is 480×120, four times wider than tall; the others are square.
        const QSize size = i == 2 ? QSize(480, 120) : QSize(240, 240);
        test::writeBytes(path, encodeJpeg(solidImage(size, QColor(200, 150 - 20 * i, 100 + 20 * i)),
                                          QDateTime(QDate(2026, 3, 1 + i), QTime(12, 0), QTimeZone::utc())));
        imports << path;
    }
    ASSERT_EQ(runCli(imports).exitCode, 0);

    // 2 to 4 March inclusive keeps photos 1, 2 and 3, the wide one among them, so three frames are
    // expected.
    const test::ProcessResult blurred = runCli(
        {QStringLiteral("montage"), QStringLiteral("--no-align"), QStringLiteral("--framing"), QStringLiteral("blurred"),
         QStringLiteral("--shape"), QStringLiteral("square"), QStringLiteral("--from"),
         QStringLiteral("2026-03-02"), QStringLiteral("--to"), QStringLiteral("2026-03-04")});
    ASSERT_EQ(blurred.exitCode, 0) << blurred.err.toStdString();
    ASSERT_EQ(blurred.out.size(), 1);
    const test::VideoProbe video = test::probeVideo(blurred.out[0], true);
    // The square shape makes a 1080×1080 video.
    EXPECT_EQ(QSize(video.width, video.height), QSize(1080, 1080));
    ASSERT_EQ(video.frames.size(), 3u);
    for (const QImage& frame : video.frames) {
        // The wide photo's bars are filled: no black anywhere.
        int black = 0;
        for (int y = 0; y < frame.height(); y += 4)
            for (int x = 0; x < frame.width(); x += 4) {
                const QRgb p = frame.pixel(x, y);
                // Sampling every fourth pixel, anything below 16 in all channels counts as black.
                if (qRed(p) < 16 && qGreen(p) < 16 && qBlue(p) < 16)
                    ++black;
            }
        EXPECT_EQ(black, 0);
    }

    // With no date range the wide photo is included, and cropping a 4:1 photo to a square would
    // keep only a quarter of its width.
    const test::ProcessResult cropped = runCli({QStringLiteral("montage"), QStringLiteral("--no-align"),
                                                QStringLiteral("--framing"), QStringLiteral("crop"),
                                                QStringLiteral("--shape"), QStringLiteral("square")});
    EXPECT_EQ(cropped.exitCode, 1);
    EXPECT_TRUE(cropped.out.isEmpty());
    EXPECT_TRUE(cropped.err.contains(QStringLiteral("too far to crop"))) << cropped.err.toStdString();
    // The refused photo is named by its date: photo 2 is 1 + 2 = 3 March at 12:00 UTC.
    EXPECT_TRUE(cropped.err.contains(QStringLiteral("  2026-03-03T12:00:00Z  "))) << cropped.err.toStdString();
}

// Any whole frame rate from 1 to 60, and the date drawn in the corner asked for, by a program
// that has no display: two of three days at 7 fps last 2/7 s, each frame stamped bottom left only.
TEST_F(CliMontageTest, AnyFrameRateAndADateStampWithoutADisplay)
{
    // Three dark 640×480 photos on 1, 2 and 3 May 2026.
    QStringList imports{QStringLiteral("import")};
    for (int i = 0; i < 3; ++i) {
        const QString path = home.filePath(QStringLiteral("in/p%1.jpg").arg(i));
        test::writeBytes(path, encodeJpeg(solidImage(QSize(640, 480), QColor(40, 60 + 10 * i, 90)),
                                          QDateTime(QDate(2026, 5, 1 + i), QTime(12, 0), QTimeZone::utc())));
        imports << path;
    }
    ASSERT_EQ(runCli(imports).exitCode, 0);

    // DISPLAY and QT_QPA_PLATFORM are set to empty values, so the run has no display to use.
    const test::ProcessResult result = test::runProgram(
        QStringLiteral(DAYLOOM_CLI_PATH),
        {QStringLiteral("montage"), QStringLiteral("--no-align"), QStringLiteral("--fps"), QStringLiteral("7"),
         QStringLiteral("--date-stamp=left"), QStringLiteral("--from"), QStringLiteral("2026-05-02")},
        {{QStringLiteral("DISPLAY"), QString()}, {QStringLiteral("QT_QPA_PLATFORM"), QString()}}, 180000);
    ASSERT_EQ(result.exitCode, 0) << result.err.toStdString();
    ASSERT_EQ(result.out.size(), 1);
    const test::VideoProbe video = test::probeVideo(result.out[0], true);
    // --from 2 May with no --to keeps 2 and 3 May, so two frames.
    ASSERT_EQ(video.frames.size(), 2u);
    EXPECT_EQ(video.timeBaseDen % 7, 0) << video.timeBaseDen;
    ASSERT_EQ(video.presentationTimes.size(), 2u);
    // The gap between the two frames times 7 equals the denominator, so it is 1/7 s: with a
    // denominator of 14 the gap is 2.
    EXPECT_EQ((video.presentationTimes[1] - video.presentationTimes[0]) * 7, video.timeBaseDen);
    for (const QImage& frame : video.frames) {
        // White text on the dark photo: in the bottom-left third, nowhere else.
        int stampLeft = 0, stampElsewhere = 0;
        for (int y = 0; y < frame.height(); y += 2)
            for (int x = 0; x < frame.width(); x += 2) {
                const QRgb p = frame.pixel(x, y);
                // Only near-white pixels are counted, with every channel at least 200; the photos
                // themselves are dark.
                if (qRed(p) < 200 || qGreen(p) < 200 || qBlue(p) < 200)
                    continue;
                // The bottom-left third is x < width/3 and y > 2·height/3.
                const bool bottomLeft = x < frame.width() / 3 && y > frame.height() * 2 / 3;
                ++(bottomLeft ? stampLeft : stampElsewhere);
            }
        EXPECT_GT(stampLeft, 20);
        EXPECT_EQ(stampElsewhere, 0);
    }
}

// A photo of the diary that cannot be read is left out of the video, which is still made: the
// run succeeds, and says on stderr how many photos were left out, why, and which.
TEST_F(CliMontageTest, PhotosThatCannotBeReadAreLeftOutAndNamed)
{
    // With Pictures blocked, the hand-written metadata file is the whole diary.
    test::writeBytes(home.pictures(), "not a folder");  // the metadata file is the whole diary
    const QString storage = QDir(home.documents()).filePath(QStringLiteral("DayloomPhotos"));
    const QString ids[] = {QStringLiteral("11111111-1111-1111-1111-111111111111"),
                           QStringLiteral("22222222-2222-2222-2222-222222222222"),
                           QStringLiteral("33333333-3333-3333-3333-333333333333")};
    QByteArrayList records;
    for (int i = 0; i < 3; ++i) {
        const QString name = QStringLiteral("p%1.jpg").arg(i);
        // Three red JPEGs stored under the names the records give.
        writeJpeg(QStringLiteral("Documents/DayloomPhotos/") + name, solidImage(QSize(320, 240), Qt::red));
        const double date = referenceSecondsFrom(QDateTime(QDate(2026, 3, 1 + i), QTime(9, 0), QTimeZone::utc()));
        records << "{\"id\":\"" + ids[i].toUtf8() + "\",\"date\":" + jsonNumberText(date) + ",\"filename\":\"" +
                       name.toUtf8() + "\"}";
    }
    // p1.jpg is overwritten with a JPEG that has no pixel data.
    test::writeBytes(QDir(storage).filePath(QStringLiteral("p1.jpg")),
                     test::jpegWithoutPixels(test::gradientJpeg(320, 240)));
    test::writeBytes(QDir(home.documents()).filePath(QStringLiteral("photos_metadata.json")),
                     "[" + records.join(',') + "]");

    const test::ProcessResult result = runCli({QStringLiteral("montage"), QStringLiteral("--no-align")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    ASSERT_EQ(result.out.size(), 1);
    // The message gives the count, the reason, and the photo by its UTC date and id: p1 is 2 March
    // 2026, id 2222….
    EXPECT_TRUE(result.err.contains(QStringLiteral("1 photo could not be read and was left out of the video.\n"
                                                   "  2026-03-02T09:00:00Z  22222222-2222-2222-2222-222222222222\n")))
        << result.err.toStdString();
    // Only the two readable photos become frames.
    EXPECT_EQ(test::probeVideo(result.out[0]).presentationTimes.size(), 2u);
}

}  // namespace
}  // namespace dayloom
