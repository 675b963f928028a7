/*
 * Drives the real SettingsView widgets over the settings fixture: controls are found by accessible
 * name, clicked or keyed with QTest, and checked against the store and the settings file. Changes
 * made directly on the store are expected to show in the widgets, so the view follows the store's
 * signals as well as writing through it. The album picker is a separate window opened by the Save
 * to Album button and reached through view.albumPicker(), which becomes null some time after the
 * picker closes. The picker fills its album list later, so those checks wait with QTRY. A second
 * view built with a scripted camera backend covers the resolution combo box.
 */
#include "settings_fixture.h"

#include "settings/album_picker_view.h"
#include "settings/dayloom_settings_form.h"
#include "settings/settings_view.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include "support/qt_wait.h"
#include <QTimeEdit>

#include <algorithm>

using namespace dayloom;
using namespace dayloom::test;

class SettingsViewTest : public SettingsTest {
protected:
    // Declared after the inherited store and autostart, which the view takes by reference, so both
    // already exist when it is built.
    SettingsView view{*store, autostart};

    // Returns the first child of type T, in findChildren order, whose accessible name matches.
    template <typename T>
    T* named(const QString& accessibleName) const
    {
        for (T* widget : view.findChildren<T*>()) {
            if (widget->accessibleName() == accessibleName)
                return widget;
        }
        // ADD_FAILURE rather than an ASSERT, since a fatal gtest assertion cannot be used in a
        // function that returns a value; callers check for null.
        ADD_FAILURE() << "no control named " << accessibleName.toStdString();
        return nullptr;
    }
};

TEST_F(SettingsViewTest, ControlsShowAndSaveTheSettings)
{
    view.show();
    auto* hide = named<QAbstractButton>(QStringLiteral("Hide Photos"));
    auto* native = named<QAbstractButton>(QStringLiteral("Native Resolution"));
    auto* back = named<QAbstractButton>(QStringLiteral("Back"));
    auto* front = named<QAbstractButton>(QStringLiteral("Front"));
    ASSERT_TRUE(hide && native && back && front);
    // Front starts checked, following the store's default camera position.
    EXPECT_TRUE(front->isChecked());

    QTest::mouseClick(hide, Qt::LeftButton);
    EXPECT_TRUE(settingsFile().contains("\"hidePhotosInGallery\":true"));
    QTest::mouseClick(native, Qt::LeftButton);
    EXPECT_TRUE(settingsFile().contains("\"useNativeResolution\":true"));
    // Back and Front are exclusive, so choosing Back unchecks Front.
    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_TRUE(settingsFile().contains("\"defaultCameraPosition\":\"back\""));
    EXPECT_FALSE(front->isChecked());

    // Changes made elsewhere (the gallery's toolbar) show here too.
    store->setHidePhotosInGallery(false);
    EXPECT_FALSE(hide->isChecked());
    // Any position other than "back" shows as the front camera.
    store->setDefaultCameraPosition(QStringLiteral("side"));
    EXPECT_TRUE(front->isChecked());
}

TEST_F(SettingsViewTest, TheSliderSavesEveryStepAndShowsItsPercentage)
{
    view.show();
    auto* slider = named<QSlider>(QStringLiteral("Overlay Opacity"));
    ASSERT_TRUE(slider);
    // The store's starting opacity, 0.4, shows as "40%".
    EXPECT_EQ(slider->accessibleDescription(), QStringLiteral("40%"));
    // Screen readers read the slider's own number: the percentage, not the step.
    EXPECT_EQ(slider->value(), 40);
    QSignalSpy saves(store.get(), &PhotoStore::overlayOpacityChanged);
    slider->setFocus();
    // Each arrow key moves one step of ten hundredths and saves: 40 becomes 70 after three
    // presses, with three overlayOpacityChanged signals.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(saves.count(), 3);
    EXPECT_EQ(store->overlayOpacity(), 0.7);
    EXPECT_TRUE(settingsFile().contains("\"overlayOpacity\":0.7,")) << settingsFile().toStdString();
    EXPECT_EQ(slider->accessibleDescription(), QStringLiteral("70%"));
    EXPECT_EQ(slider->value(), 70);
    // The percentage also shows in a label beside the slider.
    const auto suffixes = view.findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(suffixes.begin(), suffixes.end(), [](QLabel* l) { return l->text() == QStringLiteral("70%"); }));
    // End and Home reach the ends of the range, 1.0 and 0.1, so the slider's lowest position is
    // 10, not 0.
    QTest::keyClick(slider, Qt::Key_End);
    EXPECT_EQ(store->overlayOpacity(), 1.0);
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_EQ(store->overlayOpacity(), 0.1);
}

