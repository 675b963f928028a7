#include "platform/atomic_file.h"
#include "platform/json_text.h"
#include "platform/paths.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace dayloom;
using dayloom::test::TempHomeTest;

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
    EXPECT_EQ(jsonStringText(QStringLiteral("a\"b\\c\nd/é")), QByteArray("\"a\\\"b\\\\c\\nd/\xc3\xa9\""));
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
    for (const auto& c : cases)
        EXPECT_EQ(isPlainFileName(QString::fromUtf8(c.name)), c.plain) << c.name;
}

class AtomicFileTest : public TempHomeTest {};

TEST_F(AtomicFileTest, ReplacesTheWholeFileAndLeavesNothingElse)
{
    const QString path = home.filePath(QStringLiteral("data.json"));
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
    EXPECT_FALSE(writeFileAtomically(blocker + QStringLiteral("/data.json"), "y", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), QStringList{QStringLiteral("blocker")});
}

TEST_F(AtomicFileTest, KeepsAnUnreadableFileBesideItselfWithOneLogLine)
{
    const QString path = home.filePath(QStringLiteral("photos_metadata.json"));
    ASSERT_TRUE(writeFileAtomically(path, "[{broken"));
    test::LogCapture log;
    const QString copy = keepUnreadableFile(path);
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_TRUE(copy.startsWith(path + QStringLiteral(".unreadable-")));
    EXPECT_FALSE(QFile::exists(path));
    QFile kept(copy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("[{broken"));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Kept unreadable file as ") + copy});
}

TEST_F(AtomicFileTest, FoldersResolveInsideHome)
{
    EXPECT_EQ(documentsDirectory(), home.documents());
    EXPECT_TRUE(QDir(home.documents()).exists());
    EXPECT_EQ(picturesDirectory(), home.pictures());
}
