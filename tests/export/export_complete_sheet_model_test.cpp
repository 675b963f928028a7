/*
 * Tests the logic of the sheet shown after an export finishes: saving a copy into a Dayloom folder
 * inside the Videos folder, saving to a chosen file, sharing, reporting left-out photos, and Done.
 * The file also tests the helpers savedVideoName, videosDirectory and copyFileAtomically.
 * CompleteSheet writes a fake video into Exports and registers it on the shared export model, and
 * built is the sheet model under test. Saves run asynchronously and report through
 * saveToVideosFinished or saveToFileFinished, so tests wait on a QSignalSpy before checking files,
 * button text and model.errorMessage. VideosSave adds a user-dirs.dirs file and clears
 * XDG_VIDEOS_DIR so that the Videos folder is found in a known way.
 */
#include "export/export_complete_sheet_model.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "sheet_fixture.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cerrno>

namespace dayloom {
namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, so comparing it with expected bytes
    // fails rather than throwing.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A finished video in Exports and the completion sheet's logic for it.
class CompleteSheet : public test::SheetTest {
protected:
    CompleteSheet()
    {
        // The video exists on disk before the export model is told about it as the exported path
        // and the completed export.
        test::writeBytes(videoPath, videoBytes);
        model.setExportedVideoPath(videoPath);
        model.setCompletedExport(ExportCompletion{QUuid::createUuid(), videoPath});
    }