TEST_F(SettingsViewTest, ADragShowsEveryStepAndWritesTheFileOnceWhenItEnds)
{
    view.show();
    auto* slider = named<QSlider>(QStringLiteral("Overlay Opacity"));
    ASSERT_TRUE(slider);
    const QByteArray before = settingsFile();
    QSignalSpy opacity(store.get(), &PhotoStore::overlayOpacityChanged);
    // With the slider held down, values take the drag path, which updates the store but holds back
    // the file write.
    slider->setSliderDown(true);
    // Positions are hundredths: a drag passes the steps and the points between them.
    for (int position : {50, 54, 60, 70, 76})
        slider->setValue(position);
    // The store lands on tenths: 50 gives 0.5, 54 gives 0.5 again, then 0.6, 0.7, and 76 gives
    // 0.8, so there are four changes for five positions.
    EXPECT_EQ(opacity.count(), 4);  // the camera overlay follows the drag
    EXPECT_EQ(store->overlayOpacity(), 0.8);
    EXPECT_EQ(settingsFile(), before);
    // Releasing the slider writes the last value, 0.8, once.
    slider->setSliderDown(false);
    EXPECT_TRUE(settingsFile().contains("\"overlayOpacity\":0.8,")) << settingsFile().toStdString();
}

TEST_F(SettingsViewTest, AboutShowsThePhotoCountAndTheVersion)
{
    view.show();
    // Photos set directly on the store; the count label follows without the view being rebuilt.
    store->setPhotos({Photo{QUuid::createUuid(), 1, QStringLiteral("a.jpg")}, Photo{QUuid::createUuid(), 2, QStringLiteral("b.jpg")}});
    EXPECT_EQ(named<QLabel>(QStringLiteral("Photos"))->text(), QStringLiteral("2"));
    EXPECT_EQ(named<QLabel>(QStringLiteral("Version"))->text(), SettingsModel::versionText());
    // Screen readers hear each value with its row's name.
    for (const auto& [name, value] : {std::pair(QStringLiteral("Photos"), QStringLiteral("2")),
                                      std::pair(QStringLiteral("Version"), SettingsModel::versionText())}) {
        // Each value label carries its row's name as accessible name and its shown value as
        // description.
        QAccessibleInterface* label = QAccessible::queryAccessibleInterface(named<QLabel>(name));
        ASSERT_TRUE(label);
        EXPECT_EQ(label->text(QAccessible::Name), name);
        EXPECT_EQ(label->text(QAccessible::Description), value);
    }
}

TEST_F(SettingsViewTest, TheReminderTimeIsEditableWhileTheReminderIsOn)
{
    view.show();
    auto* reminder = named<QAbstractButton>(QStringLiteral("Daily Reminder"));
    auto* time = named<QTimeEdit>(QStringLiteral("Reminder Time"));
    ASSERT_TRUE(reminder && time);
    // The time edit shows 20:00 and stays disabled while the reminder is off.
    EXPECT_EQ(time->time(), QTime(20, 0));
    EXPECT_FALSE(time->isEnabled());
    QTest::mouseClick(reminder, Qt::LeftButton);
    EXPECT_TRUE(time->isEnabled());
    time->setTime(QTime(8, 15));
    // The time saves at once; the closing brace also pins the two reminder keys as the last in the
    // file, enabled before time.
    EXPECT_TRUE(settingsFile().contains("\"dailyReminderEnabled\":true,\"dailyReminderTime\":\"08:15\"}"))
        << settingsFile().toStdString();
}

