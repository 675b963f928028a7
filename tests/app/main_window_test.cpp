/*
 * Tests the main window at two levels. MainWindowModel is tested alone, mapping the selected
 * section to sidebar visibility, titles and subtitles. MainWindow's widgets, found by object name,
 * are tested too: the sidebar list, section toolbar, stacked screens, shared header and focus
 * chain must follow that model. The DayloomApp tests cover launch with and without a tray,
 * reopening a closed window and background mode. The last test runs the built program as a
 * separate process to check --help, --version and an unknown option.
 */
#include "app/dayloom_app.h"
#include "app/main_window_model.h"
#include "app/main_window.h"
#include "app/tray_panel.h"
#include "gallery/gallery_model.h"
#include "gallery/gallery_view.h"
#include "store/import_model.h"
#include "store/photo_store.h"
#include "support/fake_album_folders.h"
#include "support/process_runner.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <gtest/gtest.h>

using namespace dayloom;
using namespace dayloom::test;

// Row i must match kAllSections[i], so the rows are in the sections' declared order; each raw
// value must also convert back to its section.
TEST(Section, RawValuesTitlesAndSymbols)
{
    const struct {
        Section section;
        const char *raw, *title, *symbol;
    } cases[] = {
        {Section::Library, "library", "Library", "photo.on.rectangle.angled"},
        {Section::Camera, "camera", "Camera", "camera.fill"},
        {Section::Settings, "settings", "Settings", "settings"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(kAllSections[i], c.section);
        EXPECT_EQ(rawValue(c.section), QLatin1String(c.raw));
        EXPECT_EQ(title(c.section), QLatin1String(c.title));
        EXPECT_EQ(symbolName(c.section), QLatin1String(c.symbol));
        EXPECT_EQ(sectionFromRawValue(QLatin1String(c.raw)), c.section);
    }
    // Matching is exact: a title, an empty string, an unknown name and a trailing space all give
    // no section.
    for (const char* other : {"Library", "", "gallery", "camera "})
        EXPECT_FALSE(sectionFromRawValue(QLatin1String(other)).has_value()) << other;
}

TEST(MainWindowModel, TheCameraHidesTheSidebarAndOtherSectionsBringItBack)
{
    MainWindowModel model;
    // A new model starts on the library with the sidebar shown.
    EXPECT_EQ(model.selection(), Section::Library);
    EXPECT_TRUE(model.sidebarVisible());
    // In the states checked here the section buttons show exactly when the sidebar is hidden.
    EXPECT_FALSE(model.showsSectionButtons());

    model.setSelection(Section::Camera);
    EXPECT_FALSE(model.sidebarVisible());
    EXPECT_TRUE(model.showsSectionButtons());
    EXPECT_EQ(model.detailTitle(), QStringLiteral("Camera"));
    EXPECT_EQ(model.detailSubtitle(), QStringLiteral("Take your daily photo"));

    // A null selection still shows a screen: shownSection falls back to Library and the sidebar
    // comes back.
    model.setSelection(std::nullopt);
    EXPECT_TRUE(model.sidebarVisible());
    EXPECT_EQ(model.shownSection(), Section::Library);

    // Going from Camera straight to Settings must bring the sidebar back and drop the camera's
    // subtitle.
    model.setSelection(Section::Camera);
    model.setSelection(Section::Settings);
    EXPECT_TRUE(model.sidebarVisible());
    EXPECT_EQ(model.detailSubtitle(), QString());
}

TEST(MainWindowModel, WindowTitleNamesTheScreenFirstAndTheApplicationOnceLast)
{
    // Only the camera's title carries a subtitle between the screen name and the application name;
    // a null selection is titled as the library is.
    const struct {
        std::optional<Section> selection;
        const char* title;
    } cases[] = {
        {Section::Library, "Library — Dayloom"},
        {std::nullopt, "Library — Dayloom"},
        {Section::Camera, "Camera — Take your daily photo — Dayloom"},
        {Section::Settings, "Settings — Dayloom"},
    };
    MainWindowModel model;
    for (const auto& c : cases) {
        model.setSelection(c.selection);
        EXPECT_EQ(model.windowTitle(), QString::fromUtf8(c.title));
    }
}

TEST(MainWindowModel, EverySectionsHeaderHasASubtitle)
{
    MainWindowModel model;
    // The library's is its summary line, which the library computes.
    EXPECT_EQ(model.headerSubtitle(), QString());
    model.setSelection(Section::Camera);
    EXPECT_EQ(model.headerSubtitle(), QStringLiteral("Take your daily photo"));
    model.setSelection(Section::Settings);
    EXPECT_EQ(model.headerSubtitle(), QStringLiteral("Changes are saved as you make them"));
    // The window title keeps to the screen's name.
    EXPECT_EQ(model.windowTitle(), QString::fromUtf8("Settings — Dayloom"));
}

class MainWindowTest : public TempHomeTest {
protected:
    std::shared_ptr<FakeAlbumFolders> albums = std::make_shared<FakeAlbumFolders>();
    PhotoStore store{albums};
};

TEST_F(MainWindowTest, SidebarRowsAndToolbarButtonsSwitchSections)
{
    MainWindow window(store);
    window.show();
    EXPECT_EQ(window.objectName(), QStringLiteral("mainApp"));
    // 1100 by 760 is the size the window has right after show().
    EXPECT_EQ(window.size(), QSize(1100, 760));

    auto* list = window.findChild<QListWidget*>(QStringLiteral("sectionList"));
    auto* sidebar = window.findChild<QWidget*>(QStringLiteral("sidebar"));
    auto* bar = window.findChild<QToolBar*>(QStringLiteral("sectionBar"));
    auto* detail = window.findChild<QStackedWidget*>();
    ASSERT_TRUE(list && sidebar && bar && detail);
    // Rows are in section order, so row 1 is the camera and row 2 is settings.
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(1)->text(), QStringLiteral("Camera"));
    EXPECT_GE(sidebar->minimumWidth(), 200);
    EXPECT_TRUE(sidebar->isVisible());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(detail->currentWidget()->objectName(), QStringLiteral("libraryScreen"));

    // Choosing the camera row swaps the stacked screen and trades the sidebar for a two-action bar
    // whose second action is Settings.
    list->setCurrentRow(1);
    EXPECT_EQ(detail->currentWidget()->objectName(), QStringLiteral("cameraScreen"));
    EXPECT_FALSE(sidebar->isVisible());
    EXPECT_TRUE(bar->isVisible());
    ASSERT_EQ(bar->actions().size(), 2);
    EXPECT_EQ(bar->actions()[1]->text(), QStringLiteral("Settings"));

    // Triggering Settings from the bar keeps the list in step: its current row becomes 2.
    bar->actions()[1]->trigger();
    EXPECT_EQ(detail->currentWidget()->objectName(), QStringLiteral("settingsScreen"));
    EXPECT_TRUE(sidebar->isVisible());
    EXPECT_EQ(list->currentRow(), 2);

    // Back to the camera, then the bar's first action returns to the library.
    list->setCurrentRow(1);
    bar->actions()[0]->trigger();
    EXPECT_EQ(window.model().selection(), Section::Library);
    EXPECT_TRUE(sidebar->isVisible());

    // Keyboard: Ctrl+2 is the camera.
    QApplication::setActiveWindow(&window);
    QTest::keyClick(&window, Qt::Key_2, Qt::ControlModifier);
    EXPECT_EQ(window.model().selection(), Section::Camera);
    // After a keyboard switch the window's title is kept in step with the model's.
    EXPECT_EQ(window.windowTitle(), window.model().windowTitle());
}

