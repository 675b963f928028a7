/*
 * Tests PhotoStore's persistence and album behaviour: the folder layout on first start, the choice
 * between the album listing and the metadata JSON, ids for album photos, malformed metadata and
 * settings files, saving and deleting photos, path containment, album creation and per-camera
 * resolutions. Tests arrange documents under a temporary home and photos in a FakeAlbumFolders,
 * whose writability is set with setWriteProblem, before calling startStore. Results are read back
 * from the store's accessors, from files on disk, from captured log lines and from signal spies.
 * Case tables build a fresh TempHome, and where needed a fresh fake album, per case, so no files
 * carry over between cases.
 */
#include "platform/exif.h"
#include "store/json_codecs.h"
#include "store_fixture.h"

#include <QFileInfo>
#include <QTimeZone>

#include <cmath>
#include <limits>

using namespace dayloom;
using namespace dayloom::test;

namespace {

// Two valid metadata records with upper-case ids; the second date is fractional, and both records
// still load.
const QByteArray kTwoPhotos(
    "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"date\":756000000,\"filename\":\"A.jpg\"},"
    "{\"id\":\"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\",\"date\":756086400.5,\"filename\":\"B.jpg\"}]");

// Builds a UTC time on the given day of one fixed month at the given hour, so a later day is a
// newer photo.
QDateTime at(int day, int hour = 9) { return QDateTime(QDate(2025, 3, day), QTime(hour, 0), Qt::UTC); }

}  // namespace

TEST_F(StoreTest, FirstLaunchCreatesTheFolderAndKeepsTheDefaults)
{
    PhotoStore& s = startStore();
    EXPECT_TRUE(QFileInfo(home.documents() + QStringLiteral("/DayloomPhotos")).isDir());
    EXPECT_EQ(s.photosDirectory(), home.documents() + QStringLiteral("/DayloomPhotos"));
    EXPECT_EQ(s.metadataPath(), home.documents() + QStringLiteral("/photos_metadata.json"));
    EXPECT_EQ(s.settingsPath(), home.documents() + QStringLiteral("/app_settings.json"));
    EXPECT_TRUE(s.photos().empty());
    EXPECT_FALSE(s.mostRecentPhoto().has_value());

    // With no settings file the defaults are saved. The comparison is byte for byte, so key order
    // and number formatting both matter.
    s.saveSettings();
    EXPECT_EQ(readDocument(QStringLiteral("app_settings.json")),
              QByteArray("{\"targetAlbum\":\"Dayloom\",\"overlayOpacity\":0.4,\"useNativeResolution\":false,"
                         "\"hidePhotosInGallery\":false,\"defaultCameraPosition\":\"front\"}"));
}

TEST_F(StoreTest, ThePhotoListComesFromTheAlbumOnlyWhenThePicturesFolderCanBeWritten)
{
    // Only a writable Pictures folder that already holds the album makes the list come from the
    // album; otherwise the two metadata records are used.
    const struct {
        const char* label;
        QString writeProblem;
        bool albumExists;
        bool fromAlbum;
    } cases[] = {
        {"unwritable", QStringLiteral("The Pictures folder cannot be written"), true, false},
        {"writable", {}, true, true},
        {"writable without the album", {}, false, false},
    };
    for (const auto& c : cases) {
        TempHome caseHome;
        albums = std::make_shared<FakeAlbumFolders>();
        albums->setWriteProblem(c.writeProblem);
        if (c.albumExists) {
            albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("old.jpg"), at(1), gradientImage(4, 3), {}});
            albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("new.jpg"), at(2), gradientImage(4, 3), {}});
        }
        writeBytes(caseHome.documents() + QStringLiteral("/photos_metadata.json"), kTwoPhotos);
        // startStore picks up the metadata written under caseHome, as the count of two records
        // shows.
        startStore();
        ASSERT_EQ(store->photos().size(), 2u) << c.label;
        EXPECT_FALSE(store->isLoadingPhotoList());
        if (c.fromAlbum) {
            // The album listing puts the newest photo first: new.jpg, dated day 2, comes before
            // old.jpg.
            EXPECT_EQ(store->photos()[0].filename, QStringLiteral("Dayloom/new.jpg")) << c.label;
            EXPECT_EQ(store->photos()[0].dateTime(), at(2));
        } else {
            EXPECT_EQ(store->photos()[0].filename, QStringLiteral("A.jpg")) << c.label;
        }
    }
}

