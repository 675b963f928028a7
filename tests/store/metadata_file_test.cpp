/*
 * Tests MetadataFile, which keeps the diary's photo records in photos_metadata.json. A commit
 * reads the file as it is now, takes out the given ids, adds the new records and writes, so
 * records another process wrote in between survive. A commit may be turned down by the additions'
 * check or undone by the callback run while locked, and then the file is left byte for byte as it
 * was. A file that cannot be opened stops the commit with an error, while one that opens but does
 * not parse is copied beside itself before it is replaced.
 */
#include "store/json_codecs.h"
#include "store/metadata_file.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace dayloom;
using dayloom::test::TempHomeTest;

namespace {

// Each record gets a fresh random id, so records with the same date still differ.
Photo record(const char* name, double date) { return Photo{QUuid::createUuid(), date, QString::fromUtf8(name)}; }

}  // namespace

class MetadataFileTest : public TempHomeTest {
protected:
    MetadataFileTest() { QDir().mkpath(home.documents()); }
    QString path() const { return QDir(home.documents()).filePath(QStringLiteral("photos_metadata.json")); }
    QByteArray bytesOnDisk() const
    {
        QFile file(path());
        // A missing file reads as empty bytes, so whether the file exists is checked apart.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    MetadataFile file{path()};
};

TEST_F(MetadataFileTest, ACommitMergesWithWhatAnotherProcessWroteMeanwhile)
{
    const Photo mine = record("mine.jpg", 1);
    const Photo theirs = record("theirs.jpg", 2);
    const Photo gone = record("gone.jpg", 3);
    ASSERT_TRUE(file.commit(MetadataFile::adding({gone}), {}).written);
    // Another process adds its photo after this one last read the file.
    test::writeBytes(path(), encodePhotoList({gone, theirs}));

    const MetadataFile::Commit done = file.commit(MetadataFile::adding({mine}), {gone.id});
    ASSERT_TRUE(done.written);
    // Built from the file on disk rather than this object's last read: gone is taken out, theirs
    // kept, and mine added after it.
    EXPECT_EQ(done.records, (PhotoList{theirs, mine}));
    EXPECT_EQ(decodePhotoList(bytesOnDisk()), std::optional<PhotoList>(PhotoList{theirs, mine}));
    EXPECT_EQ(file.read().records, done.records);
}

TEST_F(MetadataFileTest, AChangeTurnedDownOrUndoneLeavesTheFileAsItWas)
{
    const Photo kept = record("kept.jpg", 1);
    // The additions' check gets the current records and returns false to turn the change down,
    // which is then not wanted and gives no error; a non-empty text from whileLocked undoes a
    // wanted change and becomes its error.
    const struct {
        const char* name;
        bool fileBefore;
        MetadataFile::Additions additions;
        std::function<QString()> whileLocked;
        bool wanted;
        const char* error;
    } cases[] = {
        {"turned down", true, MetadataFile::adding({record("new.jpg", 2)}, [](const PhotoList&) { return false; }), {},
         false, ""},
        {"undone while locked", true, MetadataFile::adding({}), [] { return QStringLiteral("the file is busy"); }, true,
         "the file is busy"},
        {"undone, no file before", false, MetadataFile::adding({record("new.jpg", 2)}),
         [] { return QStringLiteral("the file is busy"); }, true, "the file is busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path());
        if (c.fileBefore) {
            ASSERT_TRUE(file.commit(MetadataFile::adding({kept}), {}).written);
        }
        const QByteArray before = bytesOnDisk();
        // Removing kept's id as well means any write would have changed the file.
        const MetadataFile::Commit done = file.commit(c.additions, {kept.id}, c.whileLocked);
        EXPECT_FALSE(done.written);
        EXPECT_EQ(done.wanted, c.wanted);
        EXPECT_EQ(done.error, QString::fromUtf8(c.error));
        EXPECT_EQ(bytesOnDisk(), before);
        EXPECT_EQ(QFile::exists(path()), c.fileBefore);
    }
}

// A file that is there but cannot be read (here a folder in its place; in life its rights, the
// disk, too many open files) is no empty diary: the commit is given up and the file left as it
// is, where a commit over it would have written a diary of the new record alone.
TEST_F(MetadataFileTest, AFileThatCannotBeReadIsLeftAsItIsAndNoCommitIsMadeOverIt)
{
    ASSERT_TRUE(QDir().mkpath(path()));
    test::LogCapture log;
    const MetadataFile::Commit commit = file.commit(MetadataFile::adding({record("new.jpg", 1)}), {});
    EXPECT_FALSE(commit.written);
    EXPECT_TRUE(commit.error.startsWith(QStringLiteral("the diary's file could not be read ("))) << commit.error.toStdString();
    EXPECT_TRUE(QFileInfo(path()).isDir());
    // The file was never read, so no unreadable copy is made either.
    EXPECT_TRUE(QDir(home.documents()).entryList({QStringLiteral("photos_metadata.json.unreadable-*")}, QDir::AllEntries).isEmpty());
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("Error saving photos metadata: "))) << log.lines()[0].toStdString();
}

TEST_F(MetadataFileTest, AnUnreadableFileIsKeptBesideItselfBeforeACommitReplacesIt)
{
    test::writeBytes(path(), "[{broken");
    // Reading unparseable content gives no records but keeps the raw bytes.
    EXPECT_TRUE(file.read().records.empty());
    EXPECT_EQ(file.read().bytes, QByteArray("[{broken"));
    ASSERT_TRUE(file.commit(MetadataFile::adding({record("new.jpg", 1)}), {}).written);
    const QStringList kept = QDir(home.documents()).entryList({QStringLiteral("photos_metadata.json.unreadable-*")});
    ASSERT_EQ(kept.size(), 1);
    QFile copy(QDir(home.documents()).filePath(kept[0]));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("[{broken"));
}
