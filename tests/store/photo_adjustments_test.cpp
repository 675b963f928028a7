/*
 * Tests the per-photo adjustments: two manual eye points, a face index and an excluded flag, kept
 * by id in photo_adjustments.json. The codec writes entries in the order of their ids' text,
 * leaves empty adjustments out and keeps every bit of a coordinate; reading drops a bad entry
 * alone with a message, and gives nothing only when the file as a whole cannot be read.
 * storableAdjustment strips parts the file cannot hold, logging each. PhotoAdjustmentsFile commits
 * and updates read, merge and write under a lock, so writers that interleave, in processes or
 * threads, lose no entry, and unreadable content is kept aside before a write replaces it.
 */
#include "store/photo_adjustments.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>

#include <gtest/gtest.h>

#include <limits>
#include <thread>

using namespace dayloom;
using dayloom::test::LogCapture;
using dayloom::test::TempHomeTest;

namespace {

const QUuid kFirst(QStringLiteral("{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
// kSecond's text sorts before kFirst's, so it is written first.
const QUuid kSecond(QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"));

// Sets both eyes; the file holds eyes only as a pair.
PhotoAdjustment manualEyes(const QUuid& id, QPointF left, QPointF right)
{
    PhotoAdjustment adjustment{id};
    adjustment.leftEye = left;
    adjustment.rightEye = right;
    return adjustment;
}

PhotoAdjustment excluded(const QUuid& id)
{
    PhotoAdjustment adjustment{id};
    adjustment.excluded = true;
    return adjustment;
}

// Builds the expected map, keyed by each adjustment's id.
PhotoAdjustments mapOf(std::initializer_list<PhotoAdjustment> adjustments)
{
    PhotoAdjustments map;
    for (const PhotoAdjustment& adjustment : adjustments)
        map.emplace(adjustment.id, adjustment);
    return map;
}

}  // namespace

TEST(PhotoAdjustmentsFormat, EncodesEachSetPartAndReadsItBackExactly)
{
    PhotoAdjustment everything = manualEyes(kFirst, QPointF(101.25, 80.5), QPointF(163.125, 79.75));
    everything.faceIndex = 2;
    everything.excluded = true;
    PhotoAdjustment face{kSecond};
    face.faceIndex = 0;
    // The third adjustment sets nothing, so it must not be written.
    const PhotoAdjustments adjustments = mapOf({everything, face, PhotoAdjustment{QUuid::createUuid()}});

    const QByteArray bytes = encodePhotoAdjustments(adjustments);
    // In the order of the ids' text; the empty adjustment is no entry.
    EXPECT_EQ(bytes, QByteArray("[{\"id\":\"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\",\"faceIndex\":0},"
                                "{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"leftEye\":[101.25,80.5],"
                                "\"rightEye\":[163.125,79.75],\"faceIndex\":2,\"excluded\":true}]"));
    // Reading back gives the two set entries and nothing for the empty one.
    EXPECT_EQ(decodePhotoAdjustments(bytes), std::optional<PhotoAdjustments>(mapOf({everything, face})));
    // Coordinates keep every bit.
    const PhotoAdjustments fine = mapOf({manualEyes(kFirst, QPointF(0.1 + 0.2, 1.0 / 3.0), QPointF(1e-7, 4031.999999))});
    EXPECT_EQ(decodePhotoAdjustments(encodePhotoAdjustments(fine)), std::optional<PhotoAdjustments>(fine));
    EXPECT_EQ(encodePhotoAdjustments({}), QByteArray("[]"));
}

TEST(PhotoAdjustmentsFormat, BadEntriesAreDroppedAloneAndSaySo)
{
    // The last case repeats the good entry's id in lower case: ids match whatever their case, and
    // the later entry is the one dropped; 99999999999 is beyond an int.
    const struct {
        const char* name;
        const char* entry;
    } bad[] = {
        {"not an object", "7"},
        {"no id", "{\"excluded\":true}"},
        {"id not a UUID", "{\"id\":\"nope\",\"excluded\":true}"},
        {"one eye", "{\"id\":\"11111111-1111-1111-1111-111111111111\",\"leftEye\":[1,2]}"},
        {"eye of three numbers", "{\"id\":\"11111111-1111-1111-1111-111111111111\",\"leftEye\":[1,2,3],\"rightEye\":[4,5]}"},
        {"eye not numbers", "{\"id\":\"11111111-1111-1111-1111-111111111111\",\"leftEye\":[\"1\",2],\"rightEye\":[4,5]}"},
        {"negative face", "{\"id\":\"11111111-1111-1111-1111-111111111111\",\"faceIndex\":-1}"},
        {"fractional face", "{\"id\":\"11111111-1111-1111-1111-111111111111\",\"faceIndex\":1.5}"},
        {"huge face", "{\"id\":\"11111111-1111-1111-1111-111111111111\",\"faceIndex\":99999999999}"},
        {"face as text", "{\"id\":\"11111111-1111-1111-1111-111111111111\",\"faceIndex\":\"1\"}"},
        {"excluded as text", "{\"id\":\"11111111-1111-1111-1111-111111111111\",\"excluded\":\"yes\"}"},
        {"second entry of an id", "{\"id\":\"6f9619ff-8b86-d011-b42d-00c04fc964ff\",\"faceIndex\":3}"},
    };
    // Each bad entry goes second after this good one, so every drop message must number it as
    // entry 2.
    const QByteArray good("{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"leftEye\":[10,20],\"rightEye\":[30,20],"
                          "\"future\":{\"member\":1},\"faceIndex\":null,\"excluded\":false}");
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        QStringList dropped;
        const auto decoded = decodePhotoAdjustments("[" + good + "," + c.entry + "]", &dropped);
        ASSERT_TRUE(decoded.has_value());
        // The good entry stays, unknown members and nulls ignored.
        EXPECT_EQ(*decoded, mapOf({manualEyes(kFirst, QPointF(10, 20), QPointF(30, 20))}));
        ASSERT_EQ(dropped.size(), 1);
        EXPECT_TRUE(dropped[0].startsWith(QStringLiteral("entry 2 left out: "))) << dropped[0].toStdString();
    }
    // A top-level object, a truncated array and empty input make the whole file unreadable rather
    // than dropping entries.
    EXPECT_FALSE(decodePhotoAdjustments("{\"id\":1}").has_value());
    EXPECT_FALSE(decodePhotoAdjustments("[{broken").has_value());
    EXPECT_FALSE(decodePhotoAdjustments("").has_value());
    // JSON has no infinity: a number beyond a double makes the file unreadable, kept aside whole.
    EXPECT_FALSE(decodePhotoAdjustments("[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"leftEye\":[1e999,2],"
                                        "\"rightEye\":[4,5]}]")
                     .has_value());
    // A whole number written with a point is still one.
    EXPECT_EQ(decodePhotoAdjustments("[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"faceIndex\":2.0}]")
                  ->at(kFirst)
                  .faceIndex,
              std::optional<int>(2));
}

TEST(PhotoAdjustmentsFormat, OnlyWhatTheFileCanHoldIsStored)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // lone has one eye and a negative face index: both go, the excluded flag stays, and each loss
    // is one log line.
    PhotoAdjustment lone{kFirst};
    lone.leftEye = QPointF(1, 2);
    lone.faceIndex = -1;
    lone.excluded = true;
    LogCapture log;
    EXPECT_EQ(storableAdjustment(lone), excluded(kFirst));
    EXPECT_EQ(log.size(), 2);
    // A NaN coordinate takes both eyes out, with a third log line; a good adjustment passes
    // unchanged and logs nothing.
    EXPECT_EQ(storableAdjustment(manualEyes(kFirst, QPointF(nan, 2), QPointF(3, 4))), PhotoAdjustment{kFirst});
    const PhotoAdjustment good = manualEyes(kFirst, QPointF(1, 2), QPointF(3, 4));
    EXPECT_EQ(storableAdjustment(good), good);
    EXPECT_EQ(log.size(), 3);
}

// Creates the documents folder up front; bytesOnDisk gives empty bytes for a missing file.
class PhotoAdjustmentsFileTest : public TempHomeTest {
protected:
    PhotoAdjustmentsFileTest() { QDir().mkpath(home.documents()); }
    QString path() const { return QDir(home.documents()).filePath(QStringLiteral("photo_adjustments.json")); }
    QByteArray bytesOnDisk() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    PhotoAdjustmentsFile file{path()};
};

TEST_F(PhotoAdjustmentsFileTest, CommitsRoundTripThroughTheFile)
{
    EXPECT_TRUE(file.read().adjustments.empty());
    const PhotoAdjustment eyes = manualEyes(kFirst, QPointF(12.5, 30), QPointF(40, 31.25));
    // A commit takes the adjustments to set and, second, the ids to remove; it returns whether it
    // wrote, the error, the merged map and the bytes written.
    const PhotoAdjustmentsFile::Commit written = file.commit({eyes, excluded(kSecond)});
    ASSERT_TRUE(written.written);
    EXPECT_EQ(written.error, QString());
    EXPECT_EQ(written.adjustments, mapOf({eyes, excluded(kSecond)}));
    EXPECT_EQ(written.bytes, bytesOnDisk());
    EXPECT_EQ(file.read().adjustments, written.adjustments);
    // A fresh object on the same path reads the same bytes, so nothing is held only in memory.
    EXPECT_EQ(PhotoAdjustmentsFile(path()).read().bytes, bytesOnDisk());

    // An empty adjustment removes its entry, and so does a removed id.
    ASSERT_TRUE(file.commit({PhotoAdjustment{kFirst}}).written);
    EXPECT_EQ(file.read().adjustments, mapOf({excluded(kSecond)}));
    // What the file cannot hold is left out of a change.
    PhotoAdjustment lone = excluded(kFirst);
    lone.rightEye = QPointF(4, 5);
    ASSERT_TRUE(file.commit({lone}).written);
    EXPECT_EQ(file.read().adjustments, mapOf({excluded(kFirst), excluded(kSecond)}));
    ASSERT_TRUE(file.commit({PhotoAdjustment{kFirst}}).written);
    // With every entry removed the file is written as an empty array, not deleted.
    ASSERT_TRUE(file.commit({}, {kSecond}).written);
    EXPECT_EQ(bytesOnDisk(), QByteArray("[]"));
}

TEST_F(PhotoAdjustmentsFileTest, ACommitThatChangesNothingWritesNothing)
{
    // Clearing an id with no entry and removing another absent one changes nothing, so no file is
    // even made.
    const PhotoAdjustmentsFile::Commit nothing = file.commit({PhotoAdjustment{kFirst}}, {kSecond});
    EXPECT_FALSE(nothing.written);
    EXPECT_EQ(nothing.error, QString());
    EXPECT_FALSE(QFile::exists(path()));

    ASSERT_TRUE(file.commit({excluded(kFirst)}).written);
    const QByteArray before = bytesOnDisk();
    // The same entry again writes nothing, yet still returns the current map.
    const PhotoAdjustmentsFile::Commit same = file.commit({excluded(kFirst)});
    EXPECT_FALSE(same.written);
    EXPECT_EQ(same.adjustments, mapOf({excluded(kFirst)}));
    EXPECT_EQ(bytesOnDisk(), before);
}

TEST_F(PhotoAdjustmentsFileTest, ACommitMergesWithWhatAnotherWriterWroteMeanwhile)
{
    // Two writers (two processes' file objects) interleave: each commits from what it last read.
    PhotoAdjustmentsFile mine(path());
    PhotoAdjustmentsFile theirs(path());
    // Mine reads after its own commit and before theirs writes.
    ASSERT_TRUE(mine.commit({excluded(kFirst)}).written);
    const PhotoAdjustmentsFile::Commit seen = mine.read();
    PhotoAdjustment face{kSecond};
    face.faceIndex = 1;
    ASSERT_TRUE(theirs.commit({face}).written);
    // Mine has not seen their entry; its change must keep it.
    const PhotoAdjustment eyes = manualEyes(kFirst, QPointF(1, 2), QPointF(3, 4));
    // A commit replaces the whole entry of its id: the excluded flag mine set earlier is gone,
    // while their face entry, unseen by mine, is kept.
    const PhotoAdjustmentsFile::Commit done = mine.commit({eyes});
    ASSERT_TRUE(done.written);
    EXPECT_EQ(done.adjustments, mapOf({eyes, face}));
    EXPECT_EQ(decodePhotoAdjustments(bytesOnDisk()), std::optional<PhotoAdjustments>(mapOf({eyes, face})));
    // A returned Commit is a snapshot; later commits do not change it.
    EXPECT_EQ(seen.adjustments, mapOf({excluded(kFirst)}));
    // Their removal of my entry keeps their own.
    ASSERT_TRUE(theirs.commit({}, {kFirst}).written);
    EXPECT_EQ(mine.read().adjustments, mapOf({face}));
}

TEST_F(PhotoAdjustmentsFileTest, AnUpdateChangesThePartsOfTheEntryTheFileHolds)
{
    PhotoAdjustmentsFile mine(path());
    PhotoAdjustmentsFile theirs(path());
    ASSERT_TRUE(theirs.commit({excluded(kFirst)}).written);
    // Mine never read the file: it sets the face of what the file holds under the lock.
    const PhotoAdjustmentsFile::Commit done = mine.update(kFirst, [](const PhotoAdjustment& now) {
        PhotoAdjustment changed = now;
        changed.faceIndex = 1;
        return changed;
    });
    ASSERT_TRUE(done.written);
    PhotoAdjustment both = excluded(kFirst);
    both.faceIndex = 1;
    EXPECT_EQ(theirs.read().adjustments, mapOf({both}));
    // A photo without an entry starts from an empty one of its own id; an empty result removes it.
    ASSERT_TRUE(mine.update(kSecond, [](const PhotoAdjustment& now) {
                        EXPECT_EQ(now, PhotoAdjustment{kSecond});
                        // The returned id is not used: the result is stored under kSecond.
                        return excluded(QUuid());
                    }).written);
    EXPECT_EQ(mine.read().adjustments, mapOf({both, excluded(kSecond)}));
    ASSERT_TRUE(mine.update(kFirst, [](const PhotoAdjustment&) { return PhotoAdjustment{}; }).written);
    EXPECT_EQ(mine.read().adjustments, mapOf({excluded(kSecond)}));
}

TEST_F(PhotoAdjustmentsFileTest, TwoWritersAtOnceLoseNoEntry)
{
    // Each commit is a read-merge-write under the lock: without it, one writer's rename would
    // replace a file holding the other's latest entry.
    constexpr int kEach = 40;
    // Two lists of 40 fresh ids, one per thread, so no two commits touch the same entry.
    std::vector<QUuid> ids[2];
    for (auto& list : ids) {
        for (int i = 0; i < kEach; ++i)
            list.push_back(QUuid::createUuid());
    }
    auto writer = [this](const std::vector<QUuid>& mine) {
        // Each thread has its own file object, as two processes would.
        const PhotoAdjustmentsFile own(path());
        for (const QUuid& id : mine)
            EXPECT_TRUE(own.commit({excluded(id)}).written);
    };
    std::thread first(writer, ids[0]);
    std::thread second(writer, ids[1]);
    first.join();
    second.join();
    const PhotoAdjustments all = file.read().adjustments;
    // 40 from each thread: a lost entry shows as fewer than 80.
    EXPECT_EQ(all.size(), size_t(2 * kEach));
    for (const auto& list : ids) {
        for (const QUuid& id : list)
            EXPECT_TRUE(all.contains(id));
    }
}

TEST_F(PhotoAdjustmentsFileTest, AnUnreadableFileIsKeptAsideNeverOverwritten)
{
    const QByteArray broken("[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"excluded\":tru");
    test::writeBytes(path(), broken);
    LogCapture log;
    // Reading leaves the broken file on disk untouched; only a commit sets it aside.
    EXPECT_TRUE(file.read().adjustments.empty());
    EXPECT_EQ(file.read().bytes, broken);
    EXPECT_EQ(bytesOnDisk(), broken);

    ASSERT_TRUE(file.commit({excluded(kSecond)}).written);
    const QStringList kept = QDir(home.documents()).entryList({QStringLiteral("photo_adjustments.json.unreadable-*")});
    ASSERT_EQ(kept.size(), 1);
    QFile copy(QDir(home.documents()).filePath(kept[0]));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), broken);
    // The log names the copy by its full path.
    EXPECT_TRUE(log.contains(QStringLiteral("Kept unreadable file as ") + copy.fileName()));
    // The broken entry is not recovered; the new file holds only the committed one.
    EXPECT_EQ(file.read().adjustments, mapOf({excluded(kSecond)}));
}