TEST_F(StoreTest, AlbumPhotosMapToPhotos)
{
    albums->setWriteProblem({});
    const QString album = QStringLiteral("Dayloom");
    // A file named like a UUID is an album photo like any other: its id is made of its path.
    const QString uuidPath = albums->putPhoto(album, {QStringLiteral("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"), at(3), gradientImage(4, 3), {}});
    albums->putPhoto(album, {QStringLiteral("undated.jpg"), std::nullopt, gradientImage(4, 3), {}});
    // One millisecond is taken off so that an undated photo dated at load time still passes the
    // check even within the same millisecond.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    startStore();
    ASSERT_EQ(store->photos().size(), 2u);
    // The listing order of the two photos is not assumed, so each is picked out by its filename.
    const Photo& withUuid = store->photos()[0].filename == uuidPath ? store->photos()[0] : store->photos()[1];
    const Photo& undated = store->photos()[0].filename == uuidPath ? store->photos()[1] : store->photos()[0];
    EXPECT_EQ(withUuid.filename, uuidPath);
    // Version Sha1 means a name-based UUID, so the id follows from the path and not from the
    // UUID-like file name.
    EXPECT_EQ(withUuid.id.version(), QUuid::Sha1);
    EXPECT_EQ(withUuid.dateTime(), at(3));
    // A photo without a date is given a time no earlier than the store's start.
    EXPECT_GE(undated.dateTime(), before);

    // Album paths give name-based ids: the same file keeps its id in every load and every
    // store, and different files get different ids.
    const QUuid firstId = undated.id;
    const QString undatedName = undated.filename;  // the list, and so `undated`, is replaced below
    EXPECT_EQ(firstId.version(), QUuid::Sha1);
    QSignalSpy reloaded(store.get(), &PhotoStore::photosChanged);
    LogCapture log;
    store->refreshPhotos();
    // Refreshing is asynchronous; photosChanged marks the end of the reload, with a 10 second
    // limit.
    ASSERT_TRUE(reloaded.wait(10000));
    EXPECT_EQ(log.lines().value(0), QStringLiteral("Refreshing photos from album: Dayloom"));
    const auto idOf = [](const PhotoList& photos, const QString& filename) {
        const auto found = std::find_if(photos.begin(), photos.end(), [&](const Photo& p) { return p.filename == filename; });
        return found == photos.end() ? QUuid() : found->id;
    };
    EXPECT_EQ(idOf(store->photos(), undatedName), firstId);
    // A separate store over the same album folders must derive the same id for the same file.
    PhotoStore second(albums);
    QSignalSpy secondLoaded(&second, &PhotoStore::photosChanged);
    ASSERT_TRUE(secondLoaded.wait(10000));
    EXPECT_EQ(idOf(second.photos(), undatedName), firstId);

    const QString otherPath = albums->putPhoto(album, {QStringLiteral("other.jpg"), at(4), gradientImage(4, 3), {}});
    store->refreshPhotos();
    ASSERT_TRUE(reloaded.wait(10000));
    const QUuid otherId = idOf(store->photos(), otherPath);
    EXPECT_FALSE(otherId.isNull());
    // A second file gets a different id, so ids are not shared across an album.
    EXPECT_NE(otherId, firstId);
}

