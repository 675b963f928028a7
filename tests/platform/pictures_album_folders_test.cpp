/*
 * Tests PicturesAlbumFolders, which treats each visible subfolder of a Pictures folder as an
 * album, addresses photos by album paths of the form "Album/file", adds JPEGs named by their
 * capture date, and reads, trashes or permanently deletes them. Each fixture test gets a fresh
 * temporary home from TempHomeTest and a service built on that home's Pictures path, which does
 * not exist until a call creates it. The file-local helpers write and read files through raw POSIX
 * calls, so names that are not UTF-8 can be made and compared byte for byte. Tests that need a
 * small or separate file system mount a tmpfs and skip when the mount fails. A parameterized suite
 * repeats one list, show and trash scenario in album folders with unusual byte names.
 */
#include "platform/async.h"
#include "platform/image_io.h"
#include "platform/pictures_album_folders.h"
#include "support/small_file_system.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QTimeZone>

#include <atomic>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace dayloom;
using namespace dayloom::test;

namespace {

// Encodes a 60 × 40 gradient carrying the given moment as its capture date; the 60 × 40 size is
// read back through pixelSize in the dated-names test.
QByteArray jpegTaken(const QDateTime& taken) { return encodeJpeg(gradientImage(60, 40), taken); }

// Separates an album that exists but is empty from one that does not exist: nullopt gives false,
// as does a non-empty list.
bool isEmptyAlbum(const std::optional<std::vector<AlbumPhoto>>& photos) { return photos && photos->empty(); }

// A missing album yields an empty list, the same as an empty album, so callers that must tell them
// apart use has_value first.
QStringList pathsOf(const std::optional<std::vector<AlbumPhoto>>& photos)
{
    QStringList paths;
    for (const AlbumPhoto& photo : photos.value_or(std::vector<AlbumPhoto>()))
        paths << photo.albumPath;
    return paths;
}

// Files named by their bytes, as other programs name them: Qt's file classes can neither make nor
// find a name that is not UTF-8.
void writeNamed(const QByteArray& path, const QByteArray& bytes)
{
    // O_EXCL makes the open fail on a name that already exists, so a test never overwrites a file
    // it meant to create fresh.
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // An ASSERT inside a void helper returns from the helper only; the calling test carries on
    // after the failure is recorded.
    ASSERT_GE(descriptor, 0) << path.toStdString();
    // Comparing the count written with the size makes a short write show up as a test failure.
    EXPECT_EQ(::write(descriptor, bytes.constData(), std::size_t(bytes.size())), bytes.size());
    ::close(descriptor);
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray readNamed(const QByteArray& path)
{
    QByteArray bytes;
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return bytes;
    // Reads until read returns 0 at end of file or -1 on error; an error ends the loop and keeps
    // whatever was read before it.
    char buffer[4096];
    for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    ::close(descriptor);
    return bytes;
}

}  // namespace

class PicturesAlbumFoldersTest : public TempHomeTest {
protected:
    // home belongs to the base class, so it is constructed before this member reads its Pictures
    // path.
    PicturesAlbumFolders albums{home.pictures()};
};

TEST_F(PicturesAlbumFoldersTest, CheckWritableMakesThePicturesFolderAndNamesWhatBlocksIt)
{
    EXPECT_FALSE(QFileInfo::exists(home.pictures()));
    // An empty string means writable. The first call creates the folder, and the second shows that
    // a folder which already exists is no problem.
    EXPECT_EQ(albums.checkWritable(), QString());
    EXPECT_TRUE(QFileInfo(home.pictures()).isDir());
    EXPECT_EQ(albums.checkWritable(), QString());

    // A Pictures folder that is a file can be neither written nor made.
    const QString file = home.filePath(QStringLiteral("file"));
    writeBytes(file, "x");
    // The problem text must name the blocking path, so the user can see which file is in the way.
    PicturesAlbumFolders blocked(file);
    const QString problem = blocked.checkWritable();
    EXPECT_FALSE(problem.isEmpty());
    EXPECT_TRUE(problem.contains(file)) << problem.toStdString();
    // A path beneath a file fails too, because its parent folder can never be created.
    PicturesAlbumFolders underAFile(file + QStringLiteral("/Pictures"));
    EXPECT_FALSE(underAFile.checkWritable().isEmpty());
}

TEST_F(PicturesAlbumFoldersTest, NewPhotosLandInTheirAlbumNamedAndDatedByTheirExifDate)
{
    // The 250 ms and the UTC+1 offset are deliberate: the comparisons below use milliseconds since
    // the epoch, so the fraction has to survive the round trip through the JPEG.
    const QDateTime older(QDate(2025, 3, 4), QTime(8, 30, 12, 250), QTimeZone(3600));
    const QDateTime newer(QDate(2025, 3, 5), QTime(9, 0, 0), QTimeZone(3600));
    EXPECT_FALSE(albums.albumExists(QStringLiteral("Dayloom")));
    // Before any photo is added, albumPhotos returns nullopt rather than an empty list.
    EXPECT_FALSE(albums.albumPhotos(QStringLiteral("Dayloom")).has_value());
    for (const QDateTime& taken : {older, newer}) {
        const AlbumError error = albums.addPhoto(QStringLiteral("Dayloom"), jpegTaken(taken));
        ASSERT_FALSE(error.failed()) << error.message.toStdString();
    }
    EXPECT_TRUE(albums.albumExists(QStringLiteral("Dayloom")));
    const auto photos = albums.albumPhotos(QStringLiteral("Dayloom"));
    ASSERT_TRUE(photos.has_value());
    ASSERT_EQ(photos->size(), 2u);
    // Photos come back newest first: the photo taken on the 5th is at index 0, the one from the
    // 4th at index 1.
    EXPECT_EQ((*photos)[0].date->toMSecsSinceEpoch(), newer.toMSecsSinceEpoch());
    EXPECT_EQ((*photos)[1].date->toMSecsSinceEpoch(), older.toMSecsSinceEpoch());
    // The name is the album name, a space, the capture time in local time and ".jpg". With a UTC+1
    // local zone, older gives "Dayloom/Dayloom 2025-03-04 08.30.12.jpg", with the milliseconds
    // dropped.
    const QString expectedPath = QStringLiteral("Dayloom/Dayloom ")
        + older.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) + QStringLiteral(".jpg");
    EXPECT_EQ((*photos)[1].albumPath, expectedPath);