// A file that is there but cannot be read (a folder in its place) is no empty file: the commit is
// given up, and the file left as it is.
TEST_F(PhotoAdjustmentsFileTest, AFileThatCannotBeReadIsLeftAsItIsAndNoCommitIsMadeOverIt)
{
    // A folder where the file should be cannot be opened as a file, unlike the broken content
    // above, so nothing is copied aside either.
    ASSERT_TRUE(QDir().mkpath(path()));
    const PhotoAdjustmentsFile::Commit commit = file.commit({excluded(kSecond)});
    EXPECT_FALSE(commit.written);
    EXPECT_TRUE(commit.error.startsWith(QStringLiteral("the photo adjustments could not be read (")))
        << commit.error.toStdString();
    EXPECT_TRUE(QFileInfo(path()).isDir());
    EXPECT_TRUE(
        QDir(home.documents()).entryList({QStringLiteral("photo_adjustments.json.unreadable-*")}, QDir::AllEntries).isEmpty());
}

TEST_F(PhotoAdjustmentsFileTest, AFileWithBadEntriesIsReadableAndTheirDropIsLogged)
{
    test::writeBytes(path(), "[{\"id\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"excluded\":true},"
                             "{\"id\":\"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\",\"leftEye\":[1,2]}]");
    LogCapture log;
    EXPECT_EQ(file.read().adjustments, mapOf({excluded(kFirst)}));
    // Entries are numbered from 1, and the drop is logged under the file's own prefix.
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Photo adjustments: entry 2 left out: it has only one eye")});
    // Readable: a commit replaces it without keeping a copy.
    ASSERT_TRUE(file.commit({excluded(kSecond)}).written);
    EXPECT_TRUE(QDir(home.documents()).entryList({QStringLiteral("photo_adjustments.json.unreadable-*")}).isEmpty());
    // The good entry read from the file survives the commit next to the new one.
    EXPECT_EQ(file.read().adjustments, mapOf({excluded(kFirst), excluded(kSecond)}));
}