TEST_F(StoreTest, AMalformedMetadataFileGivesAnEmptyListAndIsKeptBeforeTheNextSave)
{
    // The second record's id is not a UUID, and that one bad record empties the whole list.
    const QByteArray broken(
        "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"date\":756000000,\"filename\":\"A.jpg\"},"
        "{\"id\":\"nope\",\"date\":1,\"filename\":\"B.jpg\"}]");
    writeDocument(QStringLiteral("photos_metadata.json"), broken);
    startStore();
    EXPECT_TRUE(store->photos().empty());
    // Loading leaves the unreadable file untouched on disk.
    EXPECT_EQ(readDocument(QStringLiteral("photos_metadata.json")), broken);

    LogCapture log;
    // The first save moves the unreadable file aside under an unreadable- suffix, logs where it
    // went, and then writes a new list holding only the new photo.
    ASSERT_TRUE(savePhotoAndAlbumCopy(gradientImage(32, 24)));
    const QStringList kept = QDir(home.documents()).entryList({QStringLiteral("photos_metadata.json.unreadable-*")});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readDocument(kept[0]), broken);
    EXPECT_TRUE(log.contains(QStringLiteral("Kept unreadable file as ") + home.documents() + QLatin1Char('/') + kept[0]));
    const auto saved = decodePhotoList(readDocument(QStringLiteral("photos_metadata.json")));
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->size(), 1u);
}

TEST_F(StoreTest, SettingsFilesApplyAsAWholeWithTheirFallbacks)
{
    const struct {
        const char* json;
        bool applied;
        QString album;
        double opacity;
        bool native;
        bool hide;
        QString camera;
    } cases[] = {
        {R"({"targetAlbum":"Old","overlayOpacity":0.5,"privacyBlurGalleryPreviews":true})", true, "Old", 0.5, false, true, "front"},
        {R"({"targetAlbum":"T","overlayOpacity":0.4,"hidePhotosInGallery":false,"privacyBlurGalleryPreviews":true})", true, "T", 0.4, false, false, "front"},
        {R"({"targetAlbum":"T","overlayOpacity":3.5,"useNativeResolution":true,"defaultCameraPosition":"side"})", true, "T", 3.5, true, false, "side"},
        {R"({"targetAlbum":"Trips","useNativeResolution":true})", false, "Dayloom", 0.4, false, false, "front"},
        {"not json", false, "Dayloom", 0.4, false, false, "front"},
    };
    for (const auto& c : cases) {
        TempHome caseHome;
        writeBytes(caseHome.documents() + QStringLiteral("/app_settings.json"), QByteArray(c.json));
        LogCapture log;
        startStore();
        EXPECT_EQ(store->targetAlbum(), c.album) << c.json;
        EXPECT_EQ(store->overlayOpacity(), c.opacity) << c.json;
        EXPECT_EQ(store->useNativeResolution(), c.native) << c.json;
        EXPECT_EQ(store->hidePhotosInGallery(), c.hide) << c.json;
        EXPECT_EQ(store->defaultCameraPosition(), c.camera) << c.json;
        // An error is logged exactly when the file was not applied.
        const bool logged = !log.lines().filter(QStringLiteral("Error loading settings: ")).isEmpty();
        EXPECT_EQ(logged, !c.applied) << c.json;
    }
}

TEST_F(StoreTest, SavingSettingsDropsTheOldKeyAndKeepsAnUnreadableFile)
{
    writeDocument(QStringLiteral("app_settings.json"), R"({"targetAlbum":"Old","overlayOpacity":0.5,"privacyBlurGalleryPreviews":true})");
    startStore();
    // Saving drops the old privacy key and writes its value as hidePhotosInGallery true.
    store->saveSettings();
    EXPECT_EQ(readDocument(QStringLiteral("app_settings.json")),
              QByteArray("{\"targetAlbum\":\"Old\",\"overlayOpacity\":0.5,\"useNativeResolution\":false,"
                         "\"hidePhotosInGallery\":true,\"defaultCameraPosition\":\"front\"}"));

    writeDocument(QStringLiteral("app_settings.json"), "{garbage");
    // An unreadable settings file found at save time is kept aside before being overwritten, just
    // like the metadata file.
    store->saveSettings();
    EXPECT_EQ(QDir(home.documents()).entryList({QStringLiteral("app_settings.json.unreadable-*")}).size(), 1);
}

TEST_F(StoreTest, ANonFiniteOverlayOpacityIsNotSaved)
{
    startStore();
    store->saveSettings();
    const QByteArray saved = readDocument(QStringLiteral("app_settings.json"));
    // NaN and the infinities have no JSON form, so each save logs one error and leaves the
    // previously saved bytes in place.
    for (const double opacity : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        store->setOverlayOpacity(opacity);
        LogCapture log;
        store->saveSettings();
        ASSERT_EQ(log.lines().size(), 1);
        EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("Error saving settings: "))) << log.lines()[0].toStdString();
        EXPECT_EQ(readDocument(QStringLiteral("app_settings.json")), saved);
    }
}