    const std::optional<AlbumPhoto> photo = albums.photo((*photos)[1].albumPath);
    ASSERT_TRUE(photo.has_value());
    EXPECT_EQ(photo->pixelSize, QSize(60, 40));
    EXPECT_EQ(albums.albumNames(), QStringList{QStringLiteral("Dayloom")});
}

TEST_F(PicturesAlbumFoldersTest, AlbumsAreTheVisibleFoldersInOrderAndCanBeMade)
{
    // A loose file in the Pictures root and a hidden folder are both placed here so the listing
    // can be shown to leave them out.
    writeBytes(home.pictures() + QStringLiteral("/loose.jpg"), gradientJpeg(10, 10));
    ASSERT_TRUE(QDir().mkpath(home.pictures() + QStringLiteral("/Trips")));
    ASSERT_TRUE(QDir().mkpath(home.pictures() + QStringLiteral("/.hidden")));
    EXPECT_FALSE(albums.createAlbum(QStringLiteral("Birthdays")).failed());
    // Making an album that exists is no failure and changes nothing.
    EXPECT_FALSE(albums.createAlbum(QStringLiteral("Trips")).failed());
    // Only the visible folders are listed, Birthdays before Trips, with neither loose.jpg nor
    // .hidden among them.
    EXPECT_EQ(albums.albumNames(), (QStringList{QStringLiteral("Birthdays"), QStringLiteral("Trips")}));
    EXPECT_TRUE(isEmptyAlbum(albums.albumPhotos(QStringLiteral("Birthdays"))));
}

TEST_F(PicturesAlbumFoldersTest, SameSecondNamesDoNotCollide)
{
    // Qt::LocalTime makes the time in the name read 09.00.00 whatever the machine's zone.
    const QDateTime taken(QDate(2025, 3, 5), QTime(9, 0, 0), Qt::LocalTime);
    for (int i = 0; i < 2; ++i)
        ASSERT_FALSE(albums.addPhoto(QStringLiteral("Dayloom"), jpegTaken(taken)).failed());
    // The second photo of the same second gets " 2" before the extension instead of replacing the
    // first.
    EXPECT_EQ(QDir(home.pictures() + QStringLiteral("/Dayloom")).entryList(QDir::Files),
              (QStringList{QStringLiteral("Dayloom 2025-03-05 09.00.00 2.jpg"), QStringLiteral("Dayloom 2025-03-05 09.00.00.jpg")}));
}

