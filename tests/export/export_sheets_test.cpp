/*
 * Drives the real export and result sheets as widgets, shown over a plain window by
 * ExportSheetPresenter on behalf of a GalleryModel. Controls are found by accessible name, or by
 * label text when a widget has no name, then clicked or keyed the way a user would. The tests
 * follow one path: the form's figures and settings, an export with its progress overlay, then the
 * handover to the result sheet with its save and share actions. Errors surface as the presenter's
 * alert, parented to whichever sheet is open. Some tests change PATH, BROWSER or XDG_VIDEOS_DIR
 * and put them back when they end.
 */
#include "export/export_complete_sheet.h"
#include "export/export_sheet_presenter.h"
#include "export/export_sheet_view.h"
#include "export/progress_ring.h"
#include "export/share_menu.h"
#include "gallery/gallery_model.h"
#include "sheet_fixture.h"

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QDBusConnection>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QSignalSpy>
#include "support/qt_wait.h"

#include <gtest/gtest.h>

namespace dayloom {
namespace {

// The sheets as a person meets them: presented over a window by the library's model, driven
// through their controls (found by accessible name) and keys.
class ExportSheetsTest : public test::SheetTest {
protected:
    ExportSheetsTest()
    {
        // Eye alignment starts off, so exports run without it unless a test clicks the toggle.
        exporter.setAlignEyes(false);
        window.resize(800, 600);
        window.show();
    }

    // Returns the first child of type T whose accessible name matches; a child with no accessible
    // name matches when it is a QLabel with that text. Returns null when none matches.
    template <typename T = QWidget>
    static T* control(QWidget* in, const QString& name)
    {
        for (T* widget : in->findChildren<T*>())
            if (widget->accessibleName() == name || (widget->accessibleName().isEmpty() && labelText(widget) == name))
                return widget;
        return nullptr;
    }
    static QString labelText(QWidget* widget)
    {
        auto* label = qobject_cast<QLabel*>(widget);
        // Non-label widgets give an empty text, so they can only match by accessible name.
        return label ? label->text() : QString();
    }
    static bool showsLabel(QWidget* in, const QString& text)
    {
        QLabel* label = control<QLabel>(in, text);
        // A label that exists but is hidden counts as not shown.
        return label && label->isVisible();
    }

    ExportSheetView* presentExportSheet()
    {
        presenter.present();
        ExportSheetView* sheet = presenter.exportSheet();
        EXPECT_TRUE(sheet && sheet->isVisible());
        return sheet;
    }

    ExportCompleteSheet* exportUntilComplete()
    {
        ExportSheetView* sheet = presentExportSheet();
        QSignalSpy shown(&presenter, &ExportSheetPresenter::completeSheetShown);
        // Return presses the default button, Export; the wait allows up to two minutes for the
        // encode.
        QTest::keyClick(sheet, Qt::Key_Return);
        EXPECT_TRUE(shown.wait(120000));
        return presenter.completeSheet();
    }

    QWidget window;
    GalleryModel gallery{*store};
    // Refers into the gallery rather than owning a model, so the presenter and the tests share one
    // exporter.
    ExportViewModel& exporter = gallery.exportViewModel();
    // Declared last, after everything it is built on, so it is destroyed first.
    ExportSheetPresenter presenter{gallery, *store, &window};
};

TEST_F(ExportSheetsTest, TheExportSheetShowsTheFiguresAndFollowsTheFrameRate)
{
    setRecordOnlyPhotos(36);
    ExportSheetView* sheet = presentExportSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Export Montage"));
    // The sheet has a fixed size of 460 by 380.
    EXPECT_EQ(sheet->size(), QSize(460, 380));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), &window);
    // 36 photos at the default 10 fps give 3.6 s and an estimate of ~3.6 MB.
    EXPECT_TRUE(showsLabel(sheet, QStringLiteral("36")));
    EXPECT_TRUE(showsLabel(sheet, QStringLiteral("3.6 s")));
    EXPECT_TRUE(showsLabel(sheet, QStringLiteral("~3.6 MB")));
    EXPECT_TRUE(showsLabel(sheet, QStringLiteral("Auto orientation · H.264 · 1080p")));

