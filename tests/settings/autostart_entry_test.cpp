#include "platform/autostart_entry.h"
#include "support/process_runner.h"
#include "support/temp_home.h"

#include <QFile>
#include <QFileInfo>

using namespace dayloom;
using namespace dayloom::test;

TEST(AutostartExec, QuotesAndEscapesWhatTheFormatReserves)
{
    const std::pair<QStringList, const char*> cases[] = {
        {{"/usr/bin/dayloom", "--background"}, "/usr/bin/dayloom --background"},
        {{"/home/a b/dayloom"}, R"("/home/a b/dayloom")"},
        {{"/opt/$x/d\"q"}, R"("/opt/\\$x/d\\"q")"},
        {{"/opt/100%/dayloom"}, "/opt/100%%/dayloom"},
        {{"/opt/back\\slash"}, R"("/opt/back\\\\slash")"},
    };
    for (const auto& [command, exec] : cases)
        EXPECT_EQ(AutostartEntry::execValue(command), QString::fromUtf8(exec)) << command.join(' ').toStdString();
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