// The album's disk is full: the photo cannot be written, and neither it nor the folder made for
// it is left behind.
TEST_F(PicturesAlbumFoldersTest, AFailedAdditionLeavesNothingBehind)
{
    // A 64 KiB tmpfs. fill takes the remaining space, so the 400 × 300 photo below cannot be
    // written.
    SmallFileSystem disk(64 * 1024);
    if (!disk.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root and a kernel that allows it here";
    PicturesAlbumFolders full(disk.path());
    disk.fill();
    const AlbumError error = full.addPhoto(QStringLiteral("Trips"), encodeJpeg(gradientImage(400, 300), QDateTime::currentDateTime()));
    // A full disk is reported as Other, not as NoTrash or success.
    EXPECT_EQ(error.kind, AlbumErrorKind::Other);
    EXPECT_FALSE(error.message.isEmpty());
    // QDir::Hidden also counts dot-files, so a partial or temporary photo would appear here; only
    // the filler may remain, and no Trips folder either.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral(".filler")});
    EXPECT_TRUE(full.albumNames().isEmpty());
}

TEST_F(PicturesAlbumFoldersTest, AlbumPathsNeverReachOutsideThePicturesFolder)
{
    writeBytes(home.pictures() + QStringLiteral("/Dayloom/in.jpg"), gradientJpeg(10, 10));
    writeBytes(home.filePath(QStringLiteral("outside.jpg")), gradientJpeg(10, 10));
    writeBytes(home.pictures() + QStringLiteral("/.hidden/x.jpg"), gradientJpeg(10, 10));
    // A link inside a real album that leads to a file outside Pictures.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("outside.jpg")), home.pictures() + QStringLiteral("/Dayloom/link.jpg")));

    EXPECT_TRUE(albums.photo(QStringLiteral("Dayloom/in.jpg")).has_value());
    // Every path here must be refused by all four calls: steps up through "..", an absolute path,
    // the empty path, hidden folders and files, a link leading out, a trailing "..", more than two
    // parts, a "." part, and percent-escaped spellings of names that have a plain form.
    const char* outside[] = {"../outside.jpg", "Dayloom/../../outside.jpg", "/etc/passwd", "", ".hidden/x.jpg",
                             "Dayloom/link.jpg", "Dayloom/in.jpg/..", "a/b/c.jpg", "Dayloom/./in.jpg",
                             // Written the way names that are not UTF-8 are: only the very form
                             // such a name is given stands for a file.
                             ".%2E%2E/outside.jpg", "Dayloom/.%2E%2E%2F%2E%2E%2Foutside.jpg", "Dayloom/.in.jpg",
                             "Dayloom/.%69n.jpg", ".Dayloom/in.jpg", "Dayloom/.%2Ehidden.jpg"};
    for (const char* albumPath : outside) {
        const QString path = QString::fromUtf8(albumPath);
        EXPECT_FALSE(albums.photo(path).has_value()) << albumPath;
        EXPECT_TRUE(albums.readPhotoData(path).isEmpty()) << albumPath;
        EXPECT_TRUE(albums.trash(path).failed()) << albumPath;
        EXPECT_TRUE(albums.deletePermanently(path).failed()) << albumPath;
    }
    // After all the refusals, the outside file still exists: neither trash nor deletePermanently
    // reached it through ".." or the link.
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("outside.jpg"))));
    EXPECT_FALSE(albums.albumExists(QStringLiteral("..")));
    EXPECT_FALSE(albums.albumExists(QStringLiteral(".hidden")));
    EXPECT_FALSE(albums.albumPhotos(QStringLiteral(".hidden")).has_value());
    // Album names that step out of Pictures are refused on both create and add, and no folder
    // appears next to Pictures.
    EXPECT_TRUE(albums.createAlbum(QStringLiteral("../Escaped")).failed());
    EXPECT_TRUE(albums.addPhoto(QStringLiteral("../Escaped"), jpegTaken(QDateTime::currentDateTime())).failed());
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("Escaped"))));
}

