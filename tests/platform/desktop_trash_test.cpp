/*
 * Tests moveToDesktopTrash against a temporary home. The cases cover the home Trash, a missing
 * file, a home Trash that cannot be made, and a matrix of trash layouts at the top of another
 * mount. Each mount case runs twice. One run uses a folder that an injected fileSystemOfPath
 * reports as its own file system; the other uses a real tmpfs when mounting is allowed. Each
 * case's prepare function shapes the top of the mount. The test then checks where the photo went,
 * the folder modes and the record, or, when refused, that the error gives the reason and the photo
 * stays.
 */
#include "platform/desktop_trash.h"
#include "support/small_file_system.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace dayloom;
using namespace dayloom::test;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // Returns empty bytes for a file that cannot be read, so comparisons with expected content
    // fail.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A desktop session usually has no XDG_DATA_HOME: the Trash is then ~/.local/share/Trash, never a
// folder relative to wherever the application was started.
TEST_F(TempHomeTest, TrashedFilesGoToTheHomeTrashWithTheirRecords)
{
    // With XDG_DATA_HOME unset, the Trash must come from the home. Starting in another folder
    // shows that no relative path is used.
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
    const TrashOutcome firstTrashed = moveToDesktopTrash(first, &error);
    const TrashOutcome secondTrashed = moveToDesktopTrash(second, &error);
    // The working folder is restored before the assertions, because a failed ASSERT would return
    // from the test and leave it changed.
    QDir::setCurrent(previous);
    ASSERT_EQ(firstTrashed, TrashOutcome::Trashed) << error.toStdString();
    ASSERT_EQ(secondTrashed, TrashOutcome::Trashed) << error.toStdString();

    EXPECT_TRUE(QDir(workingFolder).isEmpty());
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(second));
    const QString trash = home.filePath(QStringLiteral(".local/share/Trash"));
    EXPECT_EQ(readAll(trash + QStringLiteral("/files/Day one.jpg")), "first");
    // Both files are named "Day one.jpg", so the second is stored as "Day one 2.jpg".
    EXPECT_EQ(readAll(trash + QStringLiteral("/files/Day one 2.jpg")), "second");
    const QByteArray record = readAll(trash + QStringLiteral("/info/Day one 2.jpg.trashinfo"));
    // The record holds the absolute path with spaces as %20, for example "Day one.jpg" becomes
    // "Day%20one.jpg".
    EXPECT_TRUE(record.startsWith("[Trash Info]\nPath=" + QFile::encodeName(album).replace(' ', "%20")
                                  + "/again/Day%20one.jpg\nDeletionDate="))
        << record.toStdString();
}

TEST_F(TempHomeTest, AFileThatIsNotThereIsNotTrashed)
{
    QString error;
    // A missing file gives Failed and an error text, and no record is left behind.
    EXPECT_EQ(moveToDesktopTrash(home.pictures() + QStringLiteral("/missing.jpg"), &error), TrashOutcome::Failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral(".local/share/Trash/info/missing.jpg.trashinfo"))));
}

// A home Trash that cannot be made takes nothing, and the file stays where it was.
TEST_F(TempHomeTest, WithoutAHomeTrashAFileOnItsFileSystemStays)
{
    // A plain file at "blocked" makes "blocked/share" impossible to create, so no home Trash can
    // exist.
    writeBytes(home.filePath(QStringLiteral("blocked")), "a file where the data folder should be");
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("blocked/share")).toUtf8());
    const QString photo = home.pictures() + QStringLiteral("/Dayloom/a.jpg");
    writeBytes(photo, "photo");

    QString error;
    EXPECT_EQ(moveToDesktopTrash(photo, &error), TrashOutcome::NoTrash);
    EXPECT_TRUE(error.contains(photo)) << error.toStdString();
    EXPECT_EQ(readAll(photo), "photo");
}

mode_t modeOf(const QString& path)
{
    struct stat status {};
    // lstat does not follow links, so a link shows as a link. A failed call gives 0, which fails
    // any mode check.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_mode : 0;
}