TEST_F(SettingsViewTest, TheAlbumPickerOpensChoosesAndCancels)
{
    albums->addAlbum(QStringLiteral("Trips"));
    view.show();
    auto* albumButton = named<QPushButton>(QStringLiteral("Save to Album"));
    ASSERT_TRUE(albumButton);
    EXPECT_EQ(albumButton->text(), QStringLiteral("Dayloom"));

    albumButton->click();
    AlbumPickerView* picker = view.albumPicker();
    ASSERT_NE(picker, nullptr);
    // The picker opens at a fixed 380 × 480.
    EXPECT_EQ(picker->size(), QSize(380, 480));
    EXPECT_EQ(picker->windowTitle(), QStringLiteral("Select Album"));
    QTRY_VERIFY(picker->findChildren<QPushButton*>().size() >= 4);  // New Album, two albums, Cancel

    // Ctrl+Escape cancels, as Escape does.
    QApplication::setActiveWindow(picker);
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker));
    QTest::keyClick(picker, Qt::Key_Escape, Qt::ControlModifier);
    // Cancelling clears the model's flag at once, but the picker goes away later, hence the QTRY.
    EXPECT_FALSE(view.model().showingAlbumPicker());
    QTRY_VERIFY(view.albumPicker() == nullptr);

    albumButton->click();
    picker = view.albumPicker();
    ASSERT_NE(picker, nullptr);
    QPushButton* trips = nullptr;
    // An album button may exist before it is shown, so the wait is for a visible Trips button.
    QTRY_VERIFY((trips = [&]() -> QPushButton* {
        for (QPushButton* b : picker->findChildren<QPushButton*>())
            if (b->accessibleName() == QStringLiteral("Trips") && b->isVisible())
                return b;
        return nullptr;
    }()) != nullptr);
    // Choosing saves the target album, relabels the screen's button and then closes the picker.
    trips->click();
    EXPECT_EQ(store->targetAlbum(), QStringLiteral("Trips"));
    EXPECT_EQ(albumButton->text(), QStringLiteral("Trips"));
    QTRY_VERIFY(view.albumPicker() == nullptr);
}

TEST_F(SettingsViewTest, TabInTheAlbumPickerGoesFromNewAlbumThroughTheAlbumsToCancel)
{
    albums->addAlbum(QStringLiteral("Trips"));
    view.show();
    named<QPushButton>(QStringLiteral("Save to Album"))->click();
    AlbumPickerView* picker = view.albumPicker();
    ASSERT_NE(picker, nullptr);
    QTRY_VERIFY([&] {
        for (QPushButton* b : picker->findChildren<QPushButton*>())
            if (b->accessibleName() == QStringLiteral("Trips") && b->isVisible())
                return true;
        return false;
    }());
    QApplication::setActiveWindow(picker);
    ASSERT_TRUE(QTest::qWaitForWindowActive(picker));

    // Found by object name, because its accessible name is among the values being checked.
    auto* newAlbum = picker->findChild<QPushButton*>(QStringLiteral("newAlbumButton"));
    ASSERT_TRUE(newAlbum);
    newAlbum->setFocus();
    QStringList stops;
    // Four Tab presses from New Album pass the two albums and Cancel, then wrap back to New Album.
    for (int step = 0; step < 4; ++step) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        stops << focused->accessibleName();
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_EQ(stops, (QStringList{"New Album", "Dayloom", "Trips", "Cancel"}));
    EXPECT_EQ(QApplication::focusWidget(), newAlbum);

    // The New Album prompt, cancelled, hands the keyboard back to the picker.
    QTest::keyClick(newAlbum, Qt::Key_Space);
    auto* prompt = picker->findChild<QInputDialog*>();
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(QTest::qWaitForWindowActive(prompt));
    QTest::keyClick(prompt, Qt::Key_Escape);
    // Once the prompt closes, the picker is active again and focus is back on the button that
    // opened it.
    EXPECT_TRUE(QTest::qWaitForWindowActive(picker));
    EXPECT_EQ(QApplication::focusWidget(), newAlbum);
    picker->reject();
}

