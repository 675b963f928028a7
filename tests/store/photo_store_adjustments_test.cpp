/*
 * Checks how a `PhotoStore` keeps per-photo adjustments, such as exclusion, eye positions and face
 * index, in a JSON file beside the photo metadata. A change shows at once and is announced through
 * `adjustmentsChanged`. It is then written, and the caller learns through a callback whether the
 * file took it. If the file did not take it, the change is taken back and a problem is reported.
 * Changes that another process or a hand edit makes to the file are read again. A partial change
 * keeps what the file already holds, deleting a photo drops its entry, and an unreadable file is
 * set aside only when a change is written.
 */
#include "platform/atomic_file.h"
#include "store/json_codecs.h"
#include "store_fixture.h"

#include <QEventLoop>
#include <QTimer>

#include <cerrno>

using namespace dayloom;
using namespace dayloom::test;

namespace {

// Fixed UTC dates in June 2025, used only to date the photos saved in these tests.
QDateTime day(int n) { return QDateTime(QDate(2025, 6, n), QTime(8, 0), Qt::UTC); }

PhotoAdjustment excluded(const QUuid& id)
{
    PhotoAdjustment adjustment{id};
    adjustment.excluded = true;
    return adjustment;
}

PhotoAdjustment manualEyes(const QUuid& id)
{
    PhotoAdjustment adjustment{id};
    adjustment.leftEye = QPointF(5, 6);
    adjustment.rightEye = QPointF(11, 6);
    return adjustment;
}

}  // namespace

class StoreAdjustmentsTest : public StoreTest {
protected:
    // Sets the adjustment and waits for the answer: empty once the file holds it.
    QString setAdjustment(const PhotoAdjustment& adjustment, PhotoStore* target = nullptr)
    {
        // Waits up to 30 seconds for the callback. With no answer the result is the text "no
        // answer", which tests expecting an empty answer then report as a failure.
        return awaitResult<QString>([&](QObject* receiver, std::function<void(QString)> done) {
                   (target ? target : store.get())->setAdjustment(adjustment, receiver, done);
               },
               30000)
            .value_or(QStringLiteral("no answer"));
    }
    // The store's adjustments file as it is on disk.
    std::optional<PhotoAdjustments> adjustmentsFile() const
    {
        QFile file(store->adjustmentsPath());
        // A file that cannot be opened is decoded as empty bytes. Tests compare the optional
        // result against the store's own adjustments.
        return decodePhotoAdjustments(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
    }
    // Waits until `target` holds `count` adjustments, through the reloads others' changes cause.
    static bool waitForAdjustmentCount(PhotoStore& target, size_t count)
    {
        QSignalSpy changed(&target, &PhotoStore::adjustmentsChanged);
        // Loops because a single change signal may come before the count is reached, for example
        // from an intermediate reload. Each wait has its own 10-second limit.
        while (target.adjustments().size() != count) {
            if (!changed.wait(10000))
                return false;
        }
        return true;
    }
};

TEST_F(StoreAdjustmentsTest, AnAdjustmentShowsAtOnceAndIsWrittenBesideTheMetadata)
{
    startStore();
    EXPECT_EQ(store->adjustmentsPath(), home.documents() + QStringLiteral("/photo_adjustments.json"));
    ASSERT_TRUE(savePhoto(gradientImage(32, 24), day(1)));
    const QUuid id = store->photos().front().id;
    EXPECT_FALSE(store->adjustment(id).has_value());

    QSignalSpy changed(store.get(), &PhotoStore::adjustmentsChanged);
    std::optional<QString> answer;
    QEventLoop loop;
    store->setAdjustment(manualEyes(id), &loop, [&](const QString& error) {
        answer = error;
        loop.quit();
    });
    // Before the write: the screens see the change already.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(store->adjustment(id), std::optional<PhotoAdjustment>(manualEyes(id)));
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, QString());
    // The file's answer is the change itself: nothing more to announce.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(adjustmentsFile(), std::optional<PhotoAdjustments>(store->adjustments()));
    EXPECT_EQ(store->adjustments().size(), 1u);

    // An empty adjustment removes the entry.
    EXPECT_EQ(setAdjustment(PhotoAdjustment{id}), QString());
    EXPECT_FALSE(store->adjustment(id).has_value());
    EXPECT_EQ(readDocument(QStringLiteral("photo_adjustments.json")), QByteArray("[]"));
}