TEST_F(MainWindowTest, TheLibrarysToolbarButtonsAreReachedWithTabInOrder)
{
    MainWindow window(store);
    window.show();
    // Focus and Tab navigation need the window exposed and active, so the test waits for the
    // window to be exposed and then activates it.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QToolBar* bar = window.gallery().toolBar();
    // Finds the action with this text and returns the toolbar button made for it, or null if no
    // action has that text.
    auto buttonFor = [&](const QString& text) -> QWidget* {
        for (QAction* action : bar->actions())
            if (action->text() == text)
                return bar->widgetForAction(action);
        return nullptr;
    };
    QWidget* exportButton = buttonFor(QStringLiteral("Export"));
    QWidget* selectButton = buttonFor(QStringLiteral("Select"));
    QWidget* moreButton = buttonFor(QStringLiteral("More"));
    ASSERT_TRUE(exportButton && selectButton && moreButton);
    // Export is disabled without photos; Tab passes it over.
    window.gallery().model().enterSelectionMode();
    window.gallery().model().exitSelectionMode();
    selectButton->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), selectButton);
    // Tab and Shift+Tab move between Select and More in both directions.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), moreButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), selectButton);
    // Space on Select enters selection mode, as a click does.
    QTest::keyClick(selectButton, Qt::Key_Space);
    EXPECT_TRUE(window.gallery().model().isSelectionMode());
}

