/*
 * Exercises FolderPhotoLibrary, a PhotoLibrary kept as plain files under one root folder. Each
 * album is a folder under the root, and each asset is identified by its path relative to the root,
 * such as Dayloom/a.jpg. The library answers on pool threads, so the helpers in the anonymous
 * namespace block on a QSemaphore for up to ten seconds and hand back what the callback stored.
 * The tests cover authorization, naming by capture date, rollback of failed change blocks, staying
 * inside the root, cancellation, concurrent writers, linked folders, both Trash locations, and
 * file and album names that are not UTF-8.
 */
#include "platform/folder_photo_library.h"
#include "platform/image_io.h"
#include "support/small_file_system.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QTimeZone>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace dayloom;
using namespace dayloom::test;

namespace {

// Library answers come on pool threads; these wait for one.
PhotoLibraryAuthorization requestAuthorization(PhotoLibrary& library)
{
    // If no answer arrives within ten seconds, the expectation fails and the value-initialized
    // status is returned.
    QSemaphore answered;
    PhotoLibraryAuthorization result{};
    library.requestAuthorization(PhotoLibraryAccess::ReadWrite, [&](PhotoLibraryAuthorization status) {
        result = status;
        answered.release();
    });
    EXPECT_TRUE(answered.tryAcquire(1, 10000));
    return result;
}

// Returns the success flag and the error the completion reported. On a timeout both stay
// default-constructed.
std::pair<bool, PhotoLibraryError> performChanges(PhotoLibrary& library, const PhotoLibrary::ChangeBlock& block)
{
    QSemaphore done;
    std::pair<bool, PhotoLibraryError> result;
    library.performChanges(block, [&](bool success, const PhotoLibraryError& error) {
        result = {success, error};
        done.release();
    });
    EXPECT_TRUE(done.tryAcquire(1, 10000));
    return result;
}

// A 60 by 40 JPEG carrying taken as its capture date, which the library uses to date and name the
// new asset.
QByteArray jpegTaken(const QDateTime& taken) { return encodeJpeg(gradientImage(60, 40), taken); }

// pixels is passed straight to the library. The callback's cancellation flag is ignored here.
QImage requestImage(PhotoLibrary& library, const QString& identifier, int pixels)
{
    QSemaphore answered;
    QImage image;
    library.requestImage(identifier, pixels, [&](const QImage& result, bool) {
        image = result;
        answered.release();
    });
    EXPECT_TRUE(answered.tryAcquire(1, 10000));
    return image;
}

// Returns the bytes the library gives for the asset, or an empty array if none arrive in time.
QByteArray requestImageData(PhotoLibrary& library, const QString& identifier)
{
    QSemaphore answered;
    QByteArray data;
    library.requestImageData(identifier, [&](const QByteArray& result) {
        data = result;
        answered.release();
    });
    EXPECT_TRUE(answered.tryAcquire(1, 10000));
    return data;
}

// Files named by their bytes, as other programs name them: Qt's file classes can neither make nor
// find a name that is not UTF-8.
void writeNamed(const QByteArray& path, const QByteArray& bytes)
{
    // O_EXCL makes the call fail if the name already exists, so the test never overwrites a file
    // it did not create. Mode 0644 leaves the file readable by others.
    const int descriptor = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(descriptor, 0) << path.toStdString();
    // A short write shows up as a count below bytes.size() and fails the check.
    EXPECT_EQ(::write(descriptor, bytes.constData(), std::size_t(bytes.size())), bytes.size());
    ::close(descriptor);
}

QByteArray readNamed(const QByteArray& path)
{
    QByteArray bytes;
    // A path that cannot be opened gives an empty array, which no test photo equals.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return bytes;
    char buffer[4096];
    // Reads in 4 KiB chunks until end of file or an error, keeping whatever arrived before either.
    for (ssize_t got; (got = ::read(descriptor, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    ::close(descriptor);
    return bytes;
}

}  // namespace

class FolderPhotoLibraryTest : public TempHomeTest {
protected:
    // Each test gets a fresh library rooted at the temporary home's Pictures folder.
    std::shared_ptr<FolderPhotoLibrary> library = std::make_shared<FolderPhotoLibrary>(home.pictures());
};

TEST_F(FolderPhotoLibraryTest, AuthorizationFollowsTheRootFolder)
{
    // Before any request the status is NotDetermined. Requesting read-write access leaves the root
    // as a folder and grants both access levels.
    EXPECT_EQ(library->authorizationStatus(PhotoLibraryAccess::ReadWrite), PhotoLibraryAuthorization::NotDetermined);
    EXPECT_EQ(requestAuthorization(*library), PhotoLibraryAuthorization::Authorized);
    EXPECT_TRUE(QFileInfo(home.pictures()).isDir());
    EXPECT_EQ(library->authorizationStatus(PhotoLibraryAccess::AddOnly), PhotoLibraryAuthorization::Authorized);

    // A root that is not a folder can be neither read nor created.
    auto blocked = std::make_shared<FolderPhotoLibrary>(home.filePath(QStringLiteral("file")));
    // The blocked library is built before anything exists at its root. The file written here is
    // what makes both the status and a new request come back Denied.
    writeBytes(home.filePath(QStringLiteral("file")), "x");
    EXPECT_EQ(blocked->authorizationStatus(PhotoLibraryAccess::ReadWrite), PhotoLibraryAuthorization::Denied);
    EXPECT_EQ(requestAuthorization(*blocked), PhotoLibraryAuthorization::Denied);
}

TEST_F(FolderPhotoLibraryTest, NewPhotosLandInTheirAlbumNamedAndDatedByTheirExifDate)
{
    // older carries 250 ms. The file name drops them, but the asset's creation date keeps them, as
    // the millisecond comparison below shows.
    const QDateTime older(QDate(2025, 3, 4), QTime(8, 30, 12, 250), QTimeZone(3600));
    const QDateTime newer(QDate(2025, 3, 5), QTime(9, 0, 0), QTimeZone(3600));
    for (const QDateTime& taken : {older, newer}) {
        // The first pass finds no album and creates it with the new photo. The second pass finds
        // that album and adds to it.
        const auto [ok, error] = performChanges(*library, [&](PhotoLibraryChangeRequest& request) {
            const QString placeholder = request.createAssetFromImageData(jpegTaken(taken));
            if (const auto album = library->findAlbum(QStringLiteral("Dayloom")))
                request.addAssets(*album, {placeholder});
            else
                request.createAlbum(QStringLiteral("Dayloom"), {placeholder});
        });
        ASSERT_TRUE(ok) << error.message.toStdString();
    }
    const auto album = library->findAlbum(QStringLiteral("Dayloom"));
    ASSERT_TRUE(album.has_value());
    const std::vector<PhotoAsset> assets = library->albumAssets(*album);
    ASSERT_EQ(assets.size(), 2u);
    // albumAssets lists the newest first, so the later photo comes at index 0.
    EXPECT_EQ(assets[0].creationDate->toMSecsSinceEpoch(), newer.toMSecsSinceEpoch());
    EXPECT_EQ(assets[1].creationDate->toMSecsSinceEpoch(), older.toMSecsSinceEpoch());
    // The name uses the capture time in the machine's local zone. With a local zone of UTC,
    // 08:30:12 at UTC+1 becomes Dayloom/Dayloom 2025-03-04 07.30.12.jpg.
    const QString expectedName = QStringLiteral("Dayloom/Dayloom ")
        + older.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) + QStringLiteral(".jpg");
    EXPECT_EQ(assets[1].localIdentifier, expectedName);

    const std::optional<PhotoAsset> asset = library->asset(assets[1].localIdentifier);
    ASSERT_TRUE(asset.has_value());
    // The pixel sizes are read from the stored file, the 60 by 40 gradient.
    EXPECT_EQ(asset->pixelWidth, 60);
    EXPECT_EQ(asset->pixelHeight, 40);
    // Two changes still produce a single album.
    EXPECT_EQ(library->albums().size(), 1u);
}

TEST_F(FolderPhotoLibraryTest, SameSecondNamesDoNotCollide)
{
    // Both photos carry the same second, so the second file cannot take the plain name. Calling
    // createAlbum again on an existing name still puts the photo in that same folder.
    const QDateTime taken(QDate(2025, 3, 5), QTime(9, 0, 0), Qt::LocalTime);
    for (int i = 0; i < 2; ++i) {
        performChanges(*library, [&](PhotoLibraryChangeRequest& request) {
            request.createAlbum(QStringLiteral("Dayloom"), {request.createAssetFromImageData(jpegTaken(taken))});
        });
    }
    // The second file gets " 2" before the extension. It is listed first because a space sorts
    // before a dot.
    EXPECT_EQ(QDir(home.pictures() + QStringLiteral("/Dayloom")).entryList(QDir::Files),
              (QStringList{QStringLiteral("Dayloom 2025-03-05 09.00.00 2.jpg"), QStringLiteral("Dayloom 2025-03-05 09.00.00.jpg")}));
}

TEST_F(FolderPhotoLibraryTest, AFailingChangeUndoesWhatItCreated)
{
    // The last step names an album that does not exist, which makes the whole block fail.
    const auto [ok, error] = performChanges(*library, [&](PhotoLibraryChangeRequest& request) {
        const QString placeholder = request.createAssetFromImageData(jpegTaken(QDateTime::currentDateTime()));
        request.createAlbum(QStringLiteral("Trips"), {placeholder});
        request.addAssets(PhotoAlbum{QStringLiteral("Missing"), QStringLiteral("Missing")}, {placeholder});
    });
    EXPECT_FALSE(ok);
    EXPECT_EQ(error.kind, PhotoLibraryErrorKind::Other);
    EXPECT_FALSE(error.message.isEmpty());
    // The Trips folder created earlier in the same block is gone again, and no album is listed.
    EXPECT_FALSE(QFileInfo::exists(home.pictures() + QStringLiteral("/Trips")));
    EXPECT_TRUE(library->albums().empty());
}

TEST_F(FolderPhotoLibraryTest, IdentifiersNeverReachOutsideTheRoot)
{
    // The targets are real files, so a refusal cannot come from a missing file: one outside the
    // root, one in a hidden folder, and a link inside an album that leads out.
    writeBytes(home.pictures() + QStringLiteral("/Dayloom/in.jpg"), gradientJpeg(10, 10));
    writeBytes(home.filePath(QStringLiteral("outside.jpg")), gradientJpeg(10, 10));
    writeBytes(home.pictures() + QStringLiteral("/.hidden/x.jpg"), gradientJpeg(10, 10));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("outside.jpg")), home.pictures() + QStringLiteral("/Dayloom/link.jpg")));

    EXPECT_TRUE(library->asset(QStringLiteral("Dayloom/in.jpg")).has_value());
    // Lookup and deletion must refuse every one of these. The list covers parent steps, absolute
    // and empty paths, hidden folders and files, a link leading out, dot steps, extra folder
    // levels, a file that does not exist, and percent spellings other than the exact form the
    // library gives.
    const char* outside[] = {"../outside.jpg", "Dayloom/../../outside.jpg", "/etc/passwd", "", ".hidden/x.jpg",
                             "Dayloom/link.jpg", "Dayloom/in.jpg/..", "a/b/c.jpg", "Dayloom/./in.jpg",
                             // Written the way names that are not UTF-8 are: only the very form
                             // such a name is given stands for a file.
                             ".%2E%2E/outside.jpg", "Dayloom/.%2E%2E%2F%2E%2E%2Foutside.jpg", "Dayloom/.in.jpg",
                             "Dayloom/.%69n.jpg", ".Dayloom/in.jpg", "Dayloom/.%2Ehidden.jpg"};
    for (const char* identifier : outside) {
        const QString id = QString::fromUtf8(identifier);
        EXPECT_FALSE(library->asset(id).has_value()) << identifier;
        // A delete naming a refused identifier makes the change report failure.
        const auto [ok, error] = performChanges(*library, [&](PhotoLibraryChangeRequest& request) { request.deleteAssets({id}); });
        EXPECT_FALSE(ok) << identifier;
    }
    // The file outside the root that the attempts aimed at is still there.
    EXPECT_TRUE(QFile::exists(home.filePath(QStringLiteral("outside.jpg"))));
    EXPECT_FALSE(library->findAlbum(QStringLiteral("..")).has_value());
    EXPECT_FALSE(library->findAlbum(QStringLiteral(".hidden")).has_value());
    // An album name with a parent step is refused, and nothing is created beside the root.
    const auto [ok, error] = performChanges(*library, [](PhotoLibraryChangeRequest& request) {
        request.createAlbum(QStringLiteral("../Escaped"));
    });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(QFileInfo::exists(home.filePath(QStringLiteral("Escaped"))));
}