void makeFolder(const QString& path, mode_t mode)
{
    ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString();
    // Set after making it: the umask would take the sticky and shared bits away.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

void makeLink(const QString& target, const QString& link)
{
    ASSERT_TRUE(QFile::link(target, link)) << link.toStdString();
}

// Fills the "%1" in trash folder names.
QString uid() { return QString::number(::getuid()); }

// Where a photo of an album on another mount lies, and the mount whose top holds it.
struct OtherMount {
    QString top;    // $topdir, without links
    bool real;      // a mounted file system, not a folder the trash is told is one
};

struct MountCase {
    const char* name;
    // Makes the top of the mount as the case has it; may skip the test.
    void (*prepare)(const OtherMount& mount);
    // The Trash folder, relative to the top, that takes the photo ("%1" is the uid); null when
    // none may, and then the words of the reason.
    const char* trash;
    const char* refusal;
};

// Lets gtest print a case by its name.
void PrintTo(const MountCase& mountCase, std::ostream* out) { *out << mountCase.name; }

enum class MountKind { Declared, Tmpfs };

class OtherMountTrashTest : public TempHomeTest,
                            public ::testing::WithParamInterface<std::tuple<MountCase, MountKind>> {
protected:
    void SetUp() override
    {
        // Only the Tmpfs kind mounts a file system; without the rights, the test is skipped.
        if (std::get<1>(GetParam()) == MountKind::Tmpfs) {
            tmpfs = std::make_unique<SmallFileSystem>();
            if (!tmpfs->isMounted())
                GTEST_SKIP() << "mounting a tmpfs needs root and a kernel that allows it here";
            // The canonical path has its links resolved, so it matches the paths the trash
            // compares against.
            mount = OtherMount{QFileInfo(tmpfs->path()).canonicalFilePath(), true};
        } else {
            // A folder of the home's own file system, which the trash is told is a mount: the
            // decisions are the same without the rights to mount.
            ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral("mount"))));
            mount = OtherMount{QFileInfo(home.filePath(QStringLiteral("mount"))).canonicalFilePath(), false};
            const QString top = mount.top;
            // Reports an id of all ones for the top and for everything under it, and asks
            // fileSystemOf for every other path. Paths under the top therefore appear to lie on a
            // separate file system.
            fileSystemOfPath = [top](const QString& path) -> std::optional<quint64> {
                if (path == top || path.startsWith(top + QLatin1Char('/')))
                    return ~quint64(0);
                return fileSystemOf(path);
            };
        }
    }

    std::unique_ptr<SmallFileSystem> tmpfs;  // unmounted before the home goes
    OtherMount mount;
    // The real lookup by default; only the Declared kind replaces it.
    FileSystemOfPath fileSystemOfPath = fileSystemOf;
};

TEST_P(OtherMountTrashTest, APhotoGoesToItsMountsTrashOrStays)
{
    const MountCase& mountCase = std::get<0>(GetParam());
    const QString photo = mount.top + QStringLiteral("/Dayloom/Day one.jpg");
    writeBytes(photo, "photo");
    mountCase.prepare(mount);
    // An ASSERT or GTEST_SKIP inside prepare returns only from prepare, so the test checks for
    // them and stops here.
    if (HasFatalFailure() || IsSkipped())
        return;

    QString error;
    const TrashOutcome outcome = moveToDesktopTrash(photo, &error, fileSystemOfPath);
    // TopThatCannotBeWritten leaves a declared top at mode 0555; restoring it lets the temporary
    // home be removed.
    if (!mount.real)
        ::chmod(QFile::encodeName(mount.top).constData(), 0755);  // so that the home can go

    // A photo on another mount never falls back to the home Trash.
    EXPECT_TRUE(QDir(home.filePath(QStringLiteral(".local/share/Trash/files"))).isEmpty());
    // Nothing goes where a link leads.
    EXPECT_TRUE(QDir(mount.top + QStringLiteral("/elsewhere")).isEmpty());
    if (!mountCase.trash) {
        EXPECT_EQ(outcome, TrashOutcome::NoTrash);
        EXPECT_TRUE(error.contains(photo)) << error.toStdString();
        EXPECT_TRUE(error.contains(QLatin1String(mountCase.refusal))) << error.toStdString();
        EXPECT_EQ(readAll(photo), "photo");
        return;
    }
    ASSERT_EQ(outcome, TrashOutcome::Trashed) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(photo));
    // For example, ".Trash/%1" with uid 1000 gives "<top>/.Trash/1000".
    const QString trash = mount.top + QLatin1Char('/') + QString::fromLatin1(mountCase.trash).arg(uid());
    EXPECT_EQ(readAll(trash + QStringLiteral("/files/Day one.jpg")), "photo");
    for (const QString& folder : {trash, trash + QStringLiteral("/files"), trash + QStringLiteral("/info")})
        EXPECT_EQ(modeOf(folder) & 07777, 0700u) << folder.toStdString();
    // The record names the photo relative to the top of its mount.
    const QList<QByteArray> record = readAll(trash + QStringLiteral("/info/Day one.jpg.trashinfo")).split('\n');
    // The record ends with a newline, so splitting gives three lines and an empty fourth piece.
    ASSERT_EQ(record.size(), 4) << record.join('\n').toStdString();
    EXPECT_EQ(record[0], "[Trash Info]");
    EXPECT_EQ(record[1], "Path=Dayloom/Day%20one.jpg");
    ASSERT_TRUE(record[2].startsWith("DeletionDate="));
    // mid(13) drops the 13 characters of "DeletionDate=".
    EXPECT_TRUE(QDateTime::fromString(QString::fromLatin1(record[2].mid(13)), Qt::ISODate).isValid()) << record[2].toStdString();
    EXPECT_TRUE(record[3].isEmpty());
}

