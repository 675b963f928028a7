#include "platform/autostart_entry.h"
#include "support/process_runner.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

using namespace dayloom;
using namespace dayloom::test;

TEST(AutostartExec, QuotesAndEscapesWhatTheFormatReserves)
{
    const std::pair<QStringList, std::optional<QString>> cases[] = {
        {{"/usr/bin/dayloom", "--background"}, "/usr/bin/dayloom --background"},
        {{"/home/a b/dayloom"}, R"("/home/a b/dayloom")"},
        {{"/opt/$x/d\"q"}, R"("/opt/\\$x/d\\"q")"},
        {{"/opt/100%/dayloom"}, "/opt/100%%/dayloom"},
        {{"/opt/back\\slash"}, R"("/opt/back\\\\slash")"},
        // Control characters with an escape of their own, quoted as the Exec key reserves them.
        {{"/opt/two\nlines/dayloom", "--background"}, R"("/opt/two\nlines/dayloom" --background)"},
        {{"/opt/tab\there"}, R"("/opt/tab\there")"},
        {{"/opt/return\r"}, R"("/opt/return\r")"},
        // Control characters that a desktop entry cannot hold at all.
        {{"/opt/escape\x1b[0m/dayloom"}, std::nullopt},
        {{"/usr/bin/dayloom", "--bell\x07"}, std::nullopt},
        {{"/opt/delete\x7f"}, std::nullopt},
    };
    const auto text = [](const std::optional<QString>& exec) { return exec ? exec->toStdString() : "(refused)"; };
    for (const auto& [command, exec] : cases)
        EXPECT_EQ(text(AutostartEntry::execValue(command)), text(exec)) << command.join(' ').toStdString();
}

class AutostartEntryTest : public TempHomeTest {};

TEST_F(AutostartEntryTest, LivesInTheConfigFolderAndIsAValidDesktopEntry)
{
    EXPECT_EQ(AutostartEntry::defaultPath(), home.filePath(QStringLiteral(".config/autostart/dayloom.desktop")));
    AutostartEntry entry(AutostartEntry::defaultPath(), {QStringLiteral("/home/a b/bin/day$loom"), QStringLiteral("--background")});
    QString error;
    ASSERT_TRUE(entry.setEnabled(true, &error)) << error.toStdString();
    EXPECT_TRUE(entry.isEnabled());
    QFile file(entry.path());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.contains("\nExec=\"/home/a b/bin/day\\\\$loom\" --background\n")) << text.toStdString();

    const ProcessResult validation = runProgram(QStringLiteral(DESKTOP_FILE_VALIDATE), {entry.path()});
    EXPECT_EQ(validation.exitCode, 0) << validation.out.join('\n').toStdString() << validation.err.toStdString();

    ASSERT_TRUE(entry.setEnabled(false, &error));
    EXPECT_FALSE(QFileInfo::exists(entry.path()));
    EXPECT_TRUE(entry.setEnabled(false, &error));  // removing what is not there is fine
}

// A program path that holds a newline is written so that desktop tools read it back whole; one
// that holds a control character no desktop entry can hold is refused, and nothing is written.
TEST_F(AutostartEntryTest, ControlCharactersInTheCommandAreEscapedOrRefused)
{
    const struct {
        QString program;
        bool written;
    } cases[] = {
        {QStringLiteral("/home/a/two\nlines/dayloom"), true},
        {QStringLiteral("/home/a/tab\tbed/dayloom"), true},
        {QStringLiteral("/home/a/escape\x1b/dayloom"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        AutostartEntry entry(AutostartEntry::defaultPath(), {c.program, QStringLiteral("--background")});
        QString error;
        EXPECT_EQ(entry.setEnabled(true, &error), c.written);
        EXPECT_EQ(entry.isEnabled(), c.written);
        EXPECT_EQ(error.isEmpty(), c.written) << error.toStdString();
        if (c.written) {
            const ProcessResult validation = runProgram(QStringLiteral(DESKTOP_FILE_VALIDATE), {entry.path()});
            EXPECT_EQ(validation.exitCode, 0) << validation.out.join('\n').toStdString() << validation.err.toStdString();
            ASSERT_TRUE(entry.setEnabled(false, &error));
        }
    }
}

// A symbolic link at the entry's path (left by a dotfile manager, or planted) is replaced or
// removed, never written through: what it points to stays as it was, and where it points to
// nothing, nothing appears.
TEST_F(AutostartEntryTest, ASymbolicLinkAtTheEntryIsNeverWrittenThrough)
{
    const struct {
        const char* name;
        bool targetExists;
        bool enable;
    } cases[] = {
        {"enabled over a link to a file", true, true},
        {"enabled over a link to nothing", false, true},
        {"disabled over a link to a file", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = home.filePath(QStringLiteral("dotfiles/other.desktop"));
        QFile::remove(target);
        if (c.targetExists) {
            writeBytes(target, "mine");
            ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        }
        const QFile::Permissions permissions = QFileInfo(target).permissions();
        AutostartEntry entry(AutostartEntry::defaultPath(), {QStringLiteral("/usr/bin/dayloom"), QStringLiteral("--background")});
        QDir().mkpath(QFileInfo(entry.path()).path());
        QFile::remove(entry.path());
        ASSERT_TRUE(QFile::link(target, entry.path()));

        QString error;
        EXPECT_TRUE(entry.setEnabled(c.enable, &error)) << error.toStdString();
        EXPECT_FALSE(QFileInfo(entry.path()).isSymLink());
        EXPECT_EQ(entry.isEnabled(), c.enable);
        EXPECT_EQ(QFileInfo::exists(target), c.targetExists);
        if (c.targetExists) {
            QFile file(target);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll().toStdString(), "mine");
            EXPECT_EQ(QFileInfo(target).permissions(), permissions);
        }
    }
}