TEST_F(FolderPhotoLibraryTest, ImageRequestsAnswerOnceAndCanBeCancelled)
{
    writeBytes(home.pictures() + QStringLiteral("/Dayloom/a.jpg"), gradientJpeg(400, 200));
    QSemaphore answered;
    QImage image;
    // cancelled starts true, so the check below shows that the callback set it to false.
    bool cancelled = true;
    library->requestImage(QStringLiteral("Dayloom/a.jpg"), 100, [&](const QImage& result, bool wasCancelled) {
        image = result;
        cancelled = wasCancelled;
        answered.release();
    });
    ASSERT_TRUE(answered.tryAcquire(1, 10000));
    EXPECT_FALSE(cancelled);
    // The 400 by 200 photo, requested at 100, comes back as 200 by 100 with its aspect ratio kept.
    EXPECT_EQ(image.size(), QSize(200, 100));

    int calls = 0;
    const auto id = library->requestImage(QStringLiteral("Dayloom/a.jpg"), 100, [&](const QImage&, bool wasCancelled) {
        ++calls;
        cancelled = wasCancelled;
        answered.release();
    });
    // Cancelling right after the request still brings exactly one callback.
    library->cancelImageRequest(id);
    ASSERT_TRUE(answered.tryAcquire(1, 10000));
    // Any answer after the cancellation is swallowed.
    EXPECT_FALSE(answered.tryAcquire(1, 200));
    EXPECT_EQ(calls, 1);
}

