#include "export/export_complete_sheet_model.h"
#include "platform/atomic_file.h"
#include "sheet_fixture.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace dayloom {
namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A finished video in Exports and the completion sheet's logic for it.
class CompleteSheet : public test::SheetTest {
protected:
    CompleteSheet()
    {
        test::writeBytes(videoPath, videoBytes);
        model.setExportedVideoPath(videoPath);
        model.setCompletedExport(ExportCompletion{QUuid::createUuid(), videoPath});
    }

    const QByteArray videoBytes = QByteArray(3 * 1024 * 1024 + 17, 'v');
    const QString videoPath = QDir(home.documents()).filePath(QStringLiteral("Exports/Dayloom_1.mp4"));
    int dismissed = 0;
    ExportCompleteSheetModel built{videoPath, QImage(), model, [this] { ++dismissed; }};
};

TEST_F(CompleteSheet, SavingToPhotosShowsItsProgressAndCanBeRepeated)
{
    albums->setWriteProblem({});
    EXPECT_EQ(built.saveToPhotosText(), QStringLiteral("Save to Photos"));
    EXPECT_EQ(built.saveToPhotosSymbol(), QStringLiteral("photo.on.rectangle.angled"));

    for (int round = 1; round <= 2; ++round) {
        QSignalSpy finished(&built, &ExportCompleteSheetModel::saveToPhotosFinished);
        built.saveToPhotos();
        EXPECT_TRUE(built.isSavingToPhotos());
        EXPECT_EQ(built.saveToPhotosText(), QStringLiteral("Saving…"));
        EXPECT_TRUE(built.saveToPhotosSymbol().isEmpty());
        EXPECT_FALSE(built.saveToPhotosEnabled());
        EXPECT_FALSE(built.doneEnabled());
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_FALSE(model.errorMessage());
        EXPECT_TRUE(built.didSaveToPhotos());
        EXPECT_EQ(built.saveToPhotosText(), QStringLiteral("Saved to Photos"));
        EXPECT_EQ(built.saveToPhotosSymbol(), QStringLiteral("checkmark.circle.fill"));
        EXPECT_TRUE(built.saveToPhotosEnabled());
        EXPECT_TRUE(built.doneEnabled());
        EXPECT_EQ(albums->writes(), round);
    }
}

TEST_F(CompleteSheet, AFailedPhotosSaveReportsAndDoesNotClaimSuccess)
{
    // Access refused.
    QSignalSpy finished(&built, &ExportCompleteSheetModel::saveToPhotosFinished);
    built.saveToPhotos();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Photo library access denied"));
    EXPECT_FALSE(built.didSaveToPhotos());
    EXPECT_EQ(built.saveToPhotosText(), QStringLiteral("Save to Photos"));

    // A new attempt clears the old message first; the library fails this time.
    albums->setWriteProblem({});
    albums->failNextWrite(QStringLiteral("disk full"));
    QSignalSpy errors(&model, &ExportViewModel::errorMessageChanged);
    built.saveToPhotos();
    EXPECT_FALSE(model.errorMessage());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Failed to save to Photos: disk full"));
    EXPECT_FALSE(built.didSaveToPhotos());
}

// The sheet says what its video lacks: as the export left it when the sheet was made, whatever
// happens to the export model afterwards.
TEST_F(CompleteSheet, SaysWhatTheVideoLacks)
{
    EXPECT_EQ(built.leftOutText(), QString());
    model.setLeftOutPhotos({{Photo{QUuid::createUuid(), 1, QStringLiteral("a.jpg")}, LeftOutReason::Unreadable}});
    const ExportCompleteSheetModel lacking(videoPath, QImage(), model, [] {});
    model.setLeftOutPhotos({});
    EXPECT_EQ(lacking.leftOutText(), QStringLiteral("1 photo could not be read and was left out of the video."));
}

TEST_F(CompleteSheet, SharingAMissingVideoReportsItInsteadOfOffering)
{
    EXPECT_TRUE(built.prepareShare());
    EXPECT_FALSE(model.errorMessage());
    ASSERT_TRUE(QFile::remove(videoPath));
    EXPECT_FALSE(built.prepareShare());
    EXPECT_EQ(model.errorMessage(), QStringLiteral("Exported video file is no longer available"));
}

TEST_F(CompleteSheet, SavingToAFileCopiesTheVideoAndClosesTheSheet)
{
    EXPECT_EQ(ExportCompleteSheetModel::proposedSavePath(),
              QDir(home.documents()).filePath(QStringLiteral("Dayloom_Montage.mp4")));

    const QString destination = home.filePath(QStringLiteral("Desktop/montage.mp4"));
    test::writeBytes(destination, "an older file that is replaced");
    QSignalSpy finished(&built, &ExportCompleteSheetModel::saveToFileFinished);
    built.saveVideoToFile(destination);
    EXPECT_TRUE(built.isSavingToFile());
    EXPECT_FALSE(built.saveToFileEnabled());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(readAll(destination), videoBytes);
    EXPECT_EQ(readAll(videoPath), videoBytes);  // the export stays in Exports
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
    ASSERT_TRUE(QFile::remove(videoPath));
    QSignalSpy finished(&built, &ExportCompleteSheetModel::saveToFileFinished);
    built.saveVideoToFile(destination);
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_TRUE(model.errorMessage());
    EXPECT_TRUE(model.errorMessage()->startsWith(QStringLiteral("Failed to save: "))) << model.errorMessage()->toStdString();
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
    built.saveVideoToFile(QString());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_FALSE(finished.wait(200));
    EXPECT_TRUE(model.completedExport());
    EXPECT_FALSE(model.errorMessage());
}

TEST_F(CompleteSheet, DoneCallsTheDismissActionUnlessAPhotosSaveRuns)
{
    built.done();
    EXPECT_EQ(dismissed, 1);
    albums->setWriteProblem({});
    QSignalSpy finished(&built, &ExportCompleteSheetModel::saveToPhotosFinished);
    built.saveToPhotos();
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
    test::writeBytes(source, QByteArray(5 * 1024 * 1024 + 3, 'x'));
    test::writeBytes(destination, "old");
    QString error;
    EXPECT_TRUE(copyFileAtomically(source, destination, &error)) << error.toStdString();
    EXPECT_EQ(readAll(destination), readAll(source));

    // A missing source leaves the destination as it was, with no temporary file beside it.
    test::writeBytes(destination, "old");
    EXPECT_FALSE(copyFileAtomically(home.filePath(QStringLiteral("missing.bin")), destination, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readAll(destination), QByteArray("old"));
    EXPECT_EQ(QDir(home.path()).entryList(QDir::Files), (QStringList{"a.bin", "b.bin"}));
}

}  // namespace
}  // namespace dayloom
