#include "platform/desktop_trash.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QDir>
#include <QFile>

using namespace dayloom;
using namespace dayloom::test;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A desktop session usually has no XDG_DATA_HOME: the Trash is then ~/.local/share/Trash, never a
// folder relative to wherever the application was started.
TEST_F(TempHomeTest, TrashedFilesGoToTheHomeTrashWithTheirRecords)
{
    qunsetenv("XDG_DATA_HOME");
    const QString workingFolder = home.filePath(QStringLiteral("started-here"));
    ASSERT_TRUE(QDir().mkpath(workingFolder));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workingFolder));

    const QString album = home.pictures() + QStringLiteral("/Dayloom");
    const QString first = album + QStringLiteral("/Day one.jpg");
    const QString second = album + QStringLiteral("/again/Day one.jpg");
    writeBytes(first, "first");
    writeBytes(second, "second");
    QString error;
    const bool firstTrashed = moveToDesktopTrash(first, &error);
    const bool secondTrashed = moveToDesktopTrash(second, &error);
    QDir::setCurrent(previous);
    ASSERT_TRUE(firstTrashed) << error.toStdString();
    ASSERT_TRUE(secondTrashed) << error.toStdString();

    EXPECT_TRUE(QDir(workingFolder).isEmpty());
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(second));
    const QString trash = home.filePath(QStringLiteral(".local/share/Trash"));
    EXPECT_EQ(readAll(trash + QStringLiteral("/files/Day one.jpg")), "first");
    EXPECT_EQ(readAll(trash + QStringLiteral("/files/Day one 2.jpg")), "second");
    const QByteArray record = readAll(trash + QStringLiteral("/info/Day one 2.jpg.trashinfo"));
    EXPECT_TRUE(record.startsWith("[Trash Info]\nPath=" + QFile::encodeName(album).replace(' ', "%20")
                                  + "/again/Day%20one.jpg\nDeletionDate="))
        << record.toStdString();
}

TEST_F(TempHomeTest, AFileThatIsNotThereIsNotTrashed)
{
    QString error;
    EXPECT_FALSE(moveToDesktopTrash(home.pictures() + QStringLiteral("/missing.jpg"), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral(".local/share/Trash/info/missing.jpg.trashinfo"))));
}

}  // namespace