TEST_F(SettingsViewTest, ResolutionListsTheDefaultCamerasSizesIsReachedByTabAndRemembersAChoice)
{
    auto cameras = std::make_shared<CameraDeviceList>(CameraDeviceList{webcam(QStringLiteral("usb-front"), CameraPosition::Front)});
    // Every backend this factory makes reads the same shared list of one front webcam.
    SettingsView cameraView(*store, autostart, nullptr, [cameras] { return std::make_unique<ListedCameras>(cameras); });
    cameraView.show();
    QComboBox* resolution = nullptr;
    for (auto* combo : cameraView.findChildren<QComboBox*>()) {
        if (combo->accessibleName() == QStringLiteral("Resolution"))
            resolution = combo;
    }
    ASSERT_NE(resolution, nullptr);
    QStringList items;
    for (int i = 0; i < resolution->count(); ++i)
        items << resolution->itemText(i);
    // Automatic comes first, at index 0, followed by the three choices in resolutionTitle's
    // wording.
    EXPECT_EQ(items, (QStringList{"Automatic", "1920 × 1080 (60 fps)", "1280 × 720 (30 fps)", "640 × 480 (30 fps)"}));
    EXPECT_EQ(resolution->currentIndex(), 0);
    EXPECT_TRUE(resolution->isEnabled());

    // Tab from the first control reaches it.
    cameraView.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&cameraView));
    const QList<QWidget*> widgets = cameraView.findChildren<QWidget*>();
    // The walk starts at the first visible child, in findChildren order, that takes Tab focus.
    const auto first = std::find_if(widgets.cbegin(), widgets.cend(),
                                    [](QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) && w->isVisible(); });
    ASSERT_NE(first, widgets.cend());
    (*first)->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), *first);
    bool reached = false;
    // At most 40 presses, so a focus chain that never reaches the combo box ends the loop instead
    // of cycling forever.
    for (int step = 0; step < 40 && !reached; ++step) {
        QWidget* focused = QApplication::focusWidget();
        reached = focused == resolution;
        if (!reached && focused)
            QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_TRUE(reached);

    resolution->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so it is
    // emitted here to take the view's saving path.
    emit resolution->activated(2);
    EXPECT_EQ(store->cameraResolutions().value(QStringLiteral("usb-front")), QSize(1280, 720));
    EXPECT_TRUE(settingsFile().contains(R"("cameraResolutions":{"usb-front":"1280x720"})")) << settingsFile().toStdString();

    // Index 0, Automatic, removes the entry, and with no other camera stored the whole key goes
    // from the file.
    resolution->setCurrentIndex(0);
    emit resolution->activated(0);
    EXPECT_TRUE(store->cameraResolutions().isEmpty());
    EXPECT_FALSE(settingsFile().contains("cameraResolutions"));
}