    auto* fps24 = control<QPushButton>(sheet, QStringLiteral("24 fps"));
    ASSERT_TRUE(fps24);
    QTest::mouseClick(fps24, Qt::LeftButton);
    EXPECT_EQ(exporter.selectedFPS(), 24);
    // The rate buttons act as one exclusive group: checking 24 fps unchecks 10 fps.
    EXPECT_TRUE(fps24->isChecked());
    EXPECT_FALSE(control<QPushButton>(sheet, QStringLiteral("10 fps"))->isChecked());
    EXPECT_TRUE(showsLabel(sheet, QStringLiteral("1.5 s")));
    EXPECT_TRUE(showsLabel(sheet, QStringLiteral("~1.5 MB")));

    auto* align = control<QAbstractButton>(sheet, QStringLiteral("Align Eyes"));
    ASSERT_TRUE(align);
    QTest::mouseClick(align, Qt::LeftButton);
    EXPECT_TRUE(exporter.alignEyes());

    // Escape is Cancel: the host's flag goes false and the sheet closes.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(gallery.showExportSheet());
    EXPECT_FALSE(presenter.exportSheet());
    // Polls until the sheet is hidden, or until the default QTRY timeout.
    QTRY_VERIFY(!sheet->isVisible());
}

TEST_F(ExportSheetsTest, WithoutPhotosTheSheetSaysSoAndCannotExport)
{
    ExportSheetView* sheet = presentExportSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(showsLabel(sheet, QStringLiteral("No Photos to Export")));
    EXPECT_TRUE(showsLabel(sheet, QStringLiteral("Take some photos first to create your montage.")));
    // On the empty form the "Photos" figure row is hidden, or missing altogether.
    EXPECT_FALSE(showsLabel(sheet, QStringLiteral("Photos")));
    EXPECT_FALSE(control<QPushButton>(sheet, QStringLiteral("Export"))->isEnabled());
    // Return cannot start an export while Export is disabled.
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_FALSE(exporter.isExporting());
    auto* cancel = control<QPushButton>(sheet, QStringLiteral("Cancel"));
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_FALSE(gallery.showExportSheet());
}

TEST_F(ExportSheetsTest, ExportingShowsProgressBlocksClosingAndHandsOverToTheResult)
{
    setLocalPhotos(3);
    ExportSheetView* sheet = presentExportSheet();
    ASSERT_TRUE(sheet);
    QSignalSpy shown(&presenter, &ExportSheetPresenter::completeSheetShown);
    QTest::keyClick(sheet, Qt::Key_Return);  // Export is the default button
    ASSERT_TRUE(exporter.isExporting());

    auto* overlay = sheet->findChild<QWidget*>(QStringLiteral("exportProgressOverlay"));
    ASSERT_TRUE(overlay);
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_TRUE(showsLabel(sheet, QStringLiteral("Creating Montage")));
    EXPECT_FALSE(control<QPushButton>(sheet, QStringLiteral("Cancel"))->isEnabled());
    EXPECT_FALSE(control<QPushButton>(sheet, QStringLiteral("Export"))->isEnabled());

    // The ring and the labels read the progress; a screen reader gets the same value.
    exporter.updateProgress(QStringLiteral("Loading frame 1 of 3"), 0.456);
    EXPECT_TRUE(showsLabel(sheet, QStringLiteral("45%")));
    EXPECT_TRUE(showsLabel(sheet, QStringLiteral("Loading frame 1 of 3")));
    auto* ring = sheet->findChild<ProgressRing*>();
    ASSERT_TRUE(ring);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(ring);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::ProgressBar);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Creating Montage"));
    ASSERT_TRUE(accessible->valueInterface());
    // The accessible value is the same truncated percent as the label, 0.456 giving 45 on a scale
    // up to 100.
    EXPECT_EQ(accessible->valueInterface()->currentValue().toInt(), 45);
    EXPECT_EQ(accessible->valueInterface()->maximumValue().toInt(), 100);

    // Neither Escape nor the window's close button closes it now.
    QTest::keyClick(sheet, Qt::Key_Escape);
    // close() returns false because the close is refused while exporting.
    EXPECT_FALSE(sheet->close());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(gallery.showExportSheet());

    // Success closes the export sheet, then the result opens with the first photo's preview.
    ASSERT_TRUE(shown.wait(120000));
    EXPECT_FALSE(presenter.exportSheet());
    ExportCompleteSheet* complete = presenter.completeSheet();
    ASSERT_TRUE(complete);
    EXPECT_EQ(complete->windowTitle(), QStringLiteral("Export Complete"));
    EXPECT_EQ(complete->size(), QSize(440, 460));
    EXPECT_TRUE(showsLabel(complete, QStringLiteral("Montage Ready")));
    EXPECT_TRUE(showsLabel(complete, QStringLiteral("Your time-lapse video has been created.")));
    EXPECT_TRUE(control(complete, QStringLiteral("Preview of the first photo")));
    // The note about left-out photos exists only when some photo was left out.
    EXPECT_FALSE(complete->findChild<QWidget*>(QStringLiteral("leftOutNote")));
    EXPECT_EQ(exportedFiles().size(), 1);

    // Done (the default button) forgets the export; the video stays in Exports.
    QTest::keyClick(complete, Qt::Key_Return);
    EXPECT_FALSE(exporter.completedExport());
    EXPECT_FALSE(exporter.exportedVideoPath());
    EXPECT_FALSE(presenter.completeSheet());
    EXPECT_EQ(exportedFiles().size(), 1);
}