    // The fake video is 3 × 1024 × 1024 + 17 = 3,145,745 bytes of 'v'.
    const QByteArray videoBytes = QByteArray(3 * 1024 * 1024 + 17, 'v');
    const QString videoPath = QDir(home.documents()).filePath(QStringLiteral("Exports/Dayloom_1.mp4"));
    int dismissed = 0;
    // Members are initialised before the constructor body runs, so built is created from videoPath
    // before the file is written. The dismiss action only counts its calls in dismissed.
    ExportCompleteSheetModel built{videoPath, QImage(), model, [this] { ++dismissed; }};
};

// Sets an environment variable while it lives (unsets it for an empty value) and restores it.
class ScopedEnvironment {
public:
    // The variable's earlier presence and value are read before any change, so the destructor can
    // restore exactly that state. An empty value unsets the variable rather than setting it to
    // empty.
    ScopedEnvironment(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), saved_(qgetenv(name))
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnvironment()
    {
        if (had_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }

private:
    const char* name_;
    bool had_;
    QByteArray saved_;
};

QStringList filesIn(const QString& folder)
{
    // Hidden and system files are listed as well, so a leftover staging file would show up. The
    // list is sorted by name.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// The Videos folder as the person's user-dirs.dirs names it ("Films" here, to be sure it is read).
class VideosSave : public CompleteSheet {
protected:
    VideosSave()
    {
        // The videos entry points at Films rather than a default name, so the test proves the file
        // was read.
        test::writeBytes(home.filePath(QStringLiteral(".config/user-dirs.dirs")),
                         "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_PICTURES_DIR=\"$HOME/Pictures\"\n"
                         "XDG_VIDEOS_DIR=\"$HOME/Films\"\n");
    }

    // Unset for the fixture's whole lifetime, so that only user-dirs.dirs decides.
    const ScopedEnvironment noSessionVideos{"XDG_VIDEOS_DIR", {}};  // user-dirs.dirs decides
    const QString folder = home.filePath(QStringLiteral("Films/Dayloom"));
    const QString firstName = savedVideoName(QDate::currentDate(), 1);

    // Presses the button and waits for the answer.
    void save()
    {
        // The spy is made before the call so that a finish signal cannot be missed. A failed wait
        // ends this helper, and gtest records the failure.
        QSignalSpy finished(&built, &ExportCompleteSheetModel::saveToVideosFinished);
        built.saveToVideos();
        ASSERT_TRUE(finished.wait(10000));
    }
};

TEST(SavedVideoName, TheDateThenANumberForEachFurtherCopy)
{
    // Copy 1 gets the bare name, and later copies append " (n)" before the extension.
    EXPECT_EQ(savedVideoName(QDate(2026, 12, 16), 1), QStringLiteral("Dayloom Time-lapse 2026-12-16.mp4"));
    EXPECT_EQ(savedVideoName(QDate(2026, 12, 16), 2), QStringLiteral("Dayloom Time-lapse 2026-12-16 (2).mp4"));
    EXPECT_EQ(savedVideoName(QDate(2027, 1, 2), 13), QStringLiteral("Dayloom Time-lapse 2027-01-02 (13).mp4"));
}

TEST_F(VideosSave, SavesIntoADayloomFolderOfTheVideosFolderAndShowsItsProgress)
{
    // With XDG_VIDEOS_DIR unset, the folder comes from user-dirs.dirs.
    EXPECT_EQ(videosDirectory(), home.filePath(QStringLiteral("Films")));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(built.saveToVideosText(), QStringLiteral("Save to Videos"));
    EXPECT_EQ(built.saveToVideosSymbol(), QStringLiteral("film"));
    EXPECT_TRUE(built.saveToVideosHelp().contains(folder)) << built.saveToVideosHelp().toStdString();

    QSignalSpy finished(&built, &ExportCompleteSheetModel::saveToVideosFinished);
    built.saveToVideos();
    // Before the finish signal, the sheet is in its saving state: text "Saving…", no symbol, and
    // both Save and Done disabled.
    EXPECT_TRUE(built.isSavingToVideos());
    EXPECT_EQ(built.saveToVideosText(), QStringLiteral("Saving…"));
    EXPECT_TRUE(built.saveToVideosSymbol().isEmpty());
    EXPECT_FALSE(built.saveToVideosEnabled());
    EXPECT_FALSE(built.doneEnabled());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(model.errorMessage());
    EXPECT_TRUE(built.didSaveToVideos());
    EXPECT_EQ(built.saveToVideosText(), QStringLiteral("Saved to Videos"));
    EXPECT_EQ(built.saveToVideosSymbol(), QStringLiteral("checkmark.circle.fill"));
    EXPECT_TRUE(built.saveToVideosEnabled());
    EXPECT_TRUE(built.doneEnabled());

    const QString saved = QDir(folder).filePath(firstName);
    EXPECT_EQ(built.savedVideoPath(), saved);
    EXPECT_EQ(readAll(saved), videoBytes);
    EXPECT_TRUE(built.saveToVideosHelp().contains(saved));
    EXPECT_EQ(readAll(videoPath), videoBytes);  // the export stays in Exports
    // Only the finished copy is in the folder, with no staging file beside it.
    EXPECT_EQ(filesIn(folder), QStringList{firstName});  // no staging file left beside it

    // A copy that a crashed Dayloom left half-written under a hidden name is cleared by the next save.
    const QString abandoned = QDir(folder).filePath(QStringLiteral(".dayloom-new-999999999-x.copy"));
    test::writeBytes(abandoned, "half a video");
    save();
    EXPECT_FALSE(QFileInfo::exists(abandoned));
    // Sorted by name: ' ' sorts before '.', so the "(2)" name comes before the first copy's name.
    EXPECT_EQ(filesIn(folder), (QStringList{savedVideoName(QDate::currentDate(), 2), firstName}));  // by name
    // Nothing lands in Pictures, where photos live, nor in the album folders.
    EXPECT_TRUE(filesIn(home.pictures()).isEmpty());
    // albums comes from SheetTest, and saving a video must write nothing through it.
    EXPECT_EQ(albums->writes(), 0);
    EXPECT_TRUE(model.completedExport());  // the sheet stays for Share or Done
}

TEST_F(VideosSave, NeverReplacesAVideoThatIsThere)
{
    // A video of the same day is there already, and a second save comes after the first.
    test::writeBytes(QDir(folder).filePath(firstName), "the person's own video");
    save();
    EXPECT_FALSE(model.errorMessage());
    const QString second = QDir(folder).filePath(savedVideoName(QDate::currentDate(), 2));
    EXPECT_EQ(built.savedVideoPath(), second);
    EXPECT_EQ(readAll(QDir(folder).filePath(firstName)), QByteArray("the person's own video"));
    EXPECT_EQ(readAll(second), videoBytes);

    save();  // pressed again after the success: one more copy, still nothing replaced
    const QString third = QDir(folder).filePath(savedVideoName(QDate::currentDate(), 3));
    EXPECT_EQ(built.savedVideoPath(), third);
    EXPECT_EQ(readAll(third), videoBytes);
    EXPECT_EQ(readAll(second), videoBytes);
    EXPECT_EQ(readAll(QDir(folder).filePath(firstName)), QByteArray("the person's own video"));
    // Exactly three files: the person's own and two copies.
    EXPECT_EQ(filesIn(folder).size(), 3) << filesIn(folder).join(QLatin1Char(',')).toStdString();
}

TEST_F(VideosSave, TheSessionsVideosFolderComesFirst)
{
    const QString elsewhere = home.filePath(QStringLiteral("Media/My Videos"));
    // An absolute XDG_VIDEOS_DIR in the environment beats user-dirs.dirs, and Dayloom is appended
    // to it.
    const ScopedEnvironment session("XDG_VIDEOS_DIR", elsewhere.toUtf8());
    EXPECT_EQ(videosDirectory(), elsewhere);
    EXPECT_EQ(dayloomVideosDirectory(), elsewhere + QStringLiteral("/Dayloom"));
    save();
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(readAll(QDir(elsewhere + QStringLiteral("/Dayloom")).filePath(firstName)), videoBytes);
    EXPECT_FALSE(QFileInfo::exists(folder));

    // A relative value is no folder: user-dirs.dirs decides again.
    const ScopedEnvironment relative("XDG_VIDEOS_DIR", "Videos");
    EXPECT_EQ(videosDirectory(), home.filePath(QStringLiteral("Films")));
}

TEST_F(VideosSave, AFailedSaveSaysWhyAndDoesNotClaimSuccess)
{
    // A file where the Dayloom folder should be: the folder cannot be made.
    test::writeBytes(folder, "not a folder");
    save();
    ASSERT_TRUE(model.errorMessage());
    EXPECT_TRUE(model.errorMessage()->startsWith(QStringLiteral("Failed to save to Videos: the folder “")))
        << model.errorMessage()->toStdString();
    EXPECT_EQ(*model.errorMessage(), QStringLiteral("Failed to save to Videos: the folder “%1” could not be created (%2)")
                                         .arg(folder, fileErrorText(ENOTDIR)));
    EXPECT_FALSE(built.didSaveToVideos());
    EXPECT_EQ(built.saveToVideosText(), QStringLiteral("Save to Videos"));
    EXPECT_TRUE(built.saveToVideosEnabled());
    // The file that blocked the folder is left as it was.
    EXPECT_EQ(readAll(folder), QByteArray("not a folder"));

    // A new attempt clears the old message first; a full disk fails this one.
    ASSERT_TRUE(QFile::remove(folder));
    {
        // While this lives, writes fail with ENOSPC. The scope closes only after the finish
        // signal, so the whole save runs under it.
        const ScopedWriteFailure full(ENOSPC, 1024);
        QSignalSpy finished(&built, &ExportCompleteSheetModel::saveToVideosFinished);
        built.saveToVideos();
        // saveToVideos clears the earlier error synchronously, before any result arrives.
        EXPECT_FALSE(model.errorMessage());
        ASSERT_TRUE(finished.wait(10000));
    }
    ASSERT_TRUE(model.errorMessage());
    EXPECT_EQ(*model.errorMessage(), QStringLiteral("Failed to save to Videos: ") + fileErrorText(ENOSPC));
    EXPECT_FALSE(built.didSaveToVideos());
    // The failed write leaves no partial copy or staging file in the folder.
    EXPECT_TRUE(filesIn(folder).isEmpty()) << filesIn(folder).join(QLatin1Char(',')).toStdString();

    // The export has gone from Exports.
    model.setErrorMessage(std::nullopt);
    ASSERT_TRUE(QFile::remove(videoPath));
    save();
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Exported video file is no longer available"));
    EXPECT_FALSE(built.didSaveToVideos());
}

// The sheet says what its video lacks: as the export left it when the sheet was made, whatever
// happens to the export model afterwards.
TEST_F(CompleteSheet, SaysWhatTheVideoLacks)
{
    // With nothing left out, the text is empty.
    EXPECT_EQ(built.leftOutText(), QString());
    model.setLeftOutPhotos({{Photo{QUuid::createUuid(), 1, QStringLiteral("a.jpg")}, LeftOutReason::Unreadable}});
    // The sheet is made while one photo is marked unreadable. Clearing the list afterwards must
    // not change its text, so the text is fixed when the sheet is made.
    const ExportCompleteSheetModel lacking(videoPath, QImage(), model, [] {});
    model.setLeftOutPhotos({});
    EXPECT_EQ(lacking.leftOutText(), QStringLiteral("1 photo could not be read and was left out of the video."));
}

TEST_F(CompleteSheet, SharingAMissingVideoReportsItInsteadOfOffering)
{
    // prepareShare returns false and sets the model's error once the exported file has gone.
    EXPECT_TRUE(built.prepareShare());
    EXPECT_FALSE(model.errorMessage());
    ASSERT_TRUE(QFile::remove(videoPath));
    EXPECT_FALSE(built.prepareShare());
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Exported video file is no longer available"));
}

TEST_F(CompleteSheet, SavingToAFileCopiesTheVideoAndClosesTheSheet)
{
    // proposedSavePath is static and points into Documents.
    EXPECT_EQ(ExportCompleteSheetModel::proposedSavePath(),
              QDir(home.documents()).filePath(QStringLiteral("Dayloom_Montage.mp4")));

    const QString destination = home.filePath(QStringLiteral("Desktop/montage.mp4"));
    // An existing file at the destination must be replaced by the full copy.
    test::writeBytes(destination, "an older file that is replaced");
    QSignalSpy finished(&built, &ExportCompleteSheetModel::saveToFileFinished);
    built.saveVideoToFile(destination);
    EXPECT_TRUE(built.isSavingToFile());
    EXPECT_FALSE(built.saveToFileEnabled());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(readAll(destination), videoBytes);
    EXPECT_EQ(readAll(videoPath), videoBytes);  // the export stays in Exports
    // A successful file save clears completedExport but keeps exportedVideoPath, and it does not
    // call the dismiss action.
    EXPECT_FALSE(model.completedExport());      // which closes the sheet
    EXPECT_EQ(model.exportedVideoPath(), videoPath);
    EXPECT_FALSE(model.errorMessage());
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("Desktop"))).entryList(QDir::Files), QStringList{"montage.mp4"});
    EXPECT_EQ(dismissed, 0);
}

