/*
 * Tests how PhotoStore loads and saves the daily reminder members of app_settings.json next to its
 * other settings. Each case writes the file into a temporary home before it builds a store,
 * because the store reads settings when it is made. A missing, null or malformed time falls back
 * to off at 20:00 while the rest still applies. A member of the wrong JSON type rejects the whole
 * file: the target album stays "Dayloom" and "Error loading settings: " is logged.
 */
#include "store/json_codecs.h"
#include "store/photo_store.h"
#include "support/fake_album_folders.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/test_images.h"

using namespace dayloom;
using namespace dayloom::test;

class ReminderSettingsTest : public TempHomeTest {
protected:
    std::unique_ptr<PhotoStore> startWith(const QByteArray& json)
    {
        writeBytes(home.documents() + QStringLiteral("/app_settings.json"), json);
        // Each store gets fresh fake album folders, so cases share nothing but the settings file.
        return std::make_unique<PhotoStore>(std::make_shared<FakeAlbumFolders>());
    }
};

TEST_F(ReminderSettingsTest, FilesWithAndWithoutTheReminderLoad)
{
    const struct {
        const char* json;
        bool applied;
        bool enabled;
        QTime time;
    } cases[] = {
        {R"({"targetAlbum":"T","overlayOpacity":0.5})", true, false, QTime(20, 0)},
        {R"({"targetAlbum":"T","overlayOpacity":0.5,"dailyReminderEnabled":true,"dailyReminderTime":"07:30"})", true, true, QTime(7, 30)},
        {R"({"targetAlbum":"T","overlayOpacity":0.5,"dailyReminderEnabled":null,"dailyReminderTime":null})", true, false, QTime(20, 0)},
        // A time that is not 24-hour "HH:MM" falls back to its default; the rest still applies.
        {R"({"targetAlbum":"T","overlayOpacity":0.5,"dailyReminderEnabled":true,"dailyReminderTime":"24:00"})", true, true, QTime(20, 0)},
        {R"({"targetAlbum":"T","overlayOpacity":0.5,"dailyReminderTime":"7:30"})", true, false, QTime(20, 0)},
        // A member of the wrong JSON type spoils the file, as for the other members.
        {R"({"targetAlbum":"T","overlayOpacity":0.5,"dailyReminderEnabled":"yes"})", false, false, QTime(20, 0)},
        {R"({"targetAlbum":"T","overlayOpacity":0.5,"dailyReminderTime":1930})", false, false, QTime(20, 0)},
    };
    for (const auto& c : cases) {
        // Captures log lines for this case only, so one case's error does not count for the next.
        LogCapture log;
        const auto store = startWith(QByteArray(c.json));
        EXPECT_EQ(store->targetAlbum(), c.applied ? QStringLiteral("T") : QStringLiteral("Dayloom")) << c.json;
        EXPECT_EQ(store->dailyReminderEnabled(), c.enabled) << c.json;
        EXPECT_EQ(store->dailyReminderTime(), c.time) << c.json;
        EXPECT_EQ(log.lines().filter(QStringLiteral("Error loading settings: ")).isEmpty(), c.applied) << c.json;
    }
}

TEST_F(ReminderSettingsTest, SavingKeepsTheFiveMembersAndAddsTheTwoOnceSet)
{
    // The file lacks three of the saved members. Saving writes all five in a fixed order and no
    // privacyBlurGalleryPreviews member.
    const auto store = startWith(R"({"targetAlbum":"Old","overlayOpacity":0.5,"privacyBlurGalleryPreviews":true})");
    const QByteArray five("{\"targetAlbum\":\"Old\",\"overlayOpacity\":0.5,\"useNativeResolution\":false,"
                          "\"hidePhotosInGallery\":true,\"defaultCameraPosition\":\"front\"");
    auto saved = [&] {
        store->saveSettings();
        QFile file(store->settingsPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // An untouched reminder leaves the file in its five-member form.
    EXPECT_EQ(saved(), five + '}');
    // Setting only the time adds both reminder members, with enabled written as false.
    store->setDailyReminderTime(QTime(9, 5));
    EXPECT_EQ(saved(), five + ",\"dailyReminderEnabled\":false,\"dailyReminderTime\":\"09:05\"}");
    // Setting the default time back does not drop the members once they have been added.
    store->setDailyReminderTime(QTime(20, 0));
    store->setDailyReminderEnabled(true);
    EXPECT_EQ(saved(), five + ",\"dailyReminderEnabled\":true,\"dailyReminderTime\":\"20:00\"}");
}

TEST(ReminderTimeText, RoundTripsOnlyTwentyFourHourText)
{
    EXPECT_EQ(reminderTimeText(QTime(7, 5)), QStringLiteral("07:05"));
    EXPECT_EQ(parseReminderTime(QStringLiteral("23:59")), QTime(23, 59));
    EXPECT_EQ(parseReminderTime(QStringLiteral("00:00")), QTime(0, 0));
    // Each bad form is rejected: hour 24, a one-digit hour, minute 60, seconds, a leading space,
    // empty text and letters.
    for (const char* bad : {"24:00", "7:30", "07:60", "07:30:00", " 07:30", "", "ab:cd"})
        EXPECT_FALSE(parseReminderTime(QLatin1String(bad)).has_value()) << bad;
}