TEST_F(StoreAdjustmentsTest, AdjustmentsLoadWithThePhotoListInBothModes)
{
    const struct {
        const char* name;
        bool album;
    } cases[] = {{"metadata file", false}, {"album", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome caseHome;
        albums = std::make_shared<FakeAlbumFolders>();
        // A non-empty write problem makes the album folders unwritable, so the store keeps its own
        // metadata file. An empty one lets it use the album folder instead.
        albums->setWriteProblem(c.album ? QString() : QStringLiteral("The Pictures folder cannot be written"));
        if (c.album)
            albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("a.jpg"), day(1), gradientImage(4, 3), {}});
        else
            writeBytes(caseHome.documents() + QStringLiteral("/photos_metadata.json"),
                       "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"date\":756000000,\"filename\":\"A.jpg\"}]");
        {
            startStore();
            ASSERT_EQ(store->photos().size(), 1u);
            // Both modes store their adjustment in the same file, beside the photo metadata.
            EXPECT_EQ(setAdjustment(excluded(store->photos().front().id)), QString());
        }
        // The album photo's id is made of its path: a new store finds the same entry for it.
        const QUuid id = store->photos().front().id;
        startStore();
        ASSERT_EQ(store->photos().size(), 1u);
        EXPECT_EQ(store->photos().front().id, id);
        EXPECT_EQ(store->adjustment(id), std::optional<PhotoAdjustment>(excluded(id)));
    }
}

TEST_F(StoreAdjustmentsTest, AnotherProcessesChangesAreMergedAndReadAgain)
{
    startStore();
    // A second store on the same home and album folders stands in for another process.
    PhotoStore other(albums);
    const QUuid mine = QUuid::createUuid();
    const QUuid theirs = QUuid::createUuid();
    EXPECT_EQ(setAdjustment(excluded(mine)), QString());
    // The other store only sees this change by reading the file again, which is why the test waits
    // for its count instead of checking it at once.
    ASSERT_TRUE(waitForAdjustmentCount(other, 1));
    EXPECT_EQ(setAdjustment(manualEyes(theirs), &other), QString());
    ASSERT_TRUE(waitForAdjustmentCount(*store, 2));
    EXPECT_EQ(store->adjustment(theirs), std::optional<PhotoAdjustment>(manualEyes(theirs)));

    // A file written by hand (or by dayloom-cli) is read again as well; the photo list stands.
    QSignalSpy photos(store.get(), &PhotoStore::photosChanged);
    // Replaces the file with a single entry. The store's count drops from 2 to 1, and its photo
    // list is not reloaded.
    writeDocument(QStringLiteral("photo_adjustments.json"), encodePhotoAdjustments({{mine, manualEyes(mine)}}));
    ASSERT_TRUE(waitForAdjustmentCount(*store, 1));
    EXPECT_EQ(store->adjustment(mine), std::optional<PhotoAdjustment>(manualEyes(mine)));
    EXPECT_EQ(photos.count(), 0);
}

TEST_F(StoreAdjustmentsTest, AChangeOfSomePartsKeepsThePartsAnotherProcessJustChanged)
{
    startStore();
    const QUuid id = QUuid::createUuid();
    // Another process excludes the photo; this store has not read the file again yet.
    PhotoAdjustmentsFile(store->adjustmentsPath()).commit({excluded(id)});
    // Changes only the face index, leaving every other part of the adjustment as it is.
    const auto chooseFace = [](const PhotoAdjustment& now) {
        PhotoAdjustment changed = now;
        changed.faceIndex = 1;
        return changed;
    };
    QSignalSpy changed(store.get(), &PhotoStore::adjustmentsChanged);
    const QString answer = awaitResult<QString>([&](QObject* receiver, std::function<void(QString)> done) {
                               store->changeAdjustment(id, chooseFace, receiver, done);
                               // At once, made of what this store knows.
                               EXPECT_EQ(store->adjustment(id).value_or(PhotoAdjustment{}).faceIndex, std::optional<int>(1));
                           }).value_or(QStringLiteral("no answer"));
    EXPECT_EQ(answer, QString());
    PhotoAdjustment both = excluded(id);
    both.faceIndex = 1;
    // The file ends up with both the exclusion and the face index. The change is applied to what
    // the file holds, not only to this store's copy, and the store then takes that result.
    EXPECT_EQ(adjustmentsFile(), std::optional<PhotoAdjustments>(PhotoAdjustments{{id, both}}));
    EXPECT_EQ(store->adjustment(id), std::optional<PhotoAdjustment>(both));
    // At least two signals: one for the immediate change and one for the merged result.
    EXPECT_GE(changed.count(), 2);
}