TEST_F(PicturesAlbumFoldersTest, PhotosAreReadOnTheCallersThreadReducedOrWhole)
{
    const QByteArray jpeg = gradientJpeg(400, 200);
    writeBytes(home.pictures() + QStringLiteral("/Dayloom/a.jpg"), jpeg);
    // For a 400 × 200 photo and 100 pixels, ShortSideAtLeast scales until the short side is 100,
    // giving 200 × 100, while LongSideAtMost scales until the long side is 100, giving 100 × 50.
    EXPECT_EQ(albums.readPhoto(QStringLiteral("Dayloom/a.jpg"), 100, DownsampleMode::ShortSideAtLeast).size(), QSize(200, 100));
    EXPECT_EQ(albums.readPhoto(QStringLiteral("Dayloom/a.jpg"), 100, DownsampleMode::LongSideAtMost).size(), QSize(100, 50));
    EXPECT_EQ(albums.readPhotoData(QStringLiteral("Dayloom/a.jpg")), jpeg);
    // A missing photo yields a null image and empty data rather than an error.
    EXPECT_TRUE(albums.readPhoto(QStringLiteral("Dayloom/b.jpg"), 100, DownsampleMode::ShortSideAtLeast).isNull());
    EXPECT_TRUE(albums.readPhotoData(QStringLiteral("Dayloom/b.jpg")).isEmpty());
}

TEST_F(PicturesAlbumFoldersTest, TrashedPhotosLeaveTheAlbum)
{
    writeBytes(home.pictures() + QStringLiteral("/Dayloom/a.jpg"), gradientJpeg(10, 10));
    const AlbumError error = albums.trash(QStringLiteral("Dayloom/a.jpg"));
    EXPECT_FALSE(error.failed()) << error.message.toStdString();
    EXPECT_FALSE(QFile::exists(home.pictures() + QStringLiteral("/Dayloom/a.jpg")));
    EXPECT_TRUE(isEmptyAlbum(albums.albumPhotos(QStringLiteral("Dayloom"))));
    // With no data folder set, the trashed file lands in the home Trash under .local/share,
    // keeping its own name.
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral(".local/share/Trash/files/a.jpg"))));
}

TEST_F(PicturesAlbumFoldersTest, TwoWritersOfTheSameSecondNeverReplaceEachOthersFiles)
{
    // Two services on one folder stand for two processes; each adds photos of the same moments
    // from several threads.
    constexpr int kPhotos = 20;
    PicturesAlbumFolders other(home.pictures());
    std::atomic<int> failures = 0;
    {
        // The pool is scoped so that it ends at the closing brace; the checks below rely on every
        // queued addition having finished by then.
        WorkerPool writers(4, QStringLiteral("test writers"), WorkerPool::Queued::FinishedAtEnd);
        for (PicturesAlbumFolders* writer : {&albums, &other}) {
            for (int i = 0; i < kPhotos; ++i) {
                // Each image is 400 + i wide, so every photo's bytes differ, yet all share 09:00
                // local time, so every name starts from the same base.
                const QByteArray jpeg = encodeJpeg(gradientImage(400 + i, 300), QDateTime(QDate(2025, 3, 5), QTime(9, 0), Qt::LocalTime));
                // failures is atomic because the tasks run on four threads at once; jpeg is
                // captured by value so each task keeps its own photo.
                runInBackground(writers, TaskPriority::UserInitiated, [writer, jpeg, &failures] {
                    if (writer->addPhoto(QStringLiteral("Dayloom"), jpeg).failed())
                        ++failures;
                });
            }
        }
    }
    EXPECT_EQ(failures, 0);
    const QStringList files = QDir(home.pictures() + QStringLiteral("/Dayloom")).entryList(QDir::Files | QDir::Hidden);
    // 40 files, hidden ones included, means no photo replaced another and no temporary file was
    // left behind.
    EXPECT_EQ(files.size(), 2 * kPhotos) << files.join(QLatin1Char('\n')).toStdString();
    // Readable like any photo the user puts there, not private like a temporary file.
    EXPECT_TRUE(QFileInfo(home.pictures() + QStringLiteral("/Dayloom/") + files.value(0)).permissions().testFlag(QFileDevice::ReadOther));
}