TEST_F(FolderPhotoLibraryTest, DeletedAssetsLeaveTheAlbum)
{
    writeBytes(home.pictures() + QStringLiteral("/Dayloom/a.jpg"), gradientJpeg(10, 10));
    const auto [ok, error] = performChanges(*library, [](PhotoLibraryChangeRequest& request) {
        request.deleteAssets({QStringLiteral("Dayloom/a.jpg")});
    });
    EXPECT_TRUE(ok) << error.message.toStdString();
    EXPECT_FALSE(QFile::exists(home.pictures() + QStringLiteral("/Dayloom/a.jpg")));
    // Deleting the only file leaves the album's listing empty.
    EXPECT_TRUE(library->albumAssets(PhotoAlbum{QStringLiteral("Dayloom"), QStringLiteral("Dayloom")}).empty());
}

TEST_F(FolderPhotoLibraryTest, TwoWritersOfTheSameSecondNeverReplaceEachOthersFiles)
{
    // Two libraries on one folder stand for two processes; each adds photos of the same moments.
    constexpr int kPhotos = 20;
    // A second library on the same root folder.
    auto other = std::make_shared<FolderPhotoLibrary>(home.pictures());
    QSemaphore done;
    int failures = 0;
    QMutex failuresMutex;
    for (PhotoLibrary* writer : {static_cast<PhotoLibrary*>(library.get()), static_cast<PhotoLibrary*>(other.get())}) {
        for (int i = 0; i < kPhotos; ++i) {
            // Widths of 400 + i make every JPEG's bytes differ while all share 09:00 local time.
            // So every name collides, and each write has to find a free one.
            const QByteArray jpeg = encodeJpeg(gradientImage(400 + i, 300), QDateTime(QDate(2025, 3, 5), QTime(9, 0), Qt::LocalTime));
            // The changes are queued without waiting for one another, so the two libraries' writes
            // may overlap.
            writer->performChanges(
                [jpeg](PhotoLibraryChangeRequest& request) {
                    request.createAlbum(QStringLiteral("Dayloom"), {request.createAssetFromImageData(jpeg)});
                },
                [&](bool success, const QString&) {
                    if (!success) {
                        QMutexLocker lock(&failuresMutex);
                        ++failures;
                    }
                    done.release();
                });
        }
    }
    // All forty completions must arrive within thirty seconds.
    ASSERT_TRUE(done.tryAcquire(2 * kPhotos, 30000));
    EXPECT_EQ(failures, 0);
    // Hidden files are listed as well, so a staging file left behind would push the count above
    // forty.
    const QStringList files = QDir(home.pictures() + QStringLiteral("/Dayloom")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(files.size(), 2 * kPhotos) << files.join(QLatin1Char('\n')).toStdString();
    // Readable like any photo the user puts there, not private like a temporary file.
    EXPECT_TRUE(QFileInfo(home.pictures() + QStringLiteral("/Dayloom/") + files.value(0)).permissions().testFlag(QFileDevice::ReadOther));
}

TEST_F(FolderPhotoLibraryTest, AnAlbumFolderThatIsALinkWorksAndLinksLeadingOutAreSkipped)
{
    // The album lives in a synced folder outside Pictures; one entry in it leads elsewhere.
    const QString synced = home.filePath(QStringLiteral("Sync/Dayloom"));
    writeBytes(synced + QStringLiteral("/a.jpg"), gradientJpeg(40, 20));
    writeBytes(home.filePath(QStringLiteral("secret.jpg")), gradientJpeg(10, 10));
    // out.jpg inside the synced album is a link to a file outside it.
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("secret.jpg")), synced + QStringLiteral("/out.jpg")));
    QDir().mkpath(home.pictures());
    // The album itself is a link from Pictures to the synced folder, and following that link is
    // allowed.
    ASSERT_TRUE(QFile::link(synced, home.pictures() + QStringLiteral("/Dayloom")));

    const auto album = library->findAlbum(QStringLiteral("Dayloom"));
    ASSERT_TRUE(album.has_value());
    const std::vector<PhotoAsset> assets = library->albumAssets(*album);
    // The link leading out is left out of the listing, so only a.jpg appears.
    ASSERT_EQ(assets.size(), 1u);
    EXPECT_EQ(assets[0].localIdentifier, QStringLiteral("Dayloom/a.jpg"));
    const auto asset = library->asset(QStringLiteral("Dayloom/a.jpg"));
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->pixelWidth, 40);
    EXPECT_FALSE(library->asset(QStringLiteral("Dayloom/out.jpg")).has_value());

    QSemaphore answered;
    QImage image;
    library->requestImage(QStringLiteral("Dayloom/a.jpg"), 10, [&](const QImage& result, bool) {
        image = result;
        answered.release();
    });
    ASSERT_TRUE(answered.tryAcquire(1, 10000));
    EXPECT_FALSE(image.isNull());

    // Deleting the outward link is refused, and the secret file behind it is still checked below.
    EXPECT_FALSE(performChanges(*library, [](PhotoLibraryChangeRequest& request) {
                     request.deleteAssets({QStringLiteral("Dayloom/out.jpg")});
                 }).first);
    const auto [ok, error] = performChanges(*library, [](PhotoLibraryChangeRequest& request) {
        request.deleteAssets({QStringLiteral("Dayloom/a.jpg")});
    });
    EXPECT_TRUE(ok) << error.message.toStdString();
    // Deleting through the linked album removes the file in the synced folder it points to.
    EXPECT_FALSE(QFileInfo::exists(synced + QStringLiteral("/a.jpg")));
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("secret.jpg"))));
}