// Nine mount cases times two mount kinds give eighteen tests.
INSTANTIATE_TEST_SUITE_P(
    Trash, OtherMountTrashTest,
    ::testing::Combine(
        ::testing::Values(
            MountCase{"NothingThere", [](const OtherMount&) {}, ".Trash-%1", nullptr},
            MountCase{"SharedStickyTrash",
                      [](const OtherMount& mount) { makeFolder(mount.top + QStringLiteral("/.Trash"), 01777); },
                      ".Trash/%1", nullptr},
            MountCase{"SharedTrashWithoutTheStickyBit",
                      [](const OtherMount& mount) { makeFolder(mount.top + QStringLiteral("/.Trash"), 0777); },
                      ".Trash-%1", nullptr},
            MountCase{"SharedTrashThatIsALink",
                      [](const OtherMount& mount) {
                          // A shared .Trash that is a link is not used, even when its target is
                          // sticky; the photo goes to the user's .Trash-uid.
                          makeFolder(mount.top + QStringLiteral("/elsewhere"), 01777);
                          makeLink(mount.top + QStringLiteral("/elsewhere"), mount.top + QStringLiteral("/.Trash"));
                      },
                      ".Trash-%1", nullptr},
            MountCase{"SharedTrashThatIsAFile",
                      [](const OtherMount& mount) { writeBytes(mount.top + QStringLiteral("/.Trash"), "x"); },
                      ".Trash-%1", nullptr},
            MountCase{"OwnTrashThatIsALink",
                      [](const OtherMount& mount) {
                          makeFolder(mount.top + QStringLiteral("/elsewhere"), 0700);
                          // The user's own .Trash-uid is a link, so the photo stays and the error
                          // says so.
                          makeLink(mount.top + QStringLiteral("/elsewhere"), mount.top + QStringLiteral("/.Trash-") + uid());
                      },
                      nullptr, "is a link"},
            MountCase{"OwnTrashThatIsAFile",
                      [](const OtherMount& mount) { writeBytes(mount.top + QStringLiteral("/.Trash-") + uid(), "x"); },
                      nullptr, "is not a folder"},
            MountCase{"OwnTrashOfAnotherUser",
                      [](const OtherMount& mount) {
                          const QString folder = mount.top + QStringLiteral("/.Trash-") + uid();
                          makeFolder(folder, 0777);
                          // Handing the folder to uid + 1 needs root; otherwise the case is
                          // skipped.
                          if (::chown(QFile::encodeName(folder).constData(), ::getuid() + 1, -1) != 0)
                              GTEST_SKIP() << "giving a folder to another user needs root";
                      },
                      nullptr, "belongs to another user"},
            MountCase{"TopThatCannotBeWritten",
                      [](const OtherMount& mount) {
                          if (mount.real) {
                              // A real mount is remounted read-only, so the top cannot take a new
                              // trash folder.
                              ASSERT_EQ(::mount(nullptr, QFile::encodeName(mount.top).constData(), nullptr,
                                                MS_REMOUNT | MS_RDONLY, nullptr),
                                        0);
                          } else if (::geteuid() == 0) {
                              GTEST_SKIP() << "root writes into any folder; the read-only mount stands for this";
                          } else {
                              // For a declared mount, dropping the write bits on the top stands
                              // for a read-only mount.
                              ASSERT_EQ(::chmod(QFile::encodeName(mount.top).constData(), 0555), 0);
                          }
                      },
                      nullptr, "cannot create"}),
        ::testing::Values(MountKind::Declared, MountKind::Tmpfs)),
    [](const auto& info) {
        // Test names join the case name to its kind, for example "NothingThereOnTmpfs".
        return std::string(std::get<0>(info.param).name)
            + (std::get<1>(info.param) == MountKind::Tmpfs ? "OnTmpfs" : "OnDeclaredMount");
    });

}  // namespace
