/*
 * Checks the platform layer's file and text helpers: JSON number and string text, SHA-256 fed in
 * pieces or from a device, the plain-name check, and the atomic write family. The write tests run
 * in a temporary home from TempHomeTest and then inspect the folder listing, so a leftover staging
 * file would show up as an extra entry. Disk failures come either from a small mounted file system
 * that is filled up or from a ScopedWriteFailure held in an optional. The same
 * expectEveryWriteFailsCleanly routine judges both kinds of failure.
 */
#include "platform/atomic_file.h"
#include "platform/json_text.h"
#include "platform/paths.h"
#include "platform/sha256.h"
#include "support/log_capture.h"
#include "support/small_file_system.h"
#include "support/temp_home.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <climits>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

using namespace dayloom;
using dayloom::test::TempHomeTest;

// Each expected text is the shortest that parses back to the same double. 0.1 + 0.2 is not 0.3 in
// binary, so it needs all seventeen digits. 1e16 and 1e-7 switch to an exponent written with two
// digits, while 756000000 and 0.0001 stay in plain digits.
TEST(JsonNumberText, WritesTheShortestTextThatReadsBackExactly)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.4, "0.4"},
        {3.5, "3.5"},
        {756000000.0, "756000000"},
        {819012617.766, "819012617.766"},
        {-31622400.25, "-31622400.25"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-7, "1e-07"},
        {0.0, "0"},
        {1e16, "1e+16"},
        {0.0001, "0.0001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(jsonNumberText(c.value), QByteArray(c.text)) << c.text;
}

TEST(JsonStringText, EscapesWhatJsonRequires)
{
    // Only the quote, the backslash and the line break are escaped. The slash and the é stay as
    // they are, the é as its two UTF-8 bytes.
    EXPECT_EQ(jsonStringText(QStringLiteral("a\"b\\c\nd/é")), QByteArray("\"a\\\"b\\\\c\\nd/\xc3\xa9\""));
}