// The album lives in a synced folder on another file system, where the home Trash cannot take
// its photos: a deleted photo goes to the Trash at the top of that file system.
TEST_F(FolderPhotoLibraryTest, APhotoOnAnotherFileSystemGoesToThatFileSystemsTrash)
{
    // SmallFileSystem provides a separate mount, so the photo sits on a different file system from
    // the home.
    SmallFileSystem synced;
    if (!synced.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root and a kernel that allows it here";
    writeBytes(synced.filePath(QStringLiteral("Dayloom/a.jpg")), gradientJpeg(10, 10));
    QDir().mkpath(home.pictures());
    ASSERT_TRUE(QFile::link(synced.filePath(QStringLiteral("Dayloom")), home.pictures() + QStringLiteral("/Dayloom")));

    const auto [ok, error] = performChanges(*library, [](PhotoLibraryChangeRequest& request) {
        request.deleteAssets({QStringLiteral("Dayloom/a.jpg")});
    });

    ASSERT_TRUE(ok) << error.message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(synced.filePath(QStringLiteral("Dayloom/a.jpg"))));
    // That mount's Trash sits at its top and is named .Trash- followed by the user's numeric id.
    // The file goes under files and its record under info.
    const QString trash = synced.filePath(QStringLiteral(".Trash-") + QString::number(::getuid()));
    EXPECT_EQ(QFileInfo(trash + QStringLiteral("/files/a.jpg")).size(), gradientJpeg(10, 10).size());
    QFile record(trash + QStringLiteral("/info/a.jpg.trashinfo"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    // Path in the record is relative to the top of that file system.
    EXPECT_TRUE(record.readAll().startsWith("[Trash Info]\nPath=Dayloom/a.jpg\nDeletionDate="));
}

// Where no Trash can take a photo, deleting it keeps it and says so apart from other failures;
// only a permanent deletion, which the person has to agree to, removes it.
TEST_F(FolderPhotoLibraryTest, APhotoNoTrashCanTakeIsDeletedOnlyPermanently)
{
    // A regular file stands where XDG_DATA_HOME's parent should be, so the home Trash folder
    // cannot be created.
    writeBytes(home.filePath(QStringLiteral("blocked")), "a file where the data folder should be");
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("blocked/share")).toUtf8());
    const QString photo = home.pictures() + QStringLiteral("/Dayloom/a.jpg");
    writeBytes(photo, gradientJpeg(10, 10));

    const auto [trashed, noTrash] = performChanges(*library, [](PhotoLibraryChangeRequest& request) {
        request.deleteAssets({QStringLiteral("Dayloom/a.jpg")});
    });
    EXPECT_FALSE(trashed);
    // This failure has its own kind, NoTrash, and the message names the photo's full path.
    EXPECT_EQ(noTrash.kind, PhotoLibraryErrorKind::NoTrash);
    EXPECT_TRUE(noTrash.message.contains(photo)) << noTrash.message.toStdString();
    EXPECT_TRUE(QFileInfo::exists(photo));

    // deleteAssetsPermanently removes the file outright and reports no error kind.
    const auto [deleted, error] = performChanges(*library, [](PhotoLibraryChangeRequest& request) {
        request.deleteAssetsPermanently({QStringLiteral("Dayloom/a.jpg")});
    });
    EXPECT_TRUE(deleted) << error.message.toStdString();
    EXPECT_EQ(error.kind, PhotoLibraryErrorKind::None);
    EXPECT_FALSE(QFileInfo::exists(photo));
}