// Each section's title, subtitle and actions sit in a header above its screen, beside the
// sidebar: nothing above the sidebar comes and goes, so it never moves between sections.
TEST_F(MainWindowTest, TheSidebarStaysWhereItIsInEverySection)
{
    MainWindow window(store);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* sidebar = window.findChild<QWidget*>(QStringLiteral("sidebar"));
    auto* list = window.findChild<QListWidget*>(QStringLiteral("sectionList"));
    auto* header = window.findChild<QWidget*>(QStringLiteral("sectionHeader"));
    auto* title = window.findChild<QLabel*>(QStringLiteral("sectionTitle"));
    auto* subtitle = window.findChild<QLabel*>(QStringLiteral("sectionSubtitle"));
    ASSERT_TRUE(sidebar && list && header && title && subtitle);
    // Sending the posted LayoutRequest events applies pending layouts at once, so the geometry
    // read next reflects the section just selected.
    auto settle = [] { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); };
    // A widget's rectangle in window coordinates, so places can be compared across different
    // parents.
    auto placeOf = [&](QWidget* widget) { return QRect(widget->mapTo(&window, QPoint()), widget->size()); };

    settle();
    const QRect sidebarPlace = placeOf(sidebar);
    const QRect listPlace = placeOf(list);
    const QRect headerPlace = placeOf(header);
    // The sidebar starts at the top-left corner and spans the whole window height, and the header
    // sits at the top to its right.
    EXPECT_EQ(sidebarPlace.topLeft(), QPoint(0, 0));
    EXPECT_EQ(sidebarPlace.height(), window.height());
    EXPECT_EQ(headerPlace.top(), 0);
    EXPECT_GE(headerPlace.left(), sidebarPlace.right());
    EXPECT_EQ(title->text(), QStringLiteral("Library"));
    // An empty store gives the library the subtitle 0 photos.
    EXPECT_EQ(subtitle->text(), QStringLiteral("0 photos"));
    EXPECT_TRUE(header->isAncestorOf(window.gallery().toolBar()));
    EXPECT_TRUE(window.gallery().toolBar()->isVisible());

    // The visits go through all six ordered pairs of sections, so each transition is checked once.
    const struct {
        Section section;
        const char *title, *subtitle;
    } visits[] = {
        {Section::Settings, "Settings", "Changes are saved as you make them"},
        {Section::Library, "Library", "0 photos"},
        {Section::Camera, "Camera", "Take your daily photo"},
        {Section::Settings, "Settings", "Changes are saved as you make them"},
        {Section::Camera, "Camera", "Take your daily photo"},
        {Section::Library, "Library", "0 photos"},
    };
    for (const auto& visit : visits) {
        SCOPED_TRACE(visit.title);
        window.model().setSelection(visit.section);
        settle();
        EXPECT_EQ(title->text(), QString::fromUtf8(visit.title));
        EXPECT_EQ(subtitle->text(), QString::fromUtf8(visit.subtitle));
        // The title's accessible name is kept in step with its text.
        EXPECT_EQ(title->accessibleName(), title->text());
        // The gallery's toolbar lives in the shared header and shows only while the library does.
        EXPECT_EQ(window.gallery().toolBar()->isVisible(), visit.section == Section::Library);
        // The same header in every section: the screens start at the same height.
        EXPECT_EQ(placeOf(header).height(), headerPlace.height());
        if (visit.section == Section::Camera) {
            // The camera takes the whole window; its header leads back to the others.
            EXPECT_FALSE(sidebar->isVisible());
            EXPECT_EQ(placeOf(header).left(), 0);
            continue;
        }
        EXPECT_TRUE(sidebar->isVisible());
        // Outside the camera, the sidebar, its list and the header return to exactly the places
        // measured on the library.
        EXPECT_EQ(placeOf(sidebar), sidebarPlace);
        EXPECT_EQ(placeOf(list), listPlace);
        EXPECT_EQ(placeOf(header), headerPlace);
    }
}