TEST_F(StoreAdjustmentsTest, DeletingAPhotoDropsItsAdjustment)
{
    const struct {
        const char* name;
        bool album;
    } cases[] = {{"local photo", false}, {"album photo", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome caseHome;
        albums = std::make_shared<FakeAlbumFolders>();
        albums->setWriteProblem(c.album ? QString() : QStringLiteral("The Pictures folder cannot be written"));
        if (c.album) {
            albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("a.jpg"), day(1), gradientImage(4, 3), {}});
            albums->putPhoto(QStringLiteral("Dayloom"), {QStringLiteral("b.jpg"), day(2), gradientImage(4, 3), {}});
            startStore();
        } else {
            startStore();
            ASSERT_TRUE(savePhoto(gradientImage(16, 12), day(1)));
            ASSERT_TRUE(savePhoto(gradientImage(16, 12), day(2)));
        }
        ASSERT_EQ(store->photos().size(), 2u);
        const Photo gone = store->photos()[0];
        const Photo kept = store->photos()[1];
        EXPECT_EQ(setAdjustment(excluded(gone.id)), QString());
        EXPECT_EQ(setAdjustment(manualEyes(kept.id)), QString());
        QSignalSpy changed(store.get(), &PhotoStore::adjustmentsChanged);
        EXPECT_EQ(deletePhoto(gone), QString());
        // Deleting the photo emits one adjustment signal. The remaining entry in the file is the
        // only one left.
        EXPECT_EQ(changed.count(), 1);
        EXPECT_FALSE(store->adjustment(gone.id).has_value());
        EXPECT_EQ(adjustmentsFile(), std::optional<PhotoAdjustments>(PhotoAdjustments{{kept.id, manualEyes(kept.id)}}));
    }
}

TEST_F(StoreAdjustmentsTest, AnUnreadableFileIsLeftAloneUntilAChangeKeepsItAside)
{
    const QByteArray broken("[{\"id\":");
    writeDocument(QStringLiteral("photo_adjustments.json"), broken);
    startStore();
    EXPECT_TRUE(store->adjustments().empty());
    // Loading does not touch a file it cannot read. The store starts with no adjustments and
    // leaves the bytes as they were.
    EXPECT_EQ(readDocument(QStringLiteral("photo_adjustments.json")), broken);

    const QUuid id = QUuid::createUuid();
    EXPECT_EQ(setAdjustment(excluded(id)), QString());
    // Writing a change first keeps the unreadable bytes under a name ending in "unreadable-" and a
    // suffix. Only then is the new file written.
    const QStringList kept = QDir(home.documents()).entryList({QStringLiteral("photo_adjustments.json.unreadable-*")});
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readDocument(kept[0]), broken);
    EXPECT_EQ(adjustmentsFile(), std::optional<PhotoAdjustments>(PhotoAdjustments{{id, excluded(id)}}));
}

TEST_F(StoreAdjustmentsTest, AChangeTheFileDidNotTakeIsTakenBack)
{
    startStore();
    const QUuid id = QUuid::createUuid();
    QSignalSpy changed(store.get(), &PhotoStore::adjustmentsChanged);
    QSignalSpy reported(store.get(), &PhotoStore::problemReported);
    QString answer;
    {
        // Writes inside this scope fail with "no space left on device". The failure ends when the
        // scope closes.
        ScopedWriteFailure full(ENOSPC);
        answer = setAdjustment(excluded(id));
    }
    EXPECT_FALSE(answer.isEmpty());
    EXPECT_FALSE(store->adjustment(id).has_value());
    // Shown, then taken back.
    EXPECT_EQ(changed.count(), 2);
    ASSERT_EQ(reported.count(), 1);
    // The problem message is a fixed prefix followed by the same text the callback received.
    EXPECT_EQ(reported[0][0].toString(), QStringLiteral("Could not save the photo's adjustment: ") + answer);
    // The failed write leaves no adjustments file behind.
    EXPECT_FALSE(QFile::exists(store->adjustmentsPath()));
}