// The plus of the New Album symbol shows on its disc, whatever the colour scheme: a symbol with
// a mark of its own colour inside is not painted over in the text colour.
TEST_F(SettingsViewTest, TheNewAlbumSymbolShowsItsPlusInLightAndDarkColours)
{
    view.show();
    named<QPushButton>(QStringLiteral("Save to Album"))->click();
    AlbumPickerView* picker = view.albumPicker();
    ASSERT_NE(picker, nullptr);
    QPushButton* newAlbum = picker->findChild<QPushButton*>(QStringLiteral("newAlbumButton"));
    ASSERT_TRUE(newAlbum);
    // The application palette is process-wide, so it is saved before the schemes are tried.
    const QPalette original = QApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(0x24, 0x24, 0x24));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::ButtonText, Qt::white);
    QPalette light = original;
    light.setColor(QPalette::Window, QColor(0xf6, 0xf5, 0xf4));
    light.setColor(QPalette::WindowText, Qt::black);
    light.setColor(QPalette::ButtonText, Qt::black);
    // Each scheme is tried at device pixel ratios 1 and 2, with the sample points scaled by the
    // ratio.
    for (const QPalette& scheme : {light, dark}) {
        QApplication::setPalette(scheme);
        for (qreal ratio : {1.0, 2.0}) {
            const QImage icon = newAlbum->icon().pixmap(QSize(24, 24), ratio).toImage();
            ASSERT_EQ(icon.width(), qRound(24 * ratio));
            const QColor plus = icon.pixelColor(QPoint(12, 12) * ratio);   // the middle of the plus
            const QColor disc = icon.pixelColor(QPoint(6, 6) * ratio);     // the disc around it
            EXPECT_EQ(plus.alpha(), 255);
            EXPECT_EQ(disc.alpha(), 255);
            // qGray runs from 0 to 255; a difference above 60 between plus and disc keeps the plus
            // visible in both schemes.
            EXPECT_GT(std::abs(qGray(plus.rgb()) - qGray(disc.rgb())), 60)
                << "plus " << plus.name().toStdString() << " on " << disc.name().toStdString();
            // The disc stands apart from the window behind it.
            EXPECT_GT(std::abs(qGray(disc.rgb()) - qGray(scheme.color(QPalette::Window).rgb())), 60);
        }
    }
    QApplication::setPalette(original);
}

// Dayloom keeps its albums as folders of the Pictures folder: nothing on the screen speaks of
// another platform's photo library or its permissions.
TEST_F(SettingsViewTest, TextsSpeakOfThePicturesFolderNotAPhotosLibrary)
{
    view.show();
    // Gathers the window title and the text and accessible name of every label and button anywhere
    // under the widget.
    auto textsOf = [](QWidget* root) {
        QStringList texts{root->windowTitle()};
        for (QLabel* label : root->findChildren<QLabel*>())
            texts << label->text() << label->accessibleName();
        for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
            texts << button->text() << button->accessibleName();
        return texts;
    };
    // Fails on any text containing one of these phrases, in any letter case.
    auto expectPlatformWords = [](const QStringList& texts) {
        for (const QString& text : texts) {
            for (const char* foreign : {"Photos library", "photo library", "Photos permission", "Photos album"})
                EXPECT_FALSE(text.contains(QLatin1String(foreign), Qt::CaseInsensitive)) << text.toStdString();
        }
    };
    const QStringList screen = textsOf(&view);
    // The album row's exact caption must be present as well.
    EXPECT_TRUE(screen.contains(QStringLiteral("Each photo is also saved to this album, a folder in your Pictures folder.")));
    expectPlatformWords(screen);

    named<QPushButton>(QStringLiteral("Save to Album"))->click();
    AlbumPickerView* picker = view.albumPicker();
    ASSERT_NE(picker, nullptr);
    // The prompt is made as a child of the picker, so textsOf(picker) also gathers its label and
    // button texts.
    picker->findChild<QPushButton*>(QStringLiteral("newAlbumButton"))->click();
    QInputDialog* prompt = picker->findChild<QInputDialog*>();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->labelText(), QStringLiteral("Enter a name for the new album. It becomes a folder in your Pictures folder."));
    expectPlatformWords(textsOf(picker));
    prompt->reject();

    // Setting the flag on the model makes the picker show its alert as a child QMessageBox; the
    // last one found is checked.
    view.model().setShowingPermissionAlert(true);
    QMessageBox* alert = nullptr;
    for (QMessageBox* box : picker->findChildren<QMessageBox*>())
        alert = box;
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Folder Access Required"));
    EXPECT_EQ(alert->text(), QStringLiteral("Dayloom needs access to your Pictures folder to offer other albums."));
    // The alert's main and informative texts are added to its label and button texts.
    expectPlatformWords(textsOf(alert) << alert->text() << alert->informativeText());
    alert->reject();
}
