#include "gallery/gallery_view.h"
#include "gallery/import_sheet.h"
#include "store/import_model.h"
#include "store/store_fixture.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

using namespace dayloom;
using namespace dayloom::test;

namespace {

// An empty library on screen, and photo files to import from outside the diary.
class LibraryImportTest : public StoreTest {
protected:
    // The view must be exposed before keys and drag events are sent to it; if the window never
    // appears, the assertion ends the test here.
    void SetUp() override
    {
        // The store must exist first because the view is built over *store.
        startStore();
        view = std::make_unique<GalleryView>(*store);
        view->resize(800, 600);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    QString put(const QString& name, const QByteArray& bytes)
    {
        // The name may include a subfolder such as "a/", which the drop test uses so that a whole
        // folder can be imported.
        const QString path = home.filePath(QStringLiteral("incoming/") + name);
        writeBytes(path, bytes);
        return path;
    }
    // The sheet of the import that has been started, once it shows its summary.
    ImportSheet* waitForSummary()
    {
        // Returns null when no import opened a sheet, so callers' ASSERT_EQ and ASSERT_TRUE fail
        // instead of dereferencing.
        auto* sheet = view->findChild<ImportSheet*>();
        if (!sheet)
            return nullptr;
        QSignalSpy finished(&view->importModel(), &ImportModel::finished);
        // When the summary already shows, nothing is waited for. Otherwise it waits up to 60
        // seconds for finished and returns null on timeout.
        if (!sheet->showsSummary() && !finished.wait(60000))
            return nullptr;
        return sheet;
    }
    // Buttons are matched by accessible name, which also checks the name that assistive tools
    // read. Returns the first match, or null.
    QPushButton* buttonNamed(QWidget* parent, const QString& name)
    {
        for (auto* button : parent->findChildren<QPushButton*>())
            if (button->accessibleName() == name)
                return button;
        return nullptr;
    }

    std::unique_ptr<GalleryView> view;
};

}  // namespace

TEST_F(LibraryImportTest, SheetShowsProgressThenWhatWasImportedAndWhyFilesWereRefused)
{
    // One file has a date and time in its name and real JPEG bytes. The other has a JPEG name over
    // text, so one is imported and one is refused.
    const QStringList paths{put(QStringLiteral("IMG_20250502_093000.jpg"), gradientJpeg(64, 48)),
                            put(QStringLiteral("notes.jpg"), "not a photo")};
    view->importPaths(paths);
    auto* sheet = view->findChild<ImportSheet*>();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // Window-modal means the sheet blocks its own window while the import runs.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(sheet->showsSummary());
    // A second import does not start while one runs.
    view->importPaths({paths[0]});
    // The second call must leave the count of sheets at one.
    EXPECT_EQ(view->findChildren<ImportSheet*>().size(), 1);

    ASSERT_EQ(waitForSummary(), sheet);
    EXPECT_TRUE(sheet->showsSummary());
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("importSummary"))->text(), "Imported 1 photo, 1 refused");
    // Refused files first under their heading, then the imported photo with its date's source.
    QStringList rows;
    for (int row = 0; row < sheet->details()->count(); ++row)
        rows << sheet->details()->item(row)->text();
    // Four rows: the two headings and one file under each.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0], "Refused");
    EXPECT_TRUE(rows[1].startsWith("notes.jpg: "));
    EXPECT_EQ(rows[2], "Imported");
    // The date and time are read from the digits of the file name, and the row names that source.
    EXPECT_EQ(rows[3], "IMG_20250502_093000.jpg: 2025-05-02 09:30:00 (from the file name)");
    // Heading rows cannot be selected.
    EXPECT_FALSE(sheet->details()->item(0)->flags() & Qt::ItemIsSelectable);
    // The list stays hidden until the Show Details button is clicked.
    EXPECT_FALSE(sheet->details()->isVisible());
    QPushButton* details = buttonNamed(sheet, QStringLiteral("Show Details"));
    ASSERT_TRUE(details);
    details->click();
    EXPECT_TRUE(sheet->details()->isVisible());
    // The photo reaches the store only after the import writes it, so the test waits before
    // reading its date. The date is compared in local time so that the day matches the file
    // name's.
    ASSERT_TRUE(waitForPhotoCount(1));
    EXPECT_EQ(store->photos().front().dateTime().toLocalTime().date(), QDate(2025, 5, 2));
}