TEST_F(StoreTest, MostRecentPhotoPrefersTheEarlierOfEqualDates)
{
    // Two records share date 5, so the tie between first and second decides the result, and the
    // third is older.
    writeDocument(QStringLiteral("photos_metadata.json"),
                  "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"date\":5,\"filename\":\"first\"},"
                  "{\"id\":\"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\",\"date\":5,\"filename\":\"second\"},"
                  "{\"id\":\"1A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\",\"date\":4,\"filename\":\"older\"}]");
    startStore();
    ASSERT_TRUE(store->mostRecentPhoto().has_value());
    // Of two equal dates, the record that comes first in the list wins.
    EXPECT_EQ(store->mostRecentPhoto()->filename, QStringLiteral("first"));
    EXPECT_EQ(store->photos()[0].filename, QStringLiteral("first"));  // the list is not reordered
}

TEST_F(StoreTest, SavingAPhotoWritesFileRecordMetadataAndAlbumCopy)
{
    albums->setWriteProblem({});
    startStore();
    // One millisecond is taken off so that a record dated in the same millisecond still counts as
    // no earlier.
    const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
    LogCapture log;
    ASSERT_TRUE(savePhotoAndAlbumCopy(gradientImage(64, 48)));

    // Local part: a file named by its own upper-case UUID, a different one from the record's id.
    const QStringList files = QDir(store->photosDirectory()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(files[0].endsWith(QStringLiteral(".jpg")));
    // The name matches its upper-cased form once the extension is set back to lower case, so the
    // UUID part is all upper case.
    EXPECT_EQ(files[0], files[0].toUpper().replace(QStringLiteral(".JPG"), QStringLiteral(".jpg")));
    const auto saved = decodePhotoList(readDocument(QStringLiteral("photos_metadata.json")));
    ASSERT_TRUE(saved.has_value());
    ASSERT_EQ(saved->size(), 1u);
    EXPECT_EQ((*saved)[0].filename, files[0]);
    // The file's UUID and the record's id are generated separately.
    EXPECT_NE((*saved)[0].idText() + QStringLiteral(".jpg"), files[0]);
    EXPECT_GE((*saved)[0].dateTime(), before);
    const auto fileDate = exifDateTakenOfFile(QDir(store->photosDirectory()).filePath(files[0]));
    ASSERT_TRUE(fileDate.has_value());
    // The EXIF date taken in the file matches the record's date to the millisecond.
    EXPECT_EQ(fileDate->toMSecsSinceEpoch(), (*saved)[0].dateTime().toMSecsSinceEpoch());

    // Album part: a new album of exactly the name, the copy dated by the photo's date.
    EXPECT_EQ(albums->albumsInOrderMade(), QStringList{QStringLiteral("Dayloom")});
    const QStringList copies = albums->albumPhotoPaths(QStringLiteral("Dayloom"));
    ASSERT_EQ(copies.size(), 1);
    // The album copy carries the record's date to the millisecond.
    EXPECT_EQ(albums->photoAt(copies[0])->date->toMSecsSinceEpoch(), (*saved)[0].dateTime().toMSecsSinceEpoch());
    // Encoded once: the album holds the very bytes of the local file.
    QFile local(QDir(store->photosDirectory()).filePath(files[0]));
    ASSERT_TRUE(local.open(QIODevice::ReadOnly));
    EXPECT_EQ(albums->photoAt(copies[0])->data, local.readAll());

    const QStringList lines = log.lines();
    // The log order is fixed: local save, album creation, album save, then the refresh that
    // follows.
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Saved high-quality image locally: ")));
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" bytes")));
    EXPECT_EQ(lines[1], QStringLiteral("Created new album and added photo: Dayloom"));
    EXPECT_EQ(lines[2], QStringLiteral("Successfully saved photo to Photos library album: Dayloom"));
    EXPECT_EQ(lines[3], QStringLiteral("Refreshing photos from album: Dayloom"));

    // The refresh then lists the album's copy.
    EXPECT_TRUE(store->isLoadingPhotoList());
    waitForPhotoList();
    ASSERT_EQ(store->photos().size(), 1u);
    // After the refresh the list holds the album copy's path instead of the local file name.
    EXPECT_EQ(store->photos()[0].filename, copies[0]);
}