// 3 photos on the export sheet, 2 frames in the video: the result sheet says why.
TEST_F(ExportSheetsTest, TheResultSaysWhichPhotosTheVideoLacks)
{
    setLocalPhotos(3);
    // Overwrites one of the three photos with bytes from jpegWithoutPixels, so one photo fails to
    // be read while the export still succeeds with the other two.
    test::writeBytes(QDir(store->photosDirectory()).filePath(QStringLiteral("photo-1.jpg")),
                     test::jpegWithoutPixels(test::gradientJpeg(96, 128)));
    ExportCompleteSheet* complete = exportUntilComplete();
    ASSERT_TRUE(complete);
    const QString said = QStringLiteral("1 photo could not be read and was left out of the video.");
    QWidget* note = control(complete, said);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->objectName(), QStringLiteral("leftOutNote"));
    EXPECT_TRUE(showsLabel(complete, said));
    EXPECT_TRUE(showsLabel(complete, QStringLiteral("Montage Ready")));
}

TEST_F(ExportSheetsTest, AFailedExportKeepsTheSheetAndShowsTheError)
{
    // With no image files at all no frame can be encoded, so the export fails with the message
    // checked below.
    setRecordOnlyPhotos(2);  // no file behind any record
    ExportSheetView* sheet = presentExportSheet();
    QTest::mouseClick(control<QPushButton>(sheet, QStringLiteral("Export")), Qt::LeftButton);
    waitForExport(exporter);
    EXPECT_EQ(presenter.exportSheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    QMessageBox* alert = presenter.errorAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Error"));
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->text(), QStringLiteral("Failed to create video: Could not encode any frames"));
    EXPECT_EQ(alert->parentWidget(), sheet);
    // Acknowledging the alert clears the model's error, closes the alert and makes Export usable
    // again.
    QTest::mouseClick(alert->button(QMessageBox::Ok), Qt::LeftButton);
    EXPECT_FALSE(exporter.errorMessage());
    EXPECT_FALSE(presenter.errorAlert());
    EXPECT_TRUE(control<QPushButton>(sheet, QStringLiteral("Export"))->isEnabled());
}

TEST_F(ExportSheetsTest, StopReturnsToTheFormWithNothingExported)
{
    setLocalPhotos(8);
    ExportSheetView* sheet = presentExportSheet();
    QTest::mouseClick(control<QPushButton>(sheet, QStringLiteral("Export")), Qt::LeftButton);
    auto* stop = control<QPushButton>(sheet, QStringLiteral("Stop"));
    ASSERT_TRUE(stop && stop->isVisible() && stop->isEnabled());
    QSignalSpy finished(&exporter, &ExportViewModel::exportMontageFinished);
    QTest::mouseClick(stop, Qt::LeftButton);
    EXPECT_FALSE(stop->isEnabled());
    // Stop may already have ended the export before this line; the spy was made before the click,
    // so it has counted that finish.
    if (finished.isEmpty()) {
        ASSERT_TRUE(finished.wait(60000));
    }
    EXPECT_FALSE(exporter.errorMessage());
    EXPECT_FALSE(presenter.errorAlert());
    EXPECT_TRUE(exportedFiles().isEmpty());
    EXPECT_EQ(presenter.exportSheet(), sheet);
    EXPECT_TRUE(control<QPushButton>(sheet, QStringLiteral("Export"))->isEnabled());
    EXPECT_TRUE(control<QPushButton>(sheet, QStringLiteral("Cancel"))->isEnabled());
    // After the stop, focus goes back to Export, so Return starts a new export.
    EXPECT_EQ(sheet->focusWidget(), control<QPushButton>(sheet, QStringLiteral("Export")));
    QTRY_VERIFY(!sheet->findChild<QWidget*>(QStringLiteral("exportProgressOverlay"))->isVisible());
}