TEST_F(LibraryImportTest, StopAndEscapeEndTheImportWithASummary)
{
    QStringList paths;
    // Six files with different days and widths give the import enough work that Escape arrives
    // while it still runs.
    for (int i = 0; i < 6; ++i)
        paths << put(QStringLiteral("IMG_202505%1_093000.jpg").arg(10 + i), gradientJpeg(64 + i, 48));
    view->importPaths(paths);
    auto* sheet = view->findChild<ImportSheet*>();
    ASSERT_TRUE(sheet);
    // Escape while importing stops the import rather than hiding the sheet.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_TRUE(sheet->isVisible());
    ASSERT_EQ(waitForSummary(), sheet);
    // A stopped import still ends in a summary, and its text starts with the stop.
    EXPECT_TRUE(sheet->findChild<QLabel*>(QStringLiteral("importSummary"))->text().startsWith("Stopped. "));
    // Once the summary shows, Escape closes the sheet.
    QTest::keyClick(sheet, Qt::Key_Escape);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(LibraryImportTest, DroppedFilesAndFoldersAreImportedOtherDropsRefused)
{
    const QString photo = put(QStringLiteral("a/IMG_20250503_093000.jpg"), gradientJpeg(64, 48));
    put(QStringLiteral("a/IMG_20250504_093000.jpg"), gradientJpeg(66, 48));

    // Sends only a drag-enter and reports whether the view accepted it. The mime data lives in the
    // lambda for as long as the event refers to it.
    auto dragWith = [&](const QList<QUrl>& urls) {
        auto mime = std::make_unique<QMimeData>();
        mime->setUrls(urls);
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.get(), &enter);
        return enter.isAccepted();
    };
    // A web URL and an empty URL list are both refused; only a local file is accepted.
    EXPECT_FALSE(dragWith({QUrl(QStringLiteral("https://example.org/a.jpg"))}));
    EXPECT_FALSE(dragWith({}));
    EXPECT_TRUE(dragWith({QUrl::fromLocalFile(photo)}));

    QMimeData mime;
    // Dropping the folder "a" imports both photos in it, hence 2 imported.
    mime.setUrls({QUrl::fromLocalFile(QFileInfo(photo).path())});
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(waitForSummary());
    EXPECT_EQ(view->importModel().summary()->imported.size(), 2u);
}

TEST_F(LibraryImportTest, CtrlIAndTheEmptyLibraryOpenTheFileDialogWhichLeadsToAFolder)
{
    const QString photo = put(QStringLiteral("IMG_20250505_093000.jpg"), gradientJpeg(64, 48));
    auto* emptyImport = view->findChild<QPushButton*>(QStringLiteral("emptyImportPhotos"));
    ASSERT_TRUE(emptyImport);
    EXPECT_TRUE(emptyImport->isVisible());

    // Each pass opens the file dialog one way, checks its mode and filter, goes on to the folder
    // dialog and rejects it.
    for (const bool byShortcut : {true, false}) {
        SCOPED_TRACE(byShortcut ? "Ctrl+I" : "empty library's button");
        if (byShortcut)
            QTest::keyClick(view.get(), Qt::Key_I, Qt::ControlModifier);
        else
            emptyImport->click();
        auto* dialog = view->findChild<QFileDialog*>(QStringLiteral("importFileDialog"));
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
        // The first name filter must admit HEIC files.
        EXPECT_TRUE(dialog->nameFilters().front().contains("*.heic"));
        QPushButton* folder = buttonNamed(dialog, QStringLiteral("Choose Folder…"));
        ASSERT_TRUE(folder);
        folder->click();
        auto* folderDialog = view->findChild<QFileDialog*>(QStringLiteral("importFolderDialog"));
        ASSERT_TRUE(folderDialog);
        EXPECT_EQ(folderDialog->fileMode(), QFileDialog::Directory);
        folderDialog->reject();
        // Rejected dialogs are deleted later. Flushing deferred deletes lets the check see that no
        // dialog is left, so the next pass finds a new one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_FALSE(view->findChild<QFileDialog*>());
    }

    QTest::keyClick(view.get(), Qt::Key_I, Qt::ControlModifier);
    auto* dialog = view->findChild<QFileDialog*>(QStringLiteral("importFileDialog"));
    ASSERT_TRUE(dialog);
    // Emitting the dialog's signal directly starts the import without a user picking a file.
    emit dialog->filesSelected({photo});
    ASSERT_TRUE(waitForSummary());
    EXPECT_EQ(view->importModel().summary()->imported.size(), 1u);
}

TEST_F(LibraryImportTest, EmptyLibraryOffersToTakeAPhoto)
{
    QSignalSpy requested(view.get(), &GalleryView::takePhotoRequested);
    auto* take = view->findChild<QPushButton*>(QStringLiteral("emptyTakePhoto"));
    ASSERT_TRUE(take);
    EXPECT_EQ(take->accessibleName(), "Take Photo");
    take->click();
    // One click requests exactly one photo.
    EXPECT_EQ(requested.size(), 1);
}