TEST_F(StoreTest, ThePhotoGoesIntoTheExistingAlbumOfItsName)
{
    albums->setWriteProblem({});
    albums->addAlbum(QStringLiteral("Trips"));
    albums->addAlbum(QStringLiteral("Dayloom"));
    startStore();
    LogCapture log;
    ASSERT_TRUE(savePhotoAndAlbumCopy(gradientImage(16, 16)));
    EXPECT_EQ(albums->albumPhotoPaths(QStringLiteral("Dayloom")).size(), 1);
    EXPECT_TRUE(albums->albumPhotoPaths(QStringLiteral("Trips")).isEmpty());
    // Saving reused the existing album and created no new one, so the order in which albums were
    // made is unchanged.
    EXPECT_EQ(albums->albumsInOrderMade(), (QStringList{QStringLiteral("Trips"), QStringLiteral("Dayloom")}));
    EXPECT_TRUE(log.contains(QStringLiteral("Added photo to existing album: Dayloom")));
}

TEST_F(StoreTest, AlbumCopyFailuresLeaveTheLocalSaveInPlace)
{
    const struct {
        QString writeProblem;
        QString writeError;
        QString line;
    } cases[] = {
        {QStringLiteral("The Pictures folder cannot be written"), {}, QStringLiteral("Photos library authorization denied")},
        {{}, QStringLiteral("disk full"), QStringLiteral("Error saving to Photos library: disk full")},
    };
    for (const auto& c : cases) {
        TempHome caseHome;
        albums = std::make_shared<FakeAlbumFolders>();
        albums->setWriteProblem(c.writeProblem);
        startStore();
        // failNextWrite makes only the next album write fail, and it is armed after start so the
        // store's start is unaffected.
        if (!c.writeError.isEmpty())
            albums->failNextWrite(c.writeError);
        LogCapture log;
        EXPECT_TRUE(savePhotoAndAlbumCopy(gradientImage(16, 16)));
        EXPECT_TRUE(log.contains(c.line)) << log.lines().join(QLatin1Char('\n')).toStdString();
        // A failed album copy starts no refresh, so the list keeps only the local photo.
        EXPECT_TRUE(log.lines().filter(QStringLiteral("Refreshing")).isEmpty());
        EXPECT_EQ(store->photos().size(), 1u);
        EXPECT_EQ(QDir(store->photosDirectory()).entryList(QDir::Files).size(), 1);
        // Even the failed write left no album behind.
        EXPECT_TRUE(albums->albumNames().isEmpty());
    }
}

TEST_F(StoreTest, AFailedSaveStoresNothing)
{
    startStore();
    LogCapture log;
    // A null image yields no JPEG data, so the save fails with one log line.
    EXPECT_FALSE(savePhoto(QImage()));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Error: Failed to generate JPEG data from image")});

    // The storage folder replaced by a file: the write fails and leaves no file behind.
    QDir(store->photosDirectory()).removeRecursively();
    // A file now sits at the folder's path, so writing the image into it must fail.
    writeBytes(store->photosDirectory(), "in the way");
    log.clear();
    EXPECT_FALSE(savePhoto(gradientImage(16, 16)));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("Error saving image to disk: ")));
    EXPECT_TRUE(store->photos().empty());
    EXPECT_FALSE(QFileInfo::exists(store->metadataPath()));
    // Listing hidden files too shows that the failed write left no temporary file and no metadata
    // in documents.
    EXPECT_EQ(QDir(home.documents()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("DayloomPhotos")});
    // A failed local save never reaches the album.
    EXPECT_EQ(albums->photoAdditions(), 0);
}