TEST_F(ExportSheetsTest, TheResultSheetSavesToVideosAndToAFile)
{
    const QByteArray savedVideosDir = qgetenv("XDG_VIDEOS_DIR");
    // With the variable unset, "Videos" resolves inside the test's temporary HOME; the guard puts
    // it back only if it had a value.
    qunsetenv("XDG_VIDEOS_DIR");  // the temporary HOME's Videos folder, never the real one
    const auto restore = qScopeGuard([&] {
        if (!savedVideosDir.isEmpty())
            qputenv("XDG_VIDEOS_DIR", savedVideosDir);
    });
    setLocalPhotos(2);
    ExportCompleteSheet* complete = exportUntilComplete();
    ASSERT_TRUE(complete);
    const QString video = exporter.completedExport()->videoPath;

    auto* videos = control<QPushButton>(complete, QStringLiteral("Save to Videos"));
    ASSERT_TRUE(videos);
    QTest::mouseClick(videos, Qt::LeftButton);
    // While saving, the button says "Saving…", is disabled and shows a busy ring inside it.
    EXPECT_EQ(videos->text(), QStringLiteral("Saving…"));
    EXPECT_FALSE(videos->isEnabled());
    auto* busy = videos->findChild<ProgressRing*>();
    ASSERT_TRUE(busy);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_TRUE(busy->isBusy());
    QTRY_COMPARE_WITH_TIMEOUT(videos->text(), QStringLiteral("Saved to Videos"), 10000);
    EXPECT_EQ(videos->accessibleName(), QStringLiteral("Saved to Videos"));
    EXPECT_FALSE(busy->isVisible());
    EXPECT_TRUE(videos->isEnabled());
    const QStringList saved = QDir(home.filePath(QStringLiteral("Videos/Dayloom"))).entryList(QDir::Files);
    ASSERT_EQ(saved.size(), 1);
    // After the save the tooltip names the file that was written.
    EXPECT_TRUE(videos->toolTip().contains(saved.first())) << videos->toolTip().toStdString();
    EXPECT_EQ(albums->writes(), 0);

    // Save to File… over an existing file replaces it and closes the sheet.
    const QString destination = home.filePath(QStringLiteral("Desktop/mine.mp4"));
    test::writeBytes(destination, "older");
    QString proposed;
    // Replaces the file dialog: it records the path the sheet proposes and returns a fixed
    // destination instead.
    complete->setSaveLocationChooser([&](QWidget*, const QString& path) {
        proposed = path;
        return destination;
    });
    QTest::mouseClick(control<QPushButton>(complete, QStringLiteral("Save to File…")), Qt::LeftButton);
    // The proposed path is Dayloom_Montage.mp4 in the home's documents folder.
    EXPECT_EQ(proposed, QDir(home.documents()).filePath(QStringLiteral("Dayloom_Montage.mp4")));
    QTRY_VERIFY_WITH_TIMEOUT(!presenter.completeSheet(), 10000);
    QFile copy(destination), original(video);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    // The chosen file, which already existed, now holds exactly the exported video's bytes, and
    // the sheet has closed.
    EXPECT_EQ(copy.readAll(), original.readAll());
}

