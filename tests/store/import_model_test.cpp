/*
 * Tests ImportModel as it brings files into a FolderDiary kept under a temporary home. The fixture
 * gives the diary to the model and keeps a raw pointer to check the diary's photos afterwards,
 * writes each input file under import/, and waits for the finished signal, since start returns
 * while the import still runs. The tests check the numbered steps, the summary and its detail
 * lines, a stop asked for midway, and a model destroyed before its import ends.
 */
#include "folder_diary.h"
#include "platform/image_io.h"
#include "store/import_model.h"
#include "support/temp_home.h"

#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace dayloom;
using namespace dayloom::test;

class ImportModelTest : public TempHomeTest {
protected:
    ImportModelTest()
    {
        auto folder = std::make_unique<FolderDiary>(home.documents() + QStringLiteral("/DayloomPhotos"));
        // The pointer is taken before the unique_ptr moves into the model, which holds the diary
        // from then on; use it only while that model lives.
        diary = folder.get();
        model = std::make_unique<ImportModel>(std::move(folder));
    }
    QString put(const QString& name, const QByteArray& bytes)
    {
        const QString path = home.filePath(QStringLiteral("import/") + name);
        writeBytes(path, bytes);
        return path;
    }
    // Runs the event loop until the model says the import has ended.
    void waitForEnd()
    {
        // The spy is made after start has returned, so this works only because finished comes
        // later from the event loop; the wait gives up after 60 seconds.
        QSignalSpy finished(model.get(), &ImportModel::finished);
        ASSERT_TRUE(finished.wait(60000));
    }
    // For example day(3) is 2025-05-03 09:00 at a fixed offset of 7200 seconds, that is UTC+2.
    static QDateTime day(int d) { return QDateTime(QDate(2025, 5, d), QTime(9, 0), QTimeZone(7200)); }

    FolderDiary* diary = nullptr;
    std::unique_ptr<ImportModel> model;
};

TEST_F(ImportModelTest, PublishesEachStepAndSumsUpWhatHappenedToEachFile)
{
    diary->add(encodeJpeg(noise(1), day(1)), day(1));
    const QStringList paths{put(QStringLiteral("IMG_20250502_093000.png"), pngOf(noise(2))),
                            put(QStringLiteral("same day.jpg"), encodeJpeg(noise(3), day(1))),
                            put(QStringLiteral("notes.jpg"), "not a photo"),
                            put(QStringLiteral("later.jpg"), encodeJpeg(noise(4), day(3)))};
    QStringList steps;
    QObject::connect(model.get(), &ImportModel::progressChanged, model.get(), [&] {
        // Only the numbered steps are kept: empty text and the Reading phase are left out, and
        // notes.jpg, turned away while reading, is not counted in the "of 3".
        if (!model->progressText().isEmpty() && !model->progressText().startsWith(QStringLiteral("Reading")))
            steps << model->progressText() + QLatin1Char(' ') + model->currentFileName();
    });
    QSignalSpy importing(model.get(), &ImportModel::isImportingChanged);
    EXPECT_TRUE(model->canStart());
    EXPECT_TRUE(model->summaryText().isEmpty());
    model->start(paths);
    EXPECT_TRUE(model->isImporting());
    EXPECT_FALSE(model->canStart());
    EXPECT_TRUE(model->canStop());
    waitForEnd();

    EXPECT_FALSE(model->isImporting());
    EXPECT_TRUE(model->canStart());
    // Two changes: on when start is called, off when the import ends.
    EXPECT_EQ(importing.count(), 2);
    // Steps follow the photos' dates, 1, 2 and 3 May, not the order of the paths, and the photo
    // already in the diary still takes a step.
    EXPECT_EQ(steps, (QStringList{QStringLiteral("1 of 3 same day.jpg"), QStringLiteral("2 of 3 IMG_20250502_093000.png"),
                                  QStringLiteral("3 of 3 later.jpg")}));
    EXPECT_EQ(model->fractionCompleted(), 1.0);
    EXPECT_TRUE(model->currentFileName().isEmpty());
    EXPECT_EQ(model->summaryText(), QStringLiteral("Imported 2 photos, 1 already in the diary, 1 refused"));
    EXPECT_EQ(model->refusedLines(), QStringList{QStringLiteral("notes.jpg: not a readable JPEG, PNG or HEIC image")});
    EXPECT_EQ(model->importedLines(),
              (QStringList{QStringLiteral("IMG_20250502_093000.png: 2025-05-02 09:30:00 (from the file name)"),
                           QStringLiteral("later.jpg: 2025-05-03 09:00:00 (from the photo's EXIF date)")}));
    EXPECT_EQ(model->alreadyInDiaryLines(),
              QStringList{QStringLiteral("same day.jpg: a photo of the same date and time is in the diary")});
    const std::vector<ImportModel::DetailGroup> groups = model->detailGroups();
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].heading, QStringLiteral("Refused"));
    EXPECT_EQ(groups[0].lines, model->refusedLines());
    EXPECT_EQ(groups[1].heading, QStringLiteral("Already in the Diary"));
    EXPECT_EQ(groups[2].heading, QStringLiteral("Imported"));
    EXPECT_EQ(groups[2].lines, model->importedLines());
    // The seeded photo plus the two imported ones; the same-day copy was not added.
    EXPECT_EQ(diary->photos().size(), 3u);

    // One photo alone is said in the singular.
    model->start({put(QStringLiteral("one more.jpg"), encodeJpeg(noise(5), day(4)))});
    waitForEnd();
    EXPECT_EQ(model->summaryText(), QStringLiteral("Imported 1 photo"));
}