TEST_F(MainWindowTest, TheLibrarysHeaderFollowsSelectionMode)
{
    MainWindow window(store);
    window.show();
    auto* title = window.findChild<QLabel*>(QStringLiteral("sectionTitle"));
    auto* subtitle = window.findChild<QLabel*>(QStringLiteral("sectionSubtitle"));
    ASSERT_TRUE(title && subtitle);
    window.gallery().model().enterSelectionMode();
    // In selection mode the header's title counts the chosen photos, 0 here with an empty library.
    EXPECT_EQ(title->text(), QStringLiteral("0 Selected"));
    EXPECT_EQ(subtitle->text(), QStringLiteral("Choose photos to delete"));
    window.gallery().model().exitSelectionMode();
    EXPECT_EQ(title->text(), QStringLiteral("Library"));
    // The screen's own title would say the same twice.
    auto* ownTitle = window.gallery().findChild<QLabel*>(QStringLiteral("libraryTitle"));
    ASSERT_TRUE(ownTitle);
    EXPECT_FALSE(ownTitle->isVisible());
}

TEST_F(MainWindowTest, TabGoesFromTheSectionsToTheHeadersActionsAndThenIntoTheScreen)
{
    MainWindow window(store);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    auto* list = window.findChild<QListWidget*>(QStringLiteral("sectionList"));
    auto* header = window.findChild<QWidget*>(QStringLiteral("sectionHeader"));
    ASSERT_TRUE(list && header);
    // Sends Tab to whichever widget has focus now, so each call advances from where the last one
    // left off.
    auto tab = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); };

    // Library: Export is disabled without photos, so Select comes first, then More.
    list->setFocus(Qt::TabFocusReason);
    tab();
    ASSERT_TRUE(QApplication::focusWidget());
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("Select"));
    EXPECT_TRUE(header->isAncestorOf(QApplication::focusWidget()));
    tab();
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), QStringLiteral("More"));
    tab();
    // A third Tab leaves the header for a widget inside the gallery screen.
    EXPECT_TRUE(window.gallery().isAncestorOf(QApplication::focusWidget()));

    // Settings has no actions of its own: from the sections straight into its screen.
    window.model().setSelection(Section::Settings);
    list->setFocus(Qt::TabFocusReason);
    tab();
    QWidget* settings = window.findChild<QWidget*>(QStringLiteral("settingsScreen"));
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(MainWindowTest, FilesDroppedOnTheWindowAreImportedWhileTheLibraryShows)
{
    MainWindow window(store);
    window.show();
    // A real JPEG is written under the temporary home, so the import has an image it can read.
    const QString photo = home.filePath(QStringLiteral("incoming/IMG_20250503_093000.jpg"));
    writeBytes(photo, gradientJpeg(64, 48));
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(photo)});
    // Sends enter and then drop, as a drag would, and returns true only if the window accepted
    // both.
    auto drop = [&] {
        QDragEnterEvent enter(QPoint(50, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &enter);
        QDropEvent dropped(QPointF(50, 300), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &dropped);
        return enter.isAccepted() && dropped.isAccepted();
    };
    // On Settings the window refuses the drop and starts no import.
    window.model().setSelection(Section::Settings);
    EXPECT_FALSE(drop());
    EXPECT_FALSE(window.gallery().importModel().isImporting());
    window.model().setSelection(Section::Library);
    EXPECT_TRUE(drop());
    EXPECT_TRUE(window.gallery().importModel().isImporting());
    // The import is still running when the drop returns, so the spy is attached before finished is
    // emitted; the wait allows up to a minute.
    QSignalSpy finished(&window.gallery().importModel(), &ImportModel::finished);
    ASSERT_TRUE(finished.wait(60000));
    // The summary lists the one dropped file as imported.
    EXPECT_EQ(window.gallery().importModel().summary()->imported.size(), 1u);
}

TEST_F(MainWindowTest, TheEmptyLibrarysTakePhotoOpensTheCamera)
{
    MainWindow window(store);
    window.show();
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Library — Dayloom"));
    // The empty library shows a Take Photo button, and clicking it selects the camera section.
    auto* take = window.findChild<QPushButton*>(QStringLiteral("emptyTakePhoto"));
    ASSERT_TRUE(take);
    take->click();
    EXPECT_EQ(window.model().selection(), Section::Camera);
}

class DayloomAppTest : public TempHomeTest {};