TEST_F(CompleteSheet, AFailedCopyKeepsTheFileThatWasThere)
{
    const QString destination = home.filePath(QStringLiteral("Desktop/montage.mp4"));
    test::writeBytes(destination, "keep me");
    // Removing the source makes the copy fail, so the existing destination must keep its bytes.
    ASSERT_TRUE(QFile::remove(videoPath));
    QSignalSpy finished(&built, &ExportCompleteSheetModel::saveToFileFinished);
    built.saveVideoToFile(destination);
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_TRUE(model.errorMessage());
    EXPECT_TRUE(model.errorMessage()->startsWith(QStringLiteral("Failed to save: "))) << model.errorMessage()->toStdString();
    // The message must be longer than its prefix, so a reason follows "Failed to save: ".
    EXPECT_GT(model.errorMessage()->size(), QStringLiteral("Failed to save: ").size());
    EXPECT_EQ(readAll(destination), QByteArray("keep me"));
    EXPECT_TRUE(model.completedExport());  // the sheet stays open
    EXPECT_EQ(QDir(home.filePath(QStringLiteral("Desktop"))).entryList(QDir::Files), QStringList{"montage.mp4"});

    // A folder that does not exist.
    test::writeBytes(videoPath, videoBytes);
    model.setErrorMessage(std::nullopt);
    built.saveVideoToFile(home.filePath(QStringLiteral("no/such/folder/montage.mp4")));
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_TRUE(model.errorMessage());
    EXPECT_TRUE(model.errorMessage()->startsWith(QStringLiteral("Failed to save: ")));
}

