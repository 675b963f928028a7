/*
 * Tests AlbumPickerModel over the settings fixture's model, store and fake album folders. The
 * picker lists "Dayloom" first, then the other albums. Choosing or creating an album sets the
 * model's selected album, the store's target album and the start of the saved settings file, and
 * then closes the picker. A blank name or a failed creation leaves the picker open and the target
 * at "Dayloom". createTyped drives the new-album prompt in the order the model expects: begin,
 * type, create.
 */
#include "settings_fixture.h"

#include "settings/album_picker_model.h"

using namespace dayloom;
using namespace dayloom::test;

class AlbumPickerTest : public SettingsTest {
protected:
    // Adds "Trips" before the picker is shown, so the list the fixture waits for already holds it.
    // Each test then builds its own picker over the same model.
    AlbumPickerTest()
    {
        albums->addAlbum(QStringLiteral("Trips"));
        model.setShowingAlbumPicker(true);
        waitForAlbums();
    }

    // Runs "Create" with `typed` in the prompt and waits until the creation has ended.
    void createTyped(AlbumPickerModel& picker, const QString& typed)
    {
        picker.beginNewAlbum();
        EXPECT_TRUE(picker.showNewAlbumAlert());
        // The prompt starts empty, so a name typed in an earlier prompt does not carry over.
        EXPECT_EQ(picker.newAlbumName(), QString());
        picker.setNewAlbumName(typed);
        QSignalSpy creating(&picker, &AlbumPickerModel::isCreatingChanged);
        picker.create();
        // The alert closes as soon as create() is called, even while the creation is still
        // running.
        EXPECT_FALSE(picker.showNewAlbumAlert());
        // One isCreatingChanged signal means the creation is still running, so the helper waits
        // for the second signal that ends it. With no signal, the creation ended inside create()
        // itself.
        if (creating.count() == 1) {
            EXPECT_TRUE(picker.isCreating());
            ASSERT_TRUE(creating.wait(5000));
        }
        EXPECT_FALSE(picker.isCreating());
    }
};

TEST(AlbumName, OnlySpacesAndTabsAreTrimmed)
{
    // Only spaces and tabs at either end are removed. A newline stays, so " \n " trims to "\n",
    // and all spaces trim to empty.
    const std::pair<const char*, const char*> cases[] = {
        {"  Summer \t", "Summer"}, {"\tA B\t", "A B"}, {"   ", ""}, {"\nTrips\n", "\nTrips\n"}, {" \n ", "\n"},
    };
    for (const auto& [typed, name] : cases)
        EXPECT_EQ(AlbumPickerModel::trimmedAlbumName(QLatin1String(typed)), QLatin1String(name)) << typed;
}

TEST_F(AlbumPickerTest, ChoosingARowMakesItTheTargetAndReloadsFromIt)
{
    AlbumPickerModel picker(model);
    EXPECT_EQ(picker.albums(), (QStringList{QStringLiteral("Dayloom"), QStringLiteral("Trips")}));
    EXPECT_TRUE(picker.isSelected(QStringLiteral("Dayloom")));
    // The spy is made before choose(), so it catches the reload that the new target starts.
    QSignalSpy reloaded(store.get(), &PhotoStore::photosChanged);

    picker.choose(QStringLiteral("Trips"));
    EXPECT_EQ(model.selectedAlbum(), QStringLiteral("Trips"));
    EXPECT_EQ(store->targetAlbum(), QStringLiteral("Trips"));
    // The target album is the first member of the saved JSON object.
    EXPECT_TRUE(settingsFile().startsWith("{\"targetAlbum\":\"Trips\","));
    EXPECT_FALSE(model.showingAlbumPicker());
    EXPECT_TRUE(reloaded.wait(5000));
}

TEST_F(AlbumPickerTest, CreatingAnAlbumAddsItAfterTheFirstRowAndSelectsIt)
{
    AlbumPickerModel picker(model);
    createTyped(picker, QStringLiteral("  Summer\t"));
    // The folder was made with the trimmed name, not with the text as typed.
    EXPECT_EQ(albums->albumsInOrderMade().last(), QStringLiteral("Summer"));
    // After the first row, "Summer" comes before "Trips", so the new row is not simply appended.
    EXPECT_EQ(picker.albums(),
              (QStringList{QStringLiteral("Dayloom"), QStringLiteral("Summer"), QStringLiteral("Trips")}));
    EXPECT_EQ(store->targetAlbum(), QStringLiteral("Summer"));
    EXPECT_EQ(model.selectedAlbum(), QStringLiteral("Summer"));
    EXPECT_TRUE(settingsFile().startsWith("{\"targetAlbum\":\"Summer\","));
    EXPECT_FALSE(model.showingAlbumPicker());
}

TEST_F(AlbumPickerTest, CreatingAListedNameSelectsItWithoutASecondRow)
{
    AlbumPickerModel picker(model);
    // "Trips " trims to an existing name, so no second row appears and that album is selected.
    createTyped(picker, QStringLiteral("Trips "));
    EXPECT_EQ(picker.albums(), (QStringList{QStringLiteral("Dayloom"), QStringLiteral("Trips")}));
    EXPECT_EQ(store->targetAlbum(), QStringLiteral("Trips"));
}

TEST_F(AlbumPickerTest, ABlankNameDoesNothing)
{
    AlbumPickerModel picker(model);
    // The write count is taken first, to show that a blank name reaches the folders not at all.
    const int changes = albums->writes();
    createTyped(picker, QStringLiteral(" \t "));
    EXPECT_EQ(albums->writes(), changes);
    EXPECT_TRUE(model.showingAlbumPicker());
    EXPECT_EQ(store->targetAlbum(), QStringLiteral("Dayloom"));
}

TEST_F(AlbumPickerTest, AFailedCreationIsShownAndChangesNothing)
{
    // There are two ways to fail: one refused write, and a standing write problem. Both give the
    // same message, which quotes the name as typed.
    for (const bool refused : {true, false}) {
        AlbumPickerModel picker(model);
        if (refused)
            albums->failNextWrite(QStringLiteral("disk full"));
        else
            albums->setWriteProblem(QStringLiteral("The Pictures folder cannot be written"));
        createTyped(picker, QStringLiteral("New \"One\""));
        ASSERT_TRUE(picker.errorMessage().has_value());
        EXPECT_EQ(*picker.errorMessage(),
                  QStringLiteral("Could not create album \"New \"One\"\". Check your access to the Pictures folder."));
        EXPECT_TRUE(model.showingAlbumPicker());
        EXPECT_EQ(store->targetAlbum(), QStringLiteral("Dayloom"));
        EXPECT_EQ(picker.albums().size(), 2);
        picker.dismissError();
        EXPECT_FALSE(picker.errorMessage().has_value());
        // Clears the standing problem, so the next round starts with writable folders.
        albums->setWriteProblem({});
    }
}

TEST_F(AlbumPickerTest, CancelClosesAndTheListFollowsTheScreen)
{
    AlbumPickerModel picker(model);
    albums->addAlbum(QStringLiteral("Later"));
    // appear() reloads the list, and the picker reports the change through albumsChanged. "Later"
    // then sits between "Dayloom" and "Trips".
    model.appear();
    QSignalSpy listed(&picker, &AlbumPickerModel::albumsChanged);
    ASSERT_TRUE(listed.wait(5000));
    EXPECT_EQ(picker.albums().value(1), QStringLiteral("Later"));
    picker.cancel();
    EXPECT_FALSE(model.showingAlbumPicker());
}