TEST_F(ImportModelTest, StopEndsTheImportAfterThePhotoInHand)
{
    QStringList paths;
    for (int d = 1; d <= 4; ++d)
        paths << put(QStringLiteral("p%1.jpg").arg(d), encodeJpeg(noise(10 + quint32(d)), day(d)));
    QSignalSpy stopping(model.get(), &ImportModel::isStoppingChanged);
    // Stop is asked for from inside the first numbered step; that photo is still imported and the
    // other three are not.
    QObject::connect(model.get(), &ImportModel::progressChanged, model.get(), [&] {
        if (model->progressText() == QStringLiteral("1 of 4"))
            model->stop();
    });
    model->start(paths);
    waitForEnd();
    EXPECT_EQ(model->summaryText(), QStringLiteral("Stopped. Imported 1 photo"));
    ASSERT_TRUE(model->summary().has_value());
    EXPECT_TRUE(model->summary()->stopped);
    EXPECT_FALSE(model->isStopping());
    EXPECT_EQ(stopping.count(), 2);  // on, then off when it ended
    EXPECT_EQ(diary->photos().size(), 1u);
    // Stopping when nothing runs does nothing.
    model->stop();
    EXPECT_FALSE(model->isStopping());
}

TEST_F(ImportModelTest, AModelDestroyedWhileImportingLeavesNothingRunning)
{
    QStringList paths;
    for (int d = 1; d <= 6; ++d)
        paths << put(QStringLiteral("p%1.jpg").arg(d), encodeJpeg(noise(20 + quint32(d)), day(d)));
    model->start(paths);
    // The model goes while its import runs; the first import may have added some photos before it
    // ended.
    model.reset();
    // A new import on the same files runs to its end: nothing of the first one calls back.
    model = std::make_unique<ImportModel>(std::make_unique<FolderDiary>(home.documents() + QStringLiteral("/DayloomPhotos")));
    model->start(paths);
    waitForEnd();
    ASSERT_TRUE(model->summary().has_value());
    // Imported plus already-in-diary must cover all six, whatever the first import managed to add.
    EXPECT_EQ(model->summary()->imported.size() + model->summary()->alreadyInDiary.size(), 6u);
    EXPECT_TRUE(model->summary()->refused.empty());
}