TEST_F(StoreTest, DeletingALocalPhotoRemovesItsFileAndRecord)
{
    startStore();
    // The fixture's album folder is not writable here, so both saves are local only.
    ASSERT_TRUE(savePhotoAndAlbumCopy(gradientImage(16, 16)));
    ASSERT_TRUE(savePhotoAndAlbumCopy(gradientImage(16, 16)));
    const Photo gone = store->photos()[0];
    LogCapture log;
    EXPECT_EQ(deletePhoto(gone), QString());
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Successfully deleted local image file")});
    EXPECT_FALSE(QFileInfo::exists(QDir(store->photosDirectory()).filePath(gone.filename)));
    ASSERT_EQ(store->photos().size(), 1u);
    const auto saved = decodePhotoList(readDocument(QStringLiteral("photos_metadata.json")));
    ASSERT_TRUE(saved.has_value());
    // The metadata on disk is rewritten to match the remaining list.
    EXPECT_EQ(*saved, store->photos());
    // Deleting a local photo never touches the album.
    EXPECT_EQ(albums->writes(), 0);
}

TEST_F(StoreTest, DeletingAnAlbumPhotoTrashesItAndKeepsThePhotoWhenThatFails)
{
    albums->setWriteProblem({});
    albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("a.jpg"), at(1), gradientImage(4, 3), {}});
    const QString newestPath = albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("b.jpg"), at(2), gradientImage(4, 3), {}});
    startStore();
    LogCapture log;
    QSignalSpy reported(store.get(), &PhotoStore::problemReported);
    albums->failNextWrite(QStringLiteral("refused"));
    // The album listing puts the newest first, so index 0 is b.jpg.
    const Photo newest = store->photos()[0];
    // The failed trash returns the error text, keeps both photos, logs one line and reports one
    // problem with a user-facing prefix.
    EXPECT_EQ(deletePhoto(newest), QStringLiteral("refused"));
    EXPECT_EQ(store->photos().size(), 2u);
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Error deleting from Photos library: refused")});
    ASSERT_EQ(reported.count(), 1);
    EXPECT_EQ(reported[0][0].toString(), QStringLiteral("Could not delete the photo: refused"));

    // The second attempt succeeds and trashes exactly b.jpg, leaving a.jpg.
    EXPECT_EQ(deletePhoto(newest), QString());
    ASSERT_EQ(store->photos().size(), 1u);
    EXPECT_EQ(store->photos()[0].filename, QStringLiteral("Dayloom/a.jpg"));
    EXPECT_EQ(log.lines().value(1), QStringLiteral("Successfully deleted photo from Photos library"));
    EXPECT_EQ(albums->trashedPhotos(), QStringList{newestPath});
}

TEST_F(StoreTest, StoredNamesNeverReachOutsideTheStorageFolder)
{
    writeBytes(home.filePath(QStringLiteral("secret.jpg")), gradientJpeg(8, 8));
    // One record climbs out of the storage folder with .. and the other is an absolute path to a
    // real file outside it.
    writeDocument(QStringLiteral("photos_metadata.json"),
                  "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"date\":5,\"filename\":\"../../secret.jpg\"},"
                  "{\"id\":\"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\",\"date\":6,\"filename\":\"" +
                      home.filePath(QStringLiteral("secret.jpg")).toUtf8() + "\"}]");
    startStore();
    ASSERT_EQ(store->photos().size(), 2u);
    // The loop walks a copy because each deletion changes the store's list.
    for (const Photo& photo : PhotoList(store->photos())) {
        EXPECT_FALSE(store->localFilePath(photo).has_value());
        EXPECT_FALSE(store->photoExists(photo));
        const auto image = awaitResult<QImage>([&](QObject* r, std::function<void(QImage)> done) {
            store->loadFullImage(photo, r, done);
        });
        ASSERT_TRUE(image.has_value());
        EXPECT_TRUE(image->isNull());
        // Deleting such a record still reports success, while the outside file survives, as
        // checked below.
        EXPECT_EQ(deletePhoto(photo), QString());
    }
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("secret.jpg"))));
}