TEST_F(ExportSheetsTest, SharingOffersTheDesktopsWaysOrSaysTheVideoIsGone)
{
    setLocalPhotos(1);
    ExportCompleteSheet* complete = exportUntilComplete();
    ASSERT_TRUE(complete);
    auto* share = control<QPushButton>(complete, QStringLiteral("Share…"));
    ASSERT_TRUE(share);

    QTest::mouseClick(share, Qt::LeftButton);
    auto* menu = complete->findChild<ShareMenu*>();
    ASSERT_TRUE(menu);
    QStringList items;
    for (QAction* action : menu->actions())
        items << action->text();
    EXPECT_EQ(items, (QStringList{"Open in Video Player", "Show in Files", "Copy"}));
    menu->close();
    QTRY_VERIFY(!complete->findChild<ShareMenu*>());

    // With the video deleted, Share shows the error alert in place of the menu.
    ASSERT_TRUE(QFile::remove(exporter.completedExport()->videoPath));
    QTest::mouseClick(share, Qt::LeftButton);
    EXPECT_FALSE(complete->findChild<ShareMenu*>());
    ASSERT_TRUE(presenter.errorAlert());
    EXPECT_EQ(presenter.errorAlert()->text(), QStringLiteral("Exported video file is no longer available"));
    EXPECT_TRUE(presenter.errorAlert()->isVisible());
    EXPECT_EQ(presenter.errorAlert()->parentWidget(), complete);

    // Escape closes the result sheet and forgets only the completion.
    presenter.errorAlert()->done(QMessageBox::Ok);
    QTest::keyClick(complete, Qt::Key_Escape);
    EXPECT_FALSE(exporter.completedExport());
    // Escape clears only the completion and keeps the exported video path, unlike Done.
    EXPECT_TRUE(exporter.exportedVideoPath());
    EXPECT_FALSE(presenter.completeSheet());
}

// Without a desktop to open the video (no URL handler, no xdg-open or browser on the PATH, no
// session bus), "Open in Video Player" and "Show in Files" say so in the sheet's "Error" alert.
TEST_F(ExportSheetsTest, SharingSaysWhenTheDesktopHasNoWayToOpenTheVideo)
{
    setLocalPhotos(1);
    ExportCompleteSheet* complete = exportUntilComplete();
    ASSERT_TRUE(complete);
    const QString video = exporter.completedExport()->videoPath;
    QTemporaryDir emptyFolder;
    const QByteArray savedPath = qgetenv("PATH"), savedBrowser = qgetenv("BROWSER");
    // An empty folder as PATH and no BROWSER leave no program the sheet could start to open a
    // file.
    qputenv("PATH", emptyFolder.path().toUtf8());
    qunsetenv("BROWSER");
    const auto restore = qScopeGuard([&] {
        qputenv("PATH", savedPath);
        if (!savedBrowser.isEmpty())
            qputenv("BROWSER", savedBrowser);
    });

    auto* share = control<QPushButton>(complete, QStringLiteral("Share…"));
    ASSERT_TRUE(share);
    QTest::mouseClick(share, Qt::LeftButton);
    auto* menu = complete->findChild<ShareMenu*>();
    ASSERT_TRUE(menu);
    // A connection to a bus name that does not exist takes away the desktop's bus route as well.
    menu->setBus(QDBusConnection(QStringLiteral("no such bus")));
    EXPECT_FALSE(presenter.errorAlert());
    // The first action is "Open in Video Player"; its failure text comes from noVideoPlayerMessage
    // for the video's path.
    menu->actions()[0]->trigger();
    ASSERT_TRUE(presenter.errorAlert());
    EXPECT_EQ(presenter.errorAlert()->text(), noVideoPlayerMessage(video));
    EXPECT_TRUE(presenter.errorAlert()->text().startsWith(QStringLiteral("No video player is set up to open MP4 videos.")));
    EXPECT_TRUE(presenter.errorAlert()->isVisible());
    EXPECT_EQ(presenter.errorAlert()->parentWidget(), complete);
    presenter.errorAlert()->done(QMessageBox::Ok);
    QTRY_VERIFY(!presenter.errorAlert());

    // The second action, "Show in Files", fails the same way with its own message and leaves the
    // result sheet open.
    menu->actions()[1]->trigger();
    ASSERT_TRUE(presenter.errorAlert());
    EXPECT_EQ(presenter.errorAlert()->text(), noFileManagerMessage(video));
    EXPECT_TRUE(presenter.completeSheet());  // the sheet stays
}

}  // namespace
}  // namespace dayloom