TEST_F(CompleteSheet, CancellingTheSaveDialogChangesNothing)
{
    QSignalSpy finished(&built, &ExportCompleteSheetModel::saveToFileFinished);
    QSignalSpy changed(&built, &ExportCompleteSheetModel::changed);
    // An empty path stands for a cancelled dialog: no change signal, and no finish signal within
    // 200 ms.
    built.saveVideoToFile(QString());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(finished.wait(200));
    EXPECT_TRUE(model.completedExport());
    EXPECT_FALSE(model.errorMessage());
}

TEST_F(VideosSave, DoneCallsTheDismissActionUnlessAVideosSaveRuns)
{
    // Done dismisses at once when idle, is ignored while a Videos save runs, and works again once
    // that save has finished.
    built.done();
    EXPECT_EQ(dismissed, 1);
    QSignalSpy finished(&built, &ExportCompleteSheetModel::saveToVideosFinished);
    built.saveToVideos();
    built.done();
    EXPECT_EQ(dismissed, 1);
    ASSERT_TRUE(finished.wait(10000));
    built.done();
    EXPECT_EQ(dismissed, 2);
}

TEST(CopyFileAtomically, ReplacesOnlyWithAWholeCopy)
{
    test::TempHome home;
    const QString source = home.filePath(QStringLiteral("a.bin"));
    const QString destination = home.filePath(QStringLiteral("b.bin"));
    // The source is 5 × 1024 × 1024 + 3 bytes, and it must fully replace a short existing
    // destination.
    test::writeBytes(source, QByteArray(5 * 1024 * 1024 + 3, 'x'));
    test::writeBytes(destination, "old");
    QString error;
    EXPECT_TRUE(copyFileAtomically(source, destination, &error)) << error.toStdString();
    EXPECT_EQ(readAll(destination), readAll(source));

    // A missing source leaves the destination as it was, with no temporary file beside it.
    test::writeBytes(destination, "old");
    // A missing source makes the copy return false with a non-empty error. The destination is left
    // unchanged, and the folder holds only a.bin and b.bin, so no temporary file remains.
    EXPECT_FALSE(copyFileAtomically(home.filePath(QStringLiteral("missing.bin")), destination, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(destination), QByteArray("old"));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), (QStringList{"a.bin", "b.bin"}));
}

}  // namespace
}  // namespace dayloom
