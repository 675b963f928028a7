/*
 * Checks the settings screen's model against a store over scripted album folders in a temporary
 * HOME. Each setter is expected to write the settings file at once, while appear() and opening the
 * album picker start an album load that finishes later and is awaited through
 * availableAlbumsChanged. The open-at-login switch writes or removes a file in the autostart
 * folder. A second fixture builds a model with a camera-backend factory, so the resolution row can
 * be driven through a camera list shared with the test. The helpers for album titles, the opacity
 * suffix and the version text are tested without a fixture.
 */
#include "settings_fixture.h"

#include "settings/settings_view.h"
#include "store/json_codecs.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QFileInfo>
#include <QPushButton>

using namespace dayloom;
using namespace dayloom::test;

// albumTitleList puts "Dayloom" first, names empty titles "Untitled Album", and keeps only the
// first of each title; an empty input still yields the default alone.
TEST(AlbumTitleList, DefaultFirstThenTheAlbumsInOrderEachOnce)
{
    // Trace: "Dayloom" and "Trips" stay, the first empty title becomes "Untitled Album", and the
    // repeated "Trips" and second empty title are dropped, leaving three entries.
    const QStringList albums{QStringLiteral("Dayloom"), QStringLiteral("Trips"), QString(), QStringLiteral("Trips"),
                             QString()};
    EXPECT_EQ(albumTitleList(albums),
              (QStringList{QStringLiteral("Dayloom"), QStringLiteral("Trips"), QStringLiteral("Untitled Album")}));
    EXPECT_EQ(albumTitleList({}), QStringList{QStringLiteral("Dayloom")});
}