TEST_F(PicturesAlbumFoldersTest, AnAlbumFolderThatIsALinkWorksAndLinksLeadingOutAreSkipped)
{
    // The album lives in a synced folder outside Pictures; one entry in it leads elsewhere.
    const QString synced = home.filePath(QStringLiteral("Sync/Dayloom"));
    writeBytes(synced + QStringLiteral("/a.jpg"), gradientJpeg(40, 20));
    writeBytes(home.filePath(QStringLiteral("secret.jpg")), gradientJpeg(10, 10));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("secret.jpg")), synced + QStringLiteral("/out.jpg")));
    QDir().mkpath(home.pictures());
    // Pictures/Dayloom is a link to a folder outside Pictures; the album must still be listed and
    // read through it.
    ASSERT_TRUE(QFile::link(synced, home.pictures() + QStringLiteral("/Dayloom")));

    EXPECT_TRUE(albums.albumExists(QStringLiteral("Dayloom")));
    // out.jpg links to a file outside the album and is left out of the listing, while a.jpg is
    // reached through the linked folder.
    EXPECT_EQ(pathsOf(albums.albumPhotos(QStringLiteral("Dayloom"))), QStringList{QStringLiteral("Dayloom/a.jpg")});
    const auto photo = albums.photo(QStringLiteral("Dayloom/a.jpg"));
    ASSERT_TRUE(photo.has_value());
    EXPECT_EQ(photo->pixelSize.width(), 40);
    EXPECT_FALSE(albums.photo(QStringLiteral("Dayloom/out.jpg")).has_value());
    EXPECT_FALSE(albums.readPhoto(QStringLiteral("Dayloom/a.jpg"), 10, DownsampleMode::ShortSideAtLeast).isNull());

    EXPECT_TRUE(albums.trash(QStringLiteral("Dayloom/out.jpg")).failed());
    const AlbumError error = albums.trash(QStringLiteral("Dayloom/a.jpg"));
    EXPECT_FALSE(error.failed()) << error.message.toStdString();
    // Trashing through the linked album removes the real file in the synced folder and leaves the
    // link's outside target alone.
    EXPECT_FALSE(QFileInfo::exists(synced + QStringLiteral("/a.jpg")));
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("secret.jpg"))));
}

// The album lives in a synced folder on another file system, where the home Trash cannot take
// its photos: a trashed photo goes to the Trash at the top of that file system.
TEST_F(PicturesAlbumFoldersTest, APhotoOnAnotherFileSystemGoesToThatFileSystemsTrash)
{
    SmallFileSystem synced;
    if (!synced.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root and a kernel that allows it here";
    writeBytes(synced.filePath(QStringLiteral("Dayloom/a.jpg")), gradientJpeg(10, 10));
    QDir().mkpath(home.pictures());
    // The album is a link into the tmpfs, so its photo sits on a different file system from the
    // home Trash.
    ASSERT_TRUE(QFile::link(synced.filePath(QStringLiteral("Dayloom")), home.pictures() + QStringLiteral("/Dayloom")));

    const AlbumError error = albums.trash(QStringLiteral("Dayloom/a.jpg"));

    ASSERT_FALSE(error.failed()) << error.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(synced.filePath(QStringLiteral("Dayloom/a.jpg"))));
    // The per-user Trash at the top of that file system is named .Trash- followed by the numeric
    // user id.
    const QString trash = synced.filePath(QStringLiteral(".Trash-") + QString::number(::getuid()));
    EXPECT_EQ(QFileInfo(trash + QStringLiteral("/files/a.jpg")).size(), gradientJpeg(10, 10).size());
    QFile record(trash + QStringLiteral("/info/a.jpg.trashinfo"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // The record's Path is relative to the file system's top, "Dayloom/a.jpg", not an absolute
    // path.
    EXPECT_TRUE(record.readAll().startsWith("[Trash Info]\nPath=Dayloom/a.jpg\nDeletionDate="));
}

// Where no Trash can take a photo, trashing it keeps it and says so apart from other failures;
// only a permanent deletion, which the person has to agree to, removes it.
TEST_F(PicturesAlbumFoldersTest, APhotoNoTrashCanTakeIsDeletedOnlyPermanently)
{
    writeBytes(home.filePath(QStringLiteral("blocked")), "a file where the data folder should be");
    // The data home lies beneath a regular file, so no home Trash folder can be created there.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("blocked/share")).toUtf8());
    const QString photo = home.pictures() + QStringLiteral("/Dayloom/a.jpg");
    writeBytes(photo, gradientJpeg(10, 10));

    const AlbumError noTrash = albums.trash(QStringLiteral("Dayloom/a.jpg"));
    // NoTrash is set apart from other failures, its message names the photo's full path, and the
    // photo is kept.
    EXPECT_EQ(noTrash.kind, AlbumErrorKind::NoTrash);
    EXPECT_TRUE(noTrash.message.contains(photo)) << noTrash.message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(photo));

    const AlbumError error = albums.deletePermanently(QStringLiteral("Dayloom/a.jpg"));
    // deletePermanently succeeds where trash could not, reporting the kind None.
    EXPECT_EQ(error.kind, AlbumErrorKind::None) << error.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(photo));
}