// Names that other programs give photos, and that Linux allows: each is listed, shown and moved to
// the Trash like any other photo, in albums named as oddly.
const struct {
    // label names the case in failure messages. name holds raw file-name bytes, each ending in
    // .jpg, which the Trash check relies on when it chops off four bytes.
    const char* label;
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

// label becomes the test name suffix, so it uses only letters. name gives the album folder's raw
// bytes.
struct AlbumName {
    const char* label;
    const char* name;
};

// gtest prints parameters through this PrintTo, so only the label, never the raw name bytes,
// reaches the output.
void PrintTo(const AlbumName& album, std::ostream* out) { *out << album.label; }

class UnusualNamesTest : public TempHomeTest, public ::testing::WithParamInterface<AlbumName> {
protected:
    std::shared_ptr<FolderPhotoLibrary> library = std::make_shared<FolderPhotoLibrary>(home.pictures());
};

TEST_P(UnusualNamesTest, PhotosAreListedShownAndTrashedLikeAnyOther)
{
    const QByteArray album = GetParam().name;
    // The folder path is built as bytes: the Pictures path is encoded with QFile::encodeName and
    // the album name is appended untouched.
    const QByteArray folder = QFile::encodeName(home.pictures()) + '/' + album;
    ASSERT_TRUE(QDir().mkpath(home.pictures()));
    // mkdir is called directly because a folder name that is not UTF-8 cannot be created through
    // Qt.
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    // Each photo is as wide as no other, so the one shown is known to be the one named.
    QHash<int, QByteArray> nameOfWidth;
    for (const auto& unusual : kUnusualNames) {
        // Widths run from 20 upward, one per name, so the eleven names get widths 20 through 30.
        const int width = 20 + int(nameOfWidth.size());
        nameOfWidth.insert(width, unusual.name);
        writeNamed(folder + '/' + unusual.name, gradientJpeg(width, 10));
    }

    // Exactly one album appears whatever its folder bytes are. Finding it by the title it reports
    // gives back the same identifier.
    const std::vector<PhotoAlbum> albums = library->albums();
    ASSERT_EQ(albums.size(), 1u);
    const std::optional<PhotoAlbum> found = library->findAlbum(albums[0].title);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->identifier, albums[0].identifier);

    const auto identifiersOf = [](const std::vector<PhotoAsset>& assets) {
        QStringList identifiers;
        for (const PhotoAsset& asset : assets)
            identifiers << asset.localIdentifier;
        identifiers.sort();
        return identifiers;
    };
    const QStringList identifiers = identifiersOf(library->albumAssets(*found));
    // There must be one identifier per file, eleven in all. The joined list is printed if the
    // count is off.
    ASSERT_EQ(identifiers.size(), qsizetype(std::size(kUnusualNames))) << identifiers.join(QLatin1Char('|')).toStdString();
    // The same in every load and process: a photo's id is made of its identifier.
    EXPECT_EQ(identifiersOf(std::make_shared<FolderPhotoLibrary>(home.pictures())->albumAssets(*found)), identifiers);
    // Text that is stored and hashed as UTF-8 without change, so no two photos share an id.
    for (const QString& identifier : identifiers)
        EXPECT_EQ(QString::fromUtf8(identifier.toUtf8()), identifier) << identifier.toStdString();
    EXPECT_EQ(QSet<QString>(identifiers.begin(), identifiers.end()).size(), identifiers.size());
    // A UTF-8 name keeps the identifier it has always had: the name Qt lists.
    const QString qtFolder = home.pictures() + QLatin1Char('/') + QString::fromUtf8(album);
    // The check runs only when the album name survives Qt's decoding, that is, when encoding the
    // QString gives back the same bytes. For the Latin-1 album it is skipped.
    if (QFile::encodeName(qtFolder) == folder) {
        for (const QString& name : QDir(qtFolder).entryList(QDir::Files))
            EXPECT_TRUE(identifiers.contains(found->identifier + QLatin1Char('/') + name)) << name.toStdString();
    }

    QSet<int> shown;
    for (const QString& identifier : identifiers) {
        const std::optional<PhotoAsset> asset = library->asset(identifier);
        ASSERT_TRUE(asset.has_value()) << identifier.toStdString();
        // The decoded photo's width tells which file the identifier led to. An unknown width gives
        // an empty name and fails.
        const QByteArray name = nameOfWidth.value(asset->pixelWidth);
        ASSERT_FALSE(name.isEmpty()) << identifier.toStdString();
        EXPECT_FALSE(shown.contains(asset->pixelWidth)) << identifier.toStdString();
        shown.insert(asset->pixelWidth);
        // Asking for 10 pixels from a photo 10 high leaves its size unchanged, so the full width
        // must come back.
        EXPECT_EQ(requestImage(*library, identifier, 10).size(), QSize(asset->pixelWidth, 10)) << identifier.toStdString();
        // The raw data must equal the file's bytes, read through its byte name.
        EXPECT_EQ(requestImageData(*library, identifier), readNamed(folder + '/' + name)) << identifier.toStdString();
    }

    // New photos go into such an album too.
    const auto [added, addError] = performChanges(*library, [&](PhotoLibraryChangeRequest& request) {
        // A new photo is added straight into the existing album.
        request.addAssets(*found, {request.createAssetFromImageData(jpegTaken(QDateTime::currentDateTime()))});
    });
    ASSERT_TRUE(added) << addError.message.toStdString();
    // A change that fails takes its new photo out of the album again.
    const auto [undone, undoneError] = performChanges(*library, [&](PhotoLibraryChangeRequest& request) {
        const QString placeholder = request.createAssetFromImageData(jpegTaken(QDateTime::currentDateTime()));
        request.addAssets(*found, {placeholder});
        // The second addAssets names an album that does not exist. The block fails, and the photo
        // added to found earlier in the same block is taken out again.
        request.addAssets(PhotoAlbum{QStringLiteral("Missing"), QStringLiteral("Missing")}, {placeholder});
    });
    EXPECT_FALSE(undone);
    const QStringList withNew = identifiersOf(library->albumAssets(*found));
    // Only the photo from the first change stays: eleven plus one, twelve.
    ASSERT_EQ(withNew.size(), identifiers.size() + 1);

    // The Trash holds a file of each name already, so each photo takes the name after it.
    const QByteArray trash = QFile::encodeName(home.filePath(QStringLiteral(".local/share/Trash")));
    // The home Trash is created by hand and pre-filled with one file for each unusual name.
    ASSERT_TRUE(QDir().mkpath(home.filePath(QStringLiteral(".local/share/Trash/files"))));
    for (const auto& unusual : kUnusualNames)
        writeNamed(trash + "/files/" + unusual.name, "deleted before");
    // withNew includes the added photo, so all twelve go to the Trash and the album ends up empty.
    const auto [trashed, trashError] = performChanges(*library, [&](PhotoLibraryChangeRequest& request) {
        request.deleteAssets(withNew);
    });
    ASSERT_TRUE(trashed) << trashError.message.toStdString();
    EXPECT_TRUE(library->albumAssets(*found).empty());
    for (const auto& unusual : kUnusualNames) {
        // chopped(4) drops .jpg, so -rf.jpg becomes -rf 2.jpg. The Trash already holds -rf.jpg, so
        // the new file takes the next number.
        const QByteArray name = unusual.name.chopped(4) + " 2.jpg";
        EXPECT_EQ(readNamed(trash + "/files/" + unusual.name), "deleted before") << unusual.label;
        // nameOfWidth.key finds the width this name was given, so the trashed file must hold that
        // very photo's JPEG.
        EXPECT_EQ(readNamed(trash + "/files/" + name), gradientJpeg(int(nameOfWidth.key(unusual.name)), 10))
            << unusual.label;
        // File managers put it back by the name its record gives, percent-encoded byte for byte.
        const QByteArray record = readNamed(trash + "/info/" + name + ".trashinfo");
        // Path is the absolute folder path plus the name, percent-encoded with only unreserved
        // characters and / kept. So two leading spaces become %20%20, and every byte outside ASCII
        // becomes a %XX escape.
        EXPECT_TRUE(record.startsWith("[Trash Info]\nPath=" + (folder + '/' + unusual.name).toPercentEncoding("/") + '\n'))
            << unusual.label << ": " << record.toStdString();
    }
}

// The whole test runs once for each of the four album folders, and each label becomes that
// instance's name.
INSTANTIATE_TEST_SUITE_P(FolderPhotoLibrary, UnusualNamesTest,
                         ::testing::Values(AlbumName{"PlainAlbum", "Dayloom"}, AlbumName{"AlbumWithABackslash", "Day\\loom"},
                                           AlbumName{"AlbumNotUtf8", "Journ\xE9\x65"},
                                           AlbumName{"AlbumWithALineBreak", "Day\nloom"}),
                         [](const auto& info) { return std::string(info.param.label); });