TEST(Sha256, GivesTheStandardDigestsWhetherFedInPiecesOrFromADevice)
{
    const struct {
        QByteArray data;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {QByteArray(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        Sha256 pieces;
        // Pieces of 4099 bytes make the piece edges fall inside SHA-256's 64-byte blocks. For the
        // million bytes that is 243 full pieces and a last one of 3943. For the empty case the
        // loop feeds nothing at all.
        for (qsizetype at = 0; at < c.data.size(); at += 4099)
            pieces.addData(c.data.constData() + at, std::min<qsizetype>(4099, c.data.size() - at));
        EXPECT_EQ(pieces.result().toHex(), QByteArray(c.digest)) << c.data.size();
        // The same bytes read through a QIODevice must give the same digest as the piecewise path
        // above.
        QBuffer device;
        device.setData(c.data);
        ASSERT_TRUE(device.open(QIODevice::ReadOnly));
        Sha256 whole;
        ASSERT_TRUE(whole.addData(&device));
        EXPECT_EQ(whole.result().toHex(), QByteArray(c.digest)) << c.data.size();
    }
}

TEST(PlainFileName, AcceptsOnlyNamesDirectlyInsideAFolder)
{
    const struct {
        const char* name;
        bool plain;
    } cases[] = {
        {"ABC.jpg", true}, {"a b.jpeg", true}, {"", false},          {".", false},
        {"..", false},     {"../x.jpg", false}, {"dir/x.jpg", false}, {"/etc/passwd", false},
        {"a\\b", false},   {"..jpg", true},
    };
    // A name counts as plain only if it names an entry directly inside a folder. Empty names, .
    // and .., any slash or backslash, and absolute paths are refused. ..jpg is an ordinary name
    // that merely starts with dots.
    for (const auto& c : cases)
        EXPECT_EQ(isPlainFileName(QString::fromUtf8(c.name)), c.plain) << c.name;
}

class AtomicFileTest : public TempHomeTest {};

TEST_F(AtomicFileTest, ReplacesTheWholeFileAndLeavesNothingElse)
{
    const QString path = home.filePath(QStringLiteral("data.json"));
    // The shorter second write must not keep the tail of the first. Afterwards the visible files
    // in the folder are only data.json.
    ASSERT_TRUE(writeFileAtomically(path, "first version, longer"));
    ASSERT_TRUE(writeFileAtomically(path, "second"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("second"));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("data.json")});
}

TEST_F(AtomicFileTest, AFailedWriteLeavesNoFileAndSaysWhy)
{
    // The destination's folder is a file, so nothing can be created there.
    const QString blocker = home.filePath(QStringLiteral("blocker"));
    ASSERT_TRUE(writeFileAtomically(blocker, "x"));
    QString error;
    // The optional error argument receives the reason whenever the write returns false.
    EXPECT_FALSE(writeFileAtomically(blocker + QStringLiteral("/data.json"), "y", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("blocker")});
}

namespace {

// Returns an empty array when the file cannot be opened, so a vanished file compares unequal to
// oldBytes.
QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every way of writing a file, each trying to put 4 KiB into `folder` while the disk fails: the
// file that was there keeps its bytes, no new or half-written file appears, and the cause is named.
void expectEveryWriteFailsCleanly(const QString& folder, const QString& outside,
                                  const std::function<void()>& breakTheDisk, const std::function<void()>& repair,
                                  const QStringList& otherFiles = {})
{
    const QString existing = QDir(folder).filePath(QStringLiteral("photos_metadata.json"));
    const QByteArray oldBytes = "[{\"id\":\"kept\"}]";
    const QByteArray payload(4096, 'n');
    const QString source = QDir(outside).filePath(QStringLiteral("source.mp4"));
    // The copy source is written outside folder before the disk is broken. That way it neither
    // shows in the listing checked below nor suffers the failure.
    ASSERT_TRUE(writeFileAtomically(source, payload));
    const struct {
        const char* what;
        std::function<bool(QString*)> write;
    } cases[] = {
        {"replace", [&](QString* error) { return writeFileAtomically(existing, payload, error); }},
        {"copy over", [&](QString* error) { return copyFileAtomically(source, existing, error); }},
        {"new file",
         [&](QString* error) {
             // writeNewFile reports failure by returning an empty path. The lambda turns a number
             // into a candidate name, such as photo 1.jpg.
             return !writeNewFile(folder, [](int n) { return QStringLiteral("photo %1.jpg").arg(n); }, payload, error)
                         .isEmpty();
         }},
    };
    for (const auto& c : cases) {
        // Each case starts from the same old contents, written while the disk still works, so one
        // case's outcome cannot leak into the next.
        ASSERT_TRUE(writeFileAtomically(existing, oldBytes)) << c.what;
        breakTheDisk();
        QString error;
        EXPECT_FALSE(c.write(&error)) << c.what;
        EXPECT_EQ(error, QStringLiteral("no space left on the device")) << c.what;
        EXPECT_EQ(contentsOf(existing), oldBytes) << c.what;
        QStringList expected = QStringList{QStringLiteral("photos_metadata.json")} + otherFiles;
        expected.sort();
        // Hidden entries are listed too, so a staging file left behind by a failed write would
        // make the listing differ. otherFiles adds entries the caller's setup puts there, such as
        // the small file system's .filler.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected) << c.what;
        // repair runs after every case, the last included, so the caller's folder is writable
        // again when this returns.
        repair();
    }
}

}  // namespace

TEST_F(AtomicFileTest, AFullFileSystemKeepsTheOldFileWhole)
{
    // Filling this small mounted file system makes writes fail with a real out-of-space error, and
    // makeRoom lets them succeed again.
    test::SmallFileSystem disk;
    if (!disk.isMounted())
        GTEST_SKIP() << "no small file system can be mounted here; the injected failure below covers the logic";
    expectEveryWriteFailsCleanly(disk.path(), home.path(), [&] { disk.fill(); }, [&] { disk.makeRoom(); },
                                 {QStringLiteral(".filler")});
    // The write succeeds once room is made, which shows the failures came from the full disk.
    EXPECT_TRUE(writeFileAtomically(disk.filePath(QStringLiteral("photos_metadata.json")), "[]"));
}

TEST_F(AtomicFileTest, AnInjectedWriteFailureKeepsTheOldFileWhole)
{
    // The failure lives in an optional: emplace creates it when the disk should break, and reset
    // destroys it on repair.
    std::optional<ScopedWriteFailure> failure;
    ASSERT_TRUE(QDir().mkpath(home.documents()));
    expectEveryWriteFailsCleanly(
        home.documents(), home.path(), [&] { failure.emplace(ENOSPC, 100); }, [&] { failure.reset(); });
}

TEST_F(AtomicFileTest, AbandonedStagingFilesAreRemovedWhileLiveOnesStay)
{
    ASSERT_TRUE(QDir().mkpath(home.documents()));
    const QDir folder(home.documents());
    // Staging names carry a process id. This one carries INT_MAX - 1, while the live one carries
    // this test's own id and must survive.
    const QString abandoned = folder.filePath(QStringLiteral(".dayloom-new-%1-abcdef").arg(INT_MAX - 1));
    const QString live = folder.filePath(QStringLiteral(".dayloom-new-%1-ghijkl").arg(QCoreApplication::applicationPid()));
    const QString photo = folder.filePath(QStringLiteral("photo.jpg"));
    for (const QString& path : {abandoned, live, photo})
        ASSERT_TRUE(writeFileAtomically(path, "x"));
    // The return value counts the removed files. Only the abandoned one goes, and the ordinary
    // photo is left alone.
    EXPECT_EQ(removeAbandonedStagingFiles(folder.path()), 1);
    EXPECT_FALSE(QFile::exists(abandoned));
    EXPECT_TRUE(QFile::exists(live));
    EXPECT_TRUE(QFile::exists(photo));
}

TEST_F(AtomicFileTest, KeepsAnUnreadableFileBesideItselfWithOneLogLine)
{
    const QString path = home.filePath(QStringLiteral("photos_metadata.json"));
    ASSERT_TRUE(writeFileAtomically(path, "[{broken"));
    test::LogCapture log;
    // The file is moved aside, not copied: the original path no longer exists and the returned
    // path holds the same bytes.
    const QString copy = keepUnreadableFile(path);
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_TRUE(copy.startsWith(path + QStringLiteral(".unreadable-")));
    EXPECT_FALSE(QFile::exists(path));
    QFile kept(copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("[{broken"));
    // Exactly one log line is written, and it names the kept copy.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Kept unreadable file as ") + copy});
}

TEST_F(AtomicFileTest, FoldersResolveInsideHome)
{
    // After documentsDirectory returns, the folder exists on disk.
    EXPECT_EQ(documentsDirectory(), home.documents());
    EXPECT_TRUE(QDir(home.documents()).exists());
    EXPECT_EQ(picturesDirectory(), home.pictures());
}