// Names that other programs give photos, and that Linux allows: each is listed, shown and moved to
// the Trash like any other photo, in albums named as oddly.
const struct {
    const char* label;
    // The raw bytes of a photo's file name; label only names the case in failure messages.
    QByteArray name;
} kUnusualNames[] = {
    {"backslash", "back\\slash.jpg"},
    {"Latin-1, not UTF-8", "caf\xE9 100%.jpg"},
    {"a lone byte that is not UTF-8", "\xFF.jpg"},
    {"the replacement character Qt puts for such a byte", "\xEF\xBF\xBD.jpg"},
    {"a surrogate written as UTF-8, which is not UTF-8", "\xED\xB3\xBF.jpg"},
    {"a character beyond 16 bits, written as a surrogate pair", "\xF0\x9F\x92\xA9.jpg"},
    {"line break", "line\nbreak.jpg"},
    {"leading dash", "-rf.jpg"},
    {"spaces", "  spaced  out .jpg"},
    {"percent escapes", "%FF%2E%25.jpg"},
    {"byte order mark", "\xEF\xBB\xBF" "marked.jpg"},
};

// The parameter of the unusual-names suite: label names the test instance, and name holds the raw
// bytes of the album folder's name.
struct AlbumName {
    const char* label;
    const char* name;
};

// Googletest shows a parameter through PrintTo; printing only the label keeps raw bytes such as
// line breaks out of the test output.
void PrintTo(const AlbumName& album, std::ostream* out) { *out << album.label; }

class UnusualNamesTest : public TempHomeTest, public ::testing::WithParamInterface<AlbumName> {
protected:
    PicturesAlbumFolders albums{home.pictures()};
};