TEST(SettingsTexts, OpacitySuffixTruncatesThePercentage)
{
    // The suffix truncates rather than rounds: 0.57 × 100 is 56.99999… in binary floating point
    // and becomes 56, and 0.999 becomes 99. Values above 1 are not clamped, so 3.5 shows as 350%.
    const std::pair<double, const char*> cases[] = {
        {0.4, "40%"}, {0.1, "10%"}, {1.0, "100%"}, {0.57, "56%"}, {0.999, "99%"}, {3.5, "350%"}, {0.0, "0%"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(SettingsModel::overlayOpacitySuffix(value), QLatin1String(text)) << value;
}

TEST(SettingsTexts, VersionComesFromTheApplicationOrIsOnePointZero)
{
    // The application version is process-wide, so it is saved here and put back at the end for the
    // tests that follow.
    const QString saved = QCoreApplication::applicationVersion();
    // With no version set, versionText falls back to "1.0".
    QCoreApplication::setApplicationVersion(QString());
    EXPECT_EQ(SettingsModel::versionText(), QStringLiteral("1.0"));
    QCoreApplication::setApplicationVersion(QStringLiteral(DAYLOOM_VERSION));
    EXPECT_EQ(SettingsModel::versionText(), QStringLiteral(DAYLOOM_VERSION));
    QCoreApplication::setApplicationVersion(saved);
}

// The file is read after every setter, so a setter that changed only memory fails at its own row
// rather than at the restart checks.
TEST_F(SettingsTest, EveryRowSavesAtOnceAndSurvivesARestart)
{
    model.setDefaultCameraPosition(QStringLiteral("back"));
    EXPECT_TRUE(settingsFile().contains("\"defaultCameraPosition\":\"back\""));
    model.setOverlayOpacity(0.7);
    // The trailing comma rules out a longer number that merely starts with 0.7.
    EXPECT_TRUE(settingsFile().contains("\"overlayOpacity\":0.7,"));
    model.setHidePhotosInGallery(true);
    EXPECT_TRUE(settingsFile().contains("\"hidePhotosInGallery\":true"));
    model.setUseNativeResolution(true);
    EXPECT_TRUE(settingsFile().contains("\"useNativeResolution\":true"));
    model.setDailyReminderEnabled(true);
    EXPECT_TRUE(settingsFile().contains("\"dailyReminderEnabled\":true"));
    // Seconds are dropped on saving: 07:05:42 is written as "07:05" and reads back as 07:05:00.
    model.setDailyReminderTime(QTime(7, 5, 42));
    EXPECT_TRUE(settingsFile().contains("\"dailyReminderTime\":\"07:05\"")) << settingsFile().toStdString();

    // A second PhotoStore over the same folders and HOME reads only what the model wrote, as a
    // restarted program would.
    const PhotoStore restarted(albums);
    EXPECT_EQ(restarted.defaultCameraPosition(), QStringLiteral("back"));
    EXPECT_EQ(restarted.overlayOpacity(), 0.7);
    EXPECT_TRUE(restarted.hidePhotosInGallery());
    EXPECT_TRUE(restarted.useNativeResolution());
    EXPECT_TRUE(restarted.dailyReminderEnabled());
    EXPECT_EQ(restarted.dailyReminderTime(), QTime(7, 5));
}

TEST_F(SettingsTest, ShowingTheScreenShowsTheTargetAlbumAndListsTheAlbums)
{
    albums->addAlbum(QStringLiteral("Trips"));
    albums->addAlbum(QStringLiteral("Dayloom"));
    albums->addAlbum(QString());
    // The target album names a folder that does not exist.
    store->setTargetAlbum(QStringLiteral("Gone"));
    // Before appear() the model shows its own defaults, not the store's target album, and lists
    // only the default album.
    EXPECT_EQ(model.selectedAlbum(), QStringLiteral("Dayloom"));
    EXPECT_EQ(model.availableAlbums(), QStringList{QStringLiteral("Dayloom")});

    // appear() takes the store's target album at once but fills the list later, so the list is
    // checked only after waitForAlbums().
    model.appear();
    EXPECT_EQ(model.selectedAlbum(), QStringLiteral("Gone"));
    waitForAlbums();
    // The albums' order (an untitled album sorts first), the second "Dayloom" skipped; the
    // target album is not added when there is no such album.
    EXPECT_EQ(model.availableAlbums(),
              (QStringList{QStringLiteral("Dayloom"), QStringLiteral("Untitled Album"), QStringLiteral("Trips")}));
}

TEST_F(SettingsTest, AlbumListFollowsWhetherThePicturesFolderCanBeWritten)
{
    albums->addAlbum(QStringLiteral("Trips"));
    const struct {
        const char* label;
        QString writeProblem;
        bool listed;
    } cases[] = {
        {"writable", {}, true},
        {"unwritable", QStringLiteral("The Pictures folder cannot be written"), false},
        {"writable again", {}, true},
    };
    // Each round opens and closes the picker, so the third case shows that a cleared write problem
    // no longer blocks the list.
    for (const auto& c : cases) {
        albums->setWriteProblem(c.writeProblem);
        model.setShowingAlbumPicker(true);
        // When folders cannot be written no list is loaded, so there is no signal to wait for and
        // the list stays at the default alone.
        if (c.listed)
            waitForAlbums();
        const QStringList expected = c.listed ? QStringList{QStringLiteral("Dayloom"), QStringLiteral("Trips")}
                                              : QStringList{QStringLiteral("Dayloom")};
        EXPECT_EQ(model.availableAlbums(), expected) << c.label;
        // Without access, opening the picker explains why it offers only the default album.
        EXPECT_EQ(model.showingPermissionAlert(), !c.listed) << c.label;
        // Both flags are reset so that each round's alert comes only from its own opening of the
        // picker.
        model.setShowingPermissionAlert(false);
        model.setShowingAlbumPicker(false);
    }
}

TEST_F(SettingsTest, OpenAtLoginWritesAndRemovesTheAutostartEntry)
{
    // The entry lands under the temporary HOME, where AutostartEntry::defaultPath() resolves in
    // this fixture.
    const QString entry = home.filePath(QStringLiteral(".config/autostart/dayloom.desktop"));
    QSignalSpy changed(&model, &SettingsModel::openAtLoginChanged);
    EXPECT_FALSE(model.openAtLogin());
    model.setOpenAtLogin(true);
    EXPECT_TRUE(QFileInfo::exists(entry));
    EXPECT_TRUE(model.openAtLogin());
    model.setOpenAtLogin(false);
    EXPECT_FALSE(QFileInfo::exists(entry));
    EXPECT_FALSE(model.openAtLogin());
    // One openAtLoginChanged for each real change: two toggles, two signals.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(model.errorMessage().has_value());
}

TEST_F(SettingsTest, OpenAtLoginThatCannotBeWrittenIsShownAsAnError)
{
    // A file where the autostart folder belongs.
    QFile blocker(home.filePath(QStringLiteral(".config/autostart")));
    // A plain file at the autostart folder's path means the folder cannot be made, so writing the
    // entry fails.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    model.setOpenAtLogin(true);
    // A failed write leaves the switch off and sets errorMessage to a fixed prefix followed by the
    // reason.
    EXPECT_FALSE(model.openAtLogin());
    ASSERT_TRUE(model.errorMessage().has_value());
    EXPECT_TRUE(model.errorMessage()->startsWith(QStringLiteral("Could not set Dayloom to open at login: ")));
}

// Adds a model built with a backend factory that records the backend it makes, so a test can call
// announceChange() on it.
class ResolutionSettingsTest : public SettingsTest {
protected:
    // Two cameras: the front webcam with its seven formats, and a back camera offering only 1280 ×
    // 960 at 30 and 640 × 480 at 15.
    ResolutionSettingsTest()
    {
        *cameras = {webcam(QStringLiteral("usb-front"), CameraPosition::Front),
                    CameraDevice{QStringLiteral("usb-back"), QStringLiteral("Back Camera"), CameraPosition::Back,
                                 QSize(1280, 960), true, {{QSize(1280, 960), 30}, {QSize(640, 480), 15}}}};
    }

    // Shared with every backend the factory makes, so changing this list changes what cameras()
    // returns.
    std::shared_ptr<CameraDeviceList> cameras = std::make_shared<CameraDeviceList>();
    // Null until the model calls the factory.
    ListedCameras* backend = nullptr;
    // Members are built in declaration order, so cameras and backend are ready even if the model
    // calls the factory while it is being built.
    SettingsModel cameraModel{*store, autostart, [this] {
                                  auto made = std::make_unique<ListedCameras>(cameras);
                                  backend = made.get();
                                  return made;
                              }};
};

TEST_F(ResolutionSettingsTest, OffersTheDefaultCamerasFluidSizesLargestFirstOnce)
{
    cameraModel.appear();
    ASSERT_TRUE(cameraModel.resolutionCamera().has_value());
    EXPECT_EQ(cameraModel.resolutionCamera()->id, QStringLiteral("usb-front"));
    // From webcam(): 1920 × 1080 keeps only its 60 fps entry, the second 640 × 480 is dropped,
    // 2592 × 1944 at 5 and 1600 × 1200 at 10 are left out, and the rest run largest first.
    EXPECT_EQ(cameraModel.resolutionChoices(),
              (QList<CameraFormatCandidate>{{QSize(1920, 1080), 60}, {QSize(1280, 720), 30}, {QSize(640, 480), 30}}));
    EXPECT_EQ(SettingsModel::resolutionTitle(cameraModel.resolutionChoices().first()), QStringLiteral("1920 × 1080 (60 fps)"));
    // An invalid QSize stands for Automatic, meaning nothing is remembered for this camera.
    EXPECT_FALSE(cameraModel.chosenResolution().isValid());

    // The back camera once it is the default one.
    QSignalSpy changed(&cameraModel, &SettingsModel::resolutionRowChanged);
    cameraModel.setDefaultCameraPosition(QStringLiteral("back"));
    // At least one signal, since a change of position may announce the row more than once.
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(cameraModel.resolutionCamera()->id, QStringLiteral("usb-back"));
    EXPECT_EQ(cameraModel.resolutionChoices(),
              (QList<CameraFormatCandidate>{{QSize(1280, 960), 30}, {QSize(640, 480), 15}}));
}

TEST_F(ResolutionSettingsTest, WithoutCamerasThereIsNothingToChoose)
{
    cameras->clear();
    cameraModel.appear();
    EXPECT_FALSE(cameraModel.resolutionCamera().has_value());
    EXPECT_TRUE(cameraModel.resolutionChoices().isEmpty());
    // With no camera there is no id to store a size under, so the choice is ignored.
    cameraModel.setResolution(QSize(640, 480));
    EXPECT_TRUE(store->cameraResolutions().isEmpty());

    // A camera plugged in while the screen shows.
    *cameras = {webcam(QStringLiteral("usb-front"), CameraPosition::Front)};
    // The backend emits camerasChanged, and the model rebuilds the row from the new list, giving
    // the webcam's three choices.
    backend->announceChange();
    EXPECT_EQ(cameraModel.resolutionChoices().size(), 3);
}

TEST_F(ResolutionSettingsTest, AChoiceIsRememberedForItsCameraAndAutomaticForgetsIt)
{
    cameraModel.appear();
    cameraModel.setResolution(QSize(1280, 720));
    EXPECT_EQ(cameraModel.chosenResolution(), QSize(1280, 720));
    // Sizes are stored per camera id as "WxH" strings; endsWith also pins this map as the last key
    // of the file.
    EXPECT_TRUE(settingsFile().endsWith(R"("cameraResolutions":{"usb-front":"1280x720"}})")) << settingsFile().toStdString();

    // The other camera keeps its own (automatic) choice.
    cameraModel.setDefaultCameraPosition(QStringLiteral("back"));
    EXPECT_FALSE(cameraModel.chosenResolution().isValid());
    cameraModel.setDefaultCameraPosition(QStringLiteral("front"));
    EXPECT_EQ(cameraModel.chosenResolution(), QSize(1280, 720));

    // An empty QSize means Automatic and removes the entry; with no entry left, the
    // cameraResolutions key is left out of the file.
    cameraModel.setResolution(QSize());
    EXPECT_FALSE(cameraModel.chosenResolution().isValid());
    EXPECT_FALSE(settingsFile().contains("cameraResolutions")) << settingsFile().toStdString();
}

TEST_F(ResolutionSettingsTest, ARememberedSizeTheCameraNoLongerOffersShowsAsAutomatic)
{
    // 3840 × 2160 is not among the front webcam's formats, so the remembered size matches no
    // choice and the row shows Automatic.
    store->setCameraResolution(QStringLiteral("usb-front"), QSize(3840, 2160));
    cameraModel.appear();
    EXPECT_FALSE(cameraModel.chosenResolution().isValid());
}

// The "Save to Album" button is named for its row; its description is the album it saves to, so a
// screen reader says which album ("Save to Album, Dayloom"), as the button's text shows it.
TEST_F(SettingsTest, TheSaveToAlbumButtonTellsScreenReadersWhichAlbum)
{
    QPushButton button(QStringLiteral("Dayloom"));
    button.setAccessibleName(QStringLiteral("Save to Album"));
    // Ties the model's selected album to this button's accessible description.
    model.describeAlbumButton(&button);
    QAccessibleInterface* access = QAccessible::queryAccessibleInterface(&button);
    ASSERT_TRUE(access);
    EXPECT_EQ(access->text(QAccessible::Name), QStringLiteral("Save to Album"));
    EXPECT_EQ(access->text(QAccessible::Description), QStringLiteral("Dayloom"));
    // The description follows later selections without another call to describeAlbumButton.
    model.setSelectedAlbum(QStringLiteral("Trips 2026"));
    EXPECT_EQ(access->text(QAccessible::Description), QStringLiteral("Trips 2026"));

    // The screen itself: its album button says the album too, and follows the choice.
    albums->addAlbum(QStringLiteral("Trips"));
    // The view builds its own model over the same store; its album button is then found by
    // accessible name.
    SettingsView view(*store, autostart);
    QPushButton* albumButton = nullptr;
    for (QPushButton* candidate : view.findChildren<QPushButton*>()) {
        if (candidate->accessibleName() == QStringLiteral("Save to Album"))
            albumButton = candidate;
    }
    ASSERT_TRUE(albumButton);
    QAccessibleInterface* shown = QAccessible::queryAccessibleInterface(albumButton);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text(QAccessible::Description), albumButton->text());
    EXPECT_EQ(shown->text(QAccessible::Description), QStringLiteral("Dayloom"));
    view.model().setSelectedAlbum(QStringLiteral("Trips"));
    EXPECT_EQ(albumButton->text(), QStringLiteral("Trips"));
    EXPECT_EQ(shown->text(QAccessible::Description), QStringLiteral("Trips"));
}