TEST_F(DayloomAppTest, WithoutATrayTheMainWindowOpensAtLaunchAndClosingItQuits)
{
    // The offscreen platform has no system tray.
    DayloomApp app;
    EXPECT_FALSE(app.hasTray());
    ASSERT_NE(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_TRUE(QApplication::quitOnLastWindowClosed());
    // The store's photos go in DayloomPhotos under the home's documents directory.
    EXPECT_EQ(app.photoStore().photosDirectory(), home.documents() + QStringLiteral("/DayloomPhotos"));

    MainWindow* window = app.mainWindow();
    // The pointer is used after close(), so closing must leave the window alive.
    window->close();
    app.openMainWindow();
    EXPECT_EQ(app.mainWindow(), window);  // the same window, with the same store, comes back
    EXPECT_TRUE(window->isVisible());
}

TEST_F(DayloomAppTest, AReopenedMainWindowStartsInTheLibraryWithTheSidebar)
{
    DayloomApp app;
    MainWindow* window = app.mainWindow();
    ASSERT_NE(window, nullptr);
    auto* sidebar = window->findChild<QWidget*>(QStringLiteral("sidebar"));
    auto* detail = window->findChild<QStackedWidget*>();
    window->model().setSelection(Section::Camera);
    ASSERT_FALSE(sidebar->isVisible());
    // Closing while on the camera resets the window: on reopening it selects the library, shows
    // the sidebar and puts the library screen in front.
    window->close();

    app.openMainWindow();
    EXPECT_EQ(window->model().selection(), Section::Library);
    EXPECT_TRUE(sidebar->isVisible());
    EXPECT_EQ(detail->currentWidget()->objectName(), QStringLiteral("libraryScreen"));

    // Bringing forward a window that is open keeps its section.
    window->model().setSelection(Section::Settings);
    app.openMainWindow();
    EXPECT_EQ(window->model().selection(), Section::Settings);
}

TEST_F(DayloomAppTest, TakePhotoWithoutATrayOpensTheCamera)
{
    DayloomApp app;
    app.mainWindow()->close();
    // With the window closed, taking the daily photo reopens the window directly on the camera.
    app.takeDailyPhoto();
    ASSERT_TRUE(app.mainWindow()->isVisible());
    EXPECT_EQ(app.mainWindow()->model().selection(), Section::Camera);
    // The application icon is set by the time the window is shown.
    EXPECT_FALSE(QApplication::windowIcon().isNull());
}

TEST_F(DayloomAppTest, InTheBackgroundNoWindowOpensAndClosingDoesNotQuit)
{
    AppOptions options;
    options.background = true;
    // Background mode starts with a tray and no window, and it clears quitOnLastWindowClosed so
    // that closing windows leaves the app running.
    DayloomApp app(nullptr, options);
    EXPECT_EQ(app.mainWindow(), nullptr);
    EXPECT_TRUE(app.hasTray());
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());
    // The window is made on the first open rather than at launch.
    app.openMainWindow();
    EXPECT_TRUE(app.mainWindow()->isVisible());
}

TEST(DayloomProgram, HelpAndVersionPrintAndExitWithoutStarting)
{
    // No display at all: the answers must not need one.
    const QHash<QString, QString> noDisplay{{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                            {QStringLiteral("DISPLAY"), QStringLiteral(":9999")}};
    // The environment points xcb at display :9999, so help and version must answer without any
    // connection; each run has twenty seconds.
    const ProcessResult help = runProgram(QStringLiteral(DAYLOOM_APP_PATH), {QStringLiteral("--help")}, noDisplay, 20000);
    EXPECT_EQ(help.exitCode, 0) << help.err.toStdString();
    EXPECT_TRUE(help.out.value(0).startsWith(QStringLiteral("Usage: "))) << help.out.join(QLatin1Char('\n')).toStdString();
    // The help text must mention --version somewhere.
    EXPECT_GE(help.out.filter(QStringLiteral("--version")).size(), 1);

    const ProcessResult version = runProgram(QStringLiteral(DAYLOOM_APP_PATH), {QStringLiteral("--version")}, noDisplay, 20000);
    EXPECT_EQ(version.exitCode, 0) << version.err.toStdString();
    EXPECT_EQ(version.out, QStringList{QStringLiteral("Dayloom " DAYLOOM_VERSION)});

    // An unknown option, run on the offscreen platform, exits with 1 and names the option on
    // standard error.
    const ProcessResult unknown = runProgram(QStringLiteral(DAYLOOM_APP_PATH), {QStringLiteral("--frobnicate")},
                                             {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen")}}, 20000);
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("frobnicate"))) << unknown.err.toStdString();
}