TEST_P(UnusualNamesTest, PhotosAreListedShownAndTrashedLikeAnyOther)
{
    const QByteArray album = GetParam().name;
    const QByteArray folder = QFile::encodeName(home.pictures()) + '/' + album;
    ASSERT_TRUE(QDir().mkpath(home.pictures()));
    // The album folder is made with mkdir from its raw bytes, since Qt cannot create a name that
    // is not UTF-8; the Pictures folder is made first.
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    // Each photo is as wide as no other, so the one shown is known to be the one named.
    QHash<int, QByteArray> nameOfWidth;
    for (const auto& unusual : kUnusualNames) {
        // Widths run 20, 21 and so on in table order, 20 to 30 for the eleven names, and
        // nameOfWidth maps each width back to its file name.
        const int width = 20 + int(nameOfWidth.size());
        nameOfWidth.insert(width, unusual.name);
        writeNamed(folder + '/' + unusual.name, gradientJpeg(width, 10));
    }

    const QStringList names = albums.albumNames();
    ASSERT_EQ(names.size(), 1);
    // The album's name is used exactly as albumNames gives it, never rebuilt from the bytes.
    const QString found = names[0];
    EXPECT_TRUE(albums.albumExists(found));

    const auto sortedPathsOf = [](const std::optional<std::vector<AlbumPhoto>>& photos) {
        QStringList paths = pathsOf(photos);
        paths.sort();
        return paths;
    };
    const QStringList paths = sortedPathsOf(albums.albumPhotos(found));
    // All eleven files must be listed, none dropped because of its bytes.
    ASSERT_EQ(paths.size(), qsizetype(std::size(kUnusualNames))) << paths.join(QLatin1Char('|')).toStdString();
    // The same in every load and process: a photo's id is made of its album path.
    EXPECT_EQ(sortedPathsOf(PicturesAlbumFolders(home.pictures()).albumPhotos(found)), paths);
    // Text that is stored and hashed as UTF-8 without change, so no two photos share an id.
    for (const QString& path : paths)
        EXPECT_EQ(QString::fromUtf8(path.toUtf8()), path) << path.toStdString();
    // All paths are distinct, so for example the file with a lone invalid byte and the file
    // spelled with the replacement character get different paths.
    EXPECT_EQ(QSet<QString>(paths.begin(), paths.end()).size(), paths.size());
    // A UTF-8 name keeps the album path it has always had: the name Qt lists.
    const QString qtFolder = home.pictures() + QLatin1Char('/') + QString::fromUtf8(album);
    // Only a UTF-8 album name encodes back to the same bytes; for the Latin-1 album this check is
    // skipped.
    if (QFile::encodeName(qtFolder) == folder) {
        for (const QString& name : QDir(qtFolder).entryList(QDir::Files))
            EXPECT_TRUE(paths.contains(found + QLatin1Char('/') + name)) << name.toStdString();
    }

    // shown catches two album paths that resolve to the same file.
    QSet<int> shown;
    for (const QString& path : paths) {
        const std::optional<AlbumPhoto> photo = albums.photo(path);
        ASSERT_TRUE(photo.has_value()) << path.toStdString();
        const int width = photo->pixelSize.width();
        // value returns an empty array for an unknown width, so a photo that is not one of the
        // table's files fails here.
        const QByteArray name = nameOfWidth.value(width);
        ASSERT_FALSE(name.isEmpty()) << path.toStdString();
        EXPECT_FALSE(shown.contains(width)) << path.toStdString();
        shown.insert(width);
        // Each photo is width × 10, so a 10-pixel ShortSideAtLeast read leaves its size unchanged.
        EXPECT_EQ(albums.readPhoto(path, 10, DownsampleMode::ShortSideAtLeast).size(), QSize(width, 10)) << path.toStdString();
        EXPECT_EQ(albums.readPhotoData(path), readNamed(folder + '/' + name)) << path.toStdString();
    }

    // New photos go into such an album too.
    const AlbumError added = albums.addPhoto(found, jpegTaken(QDateTime::currentDateTime()));
    ASSERT_FALSE(added.failed()) << added.message.toStdString();
    // A name no album path stands for takes no photo.
    EXPECT_TRUE(albums.addPhoto(found + QStringLiteral("/.."), jpegTaken(QDateTime::currentDateTime())).failed());
    const QStringList withNew = sortedPathsOf(albums.albumPhotos(found));
    ASSERT_EQ(withNew.size(), paths.size() + 1);

    // The Trash holds a file of each name already, so each photo takes the name after it.
    const QByteArray trash = QFile::encodeName(home.filePath(QStringLiteral(".local/share/Trash")));
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".local/share/Trash/files"))));
    // Prefilling the Trash with every name forces each trashed photo to be renamed.
    for (const auto& unusual : kUnusualNames)
        writeNamed(trash + "/files/" + unusual.name, "deleted before");
    for (const QString& path : withNew) {
        const AlbumError trashed = albums.trash(path);
        ASSERT_FALSE(trashed.failed()) << trashed.message.toStdString();
    }
    EXPECT_TRUE(isEmptyAlbum(albums.albumPhotos(found)));
    for (const auto& unusual : kUnusualNames) {
        // chopped(4) removes ".jpg", so "-rf.jpg" becomes "-rf 2.jpg".
        const QByteArray name = unusual.name.chopped(4) + " 2.jpg";
        EXPECT_EQ(readNamed(trash + "/files/" + unusual.name), "deleted before") << unusual.label;
        // Compared with a freshly encoded gradient of the width that was stored under that name,
        // byte for byte.
        EXPECT_EQ(readNamed(trash + "/files/" + name), gradientJpeg(int(nameOfWidth.key(unusual.name)), 10))
            << unusual.label;
        // File managers put it back by the name its record gives, percent-encoded byte for byte.
        const QByteArray record = readNamed(trash + "/info/" + name + ".trashinfo");
        // The record holds the folder and name percent-encoded with '/' kept as it is, so a byte
        // that is not UTF-8 appears as its escape.
        EXPECT_TRUE(record.startsWith("[Trash Info]\nPath=" + (folder + '/' + unusual.name).toPercentEncoding("/") + '\n'))
            << unusual.label << ": " << record.toStdString();
    }
}

// Four album folders, each instance named by its label, since the raw names hold characters
// googletest does not accept in test names.
INSTANTIATE_TEST_SUITE_P(PicturesAlbumFolders, UnusualNamesTest,
                         ::testing::Values(AlbumName{"PlainAlbum", "Dayloom"}, AlbumName{"AlbumWithABackslash", "Day\\loom"},
                                           AlbumName{"AlbumNotUtf8", "Journ\xE9\x65"},
                                           AlbumName{"AlbumWithALineBreak", "Day\nloom"}),
                         [](const auto& info) { return std::string(info.param.label); });