TEST_F(StoreTest, CreatingAnAlbumNeedsAWritablePicturesFolder)
{
    startStore();
    // The fixture's album folder starts unwritable, so creation reports false without writing
    // anything.
    const auto denied = awaitResult<bool>([&](QObject* r, std::function<void(bool)> done) {
        store->createAlbum(QStringLiteral("Trips"), r, done);
    });
    EXPECT_EQ(denied, std::optional<bool>(false));
    EXPECT_EQ(albums->writes(), 0);

    albums->setWriteProblem({});
    const auto created = awaitResult<bool>([&](QObject* r, std::function<void(bool)> done) {
        store->createAlbum(QStringLiteral("Trips"), r, done);
    });
    EXPECT_EQ(created, std::optional<bool>(true));
    EXPECT_EQ(albums->albumsInOrderMade(), QStringList{QStringLiteral("Trips")});
}

TEST_F(StoreTest, PublishedSettersAnnounceEveryAssignment)
{
    startStore();
    QSignalSpy album(store.get(), &PhotoStore::targetAlbumChanged);
    QSignalSpy photos(store.get(), &PhotoStore::photosChanged);
    // Each setter is called with its current value, and each still emits its change signal exactly
    // once.
    store->setTargetAlbum(store->targetAlbum());
    store->setPhotos(store->photos());
    EXPECT_EQ(album.count(), 1);
    EXPECT_EQ(photos.count(), 1);
}

TEST_F(StoreTest, CameraResolutionsAreWrittenOnlyWhileOneIsChosenAndLoadBack)
{
    startStore();
    const QByteArray automatic("{\"targetAlbum\":\"Dayloom\",\"overlayOpacity\":0.4,\"useNativeResolution\":false,"
                               "\"hidePhotosInGallery\":false,\"defaultCameraPosition\":\"front\"}");
    store->saveSettings();
    EXPECT_EQ(readDocument(QStringLiteral("app_settings.json")), automatic);

    store->setCameraResolution(QStringLiteral("/dev/video0"), QSize(1280, 720));
    store->setCameraResolution(QStringLiteral("dayloom-test-camera"), QSize(960, 540));
    store->saveSettings();
    EXPECT_EQ(readDocument(QStringLiteral("app_settings.json")),
              automatic.chopped(1)
                  + "," R"("cameraResolutions":{"/dev/video0":"1280x720","dayloom-test-camera":"960x540"}})");

    // Starting again reads the file back into the same map.
    startStore();
    EXPECT_EQ(store->cameraResolutions(),
              (QMap<QString, QSize>{{QStringLiteral("/dev/video0"), QSize(1280, 720)},
                                    {QStringLiteral("dayloom-test-camera"), QSize(960, 540)}}));

    // Automatic again for both: the member goes.
    store->setCameraResolution(QStringLiteral("/dev/video0"), QSize());
    // An invalid size and a 0x0 size both remove the entry; once the map is empty the member is
    // left out of the file.
    store->setCameraResolution(QStringLiteral("dayloom-test-camera"), QSize(0, 0));
    EXPECT_TRUE(store->cameraResolutions().isEmpty());
    store->saveSettings();
    EXPECT_EQ(readDocument(QStringLiteral("app_settings.json")), automatic);
}

TEST_F(StoreTest, UnreadableCameraResolutionsAreAutomaticAndSpoilNothingElse)
{
    const struct {
        const char* member;
        QMap<QString, QSize> expected;
    } cases[] = {
        {R"("cameraResolutions":{"a":"640x480","b":"big","c":42,"d":"0x480","e":"640 x 480","f":null,"g":"1920x1080x2"})",
         {{QStringLiteral("a"), QSize(640, 480)}}},
        {R"("cameraResolutions":"640x480")", {}},
        {R"("cameraResolutions":["640x480"])", {}},
        {R"("cameraResolutions":null)", {}},
    };
    for (const auto& c : cases) {
        TempHome caseHome;
        writeBytes(caseHome.documents() + QStringLiteral("/app_settings.json"),
                   QByteArray(R"({"targetAlbum":"Trips","overlayOpacity":0.5,)") + c.member + '}');
        LogCapture log;
        startStore();
        EXPECT_EQ(store->targetAlbum(), QStringLiteral("Trips")) << c.member;
        EXPECT_EQ(store->cameraResolutions(), c.expected) << c.member;
        // A bad camera member logs no loading error, and the rest of the file, such as
        // targetAlbum, still applies.
        EXPECT_TRUE(log.lines().filter(QStringLiteral("Error loading settings")).isEmpty()) << c.member;
    }
}
