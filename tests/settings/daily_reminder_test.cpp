/*
 * Tests the daily reminder in two ways. dueReminder is a pure decision from the clock, a time
 * zone, the photos, the enabled flag, the reminder time and the last day reminded. DailyReminder
 * reads its time from a supplied clock and reloads the store before it decides. It emits
 * reminderDue at most once per local day, including when it first checks after the time has
 * passed. All times are in New York in March 2026, so the local calendar day, not the UTC day,
 * decides.
 */
#include "settings/daily_reminder.h"
#include "store/json_codecs.h"
#include "store/photo_store.h"
#include "support/fake_album_folders.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace dayloom;
using namespace dayloom::test;

namespace {

const QTimeZone kNewYork("America/New_York");

QDateTime newYork(int day, int hour, int minute = 0)
{
    // For example, newYork(10, 23, 30) is 23:30 local on the 10th, which is already the 11th in
    // UTC.
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), kNewYork);
}

Photo photoAt(const QDateTime& when)
{
    // Each photo gets a fresh id, so two photos at the same instant still differ.
    return Photo{QUuid::createUuid(), referenceSecondsFrom(when), QStringLiteral("p.jpg")};
}

}  // namespace

TEST(DueReminder, DecidesFromTheClockThePhotosAndTheSettings)
{
    ASSERT_TRUE(kNewYork.isValid());
    // Named for 20:00, the reminder time that every case here uses.
    const QTime eight(20, 0);
    const QString title = QStringLiteral("Time for today's photo");
    const PhotoList twoDays{photoAt(newYork(9, 8)), photoAt(newYork(10, 21))};
    const struct {
        const char* what;
        QDateTime now;
        PhotoList photos;
        bool enabled;
        std::optional<QDate> lastReminded;
        std::optional<QString> body;  // none: not due
    } cases[] = {
        {"off", newYork(11, 21), {}, false, {}, std::nullopt},
        {"before its time", newYork(11, 19, 59), twoDays, true, {}, std::nullopt},
        {"at its time, no streak", newYork(11, 20), {}, true, {}, QString()},
        {"at its time, a streak to keep", newYork(11, 20), twoDays, true, {}, QStringLiteral("Keep your 2-day streak going.")},
        {"today has a photo", newYork(11, 22), {photoAt(newYork(11, 0, 30))}, true, {}, std::nullopt},
        // 23:30 in New York is already the next day in UTC: the local day decides.
        {"late photo yesterday", newYork(11, 20), {photoAt(newYork(10, 23, 30))}, true, {}, QStringLiteral("Keep your 1-day streak going.")},
        {"already reminded today", newYork(11, 23), {}, true, QDate(2026, 3, 11), std::nullopt},
        {"reminded yesterday", newYork(11, 23), {}, true, QDate(2026, 3, 10), QString()},
        {"after midnight, before the time", newYork(12, 2), {}, true, QDate(2026, 3, 10), std::nullopt},
        // The clock itself in another zone: the same instant counts.
        {"now given in UTC", newYork(11, 20).toUTC(), {}, true, {}, QString()},
    };
    // A due notice always carries the same title. Its body is empty without a streak; otherwise it
    // counts the days, as with the 9th and the 10th giving "2-day".
    for (const auto& c : cases) {
        const std::optional<ReminderNotice> notice = dueReminder(c.now, kNewYork, c.photos, c.enabled, eight, c.lastReminded);
        // Presence is checked first, so *c.body is only read when a notice is expected.
        ASSERT_EQ(notice.has_value(), c.body.has_value()) << c.what;
        if (notice) {
            EXPECT_EQ(*notice, (ReminderNotice{title, *c.body})) << c.what;
        }
    }
}

class DailyReminderTest : public TempHomeTest {
protected:
    DailyReminderTest()
    {
        // Without a writable Pictures folder the metadata file is the diary, read again on every refresh.
        albums->setWriteProblem(QStringLiteral("The Pictures folder cannot be written"));
        // A single photo on the 10th gives a 1-day streak on the 11th.
        writePhotos({photoAt(newYork(10, 9))});
        store = std::make_unique<PhotoStore>(albums);
        store->setDailyReminderEnabled(true);
        // The clock lambda reads the member now, so a test moves time just by assigning to it.
        reminder = std::make_unique<DailyReminder>(*store, [this] { return now; }, kNewYork);
    }

    // What another program (dayloom-cli import) leaves in the metadata file.
    void writePhotos(const PhotoList& photos)
    {
        writeBytes(home.documents() + QStringLiteral("/photos_metadata.json"), encodePhotoList(photos));
    }

    std::shared_ptr<FakeAlbumFolders> albums = std::make_shared<FakeAlbumFolders>();
    std::unique_ptr<PhotoStore> store;
    // Noon on the 11th, before the 20:00 reminder time.
    QDateTime now = newYork(11, 12);
    std::unique_ptr<DailyReminder> reminder;
};

TEST_F(DailyReminderTest, RemindsOnceADayAndOnWakingAfterItsTime)
{
    QSignalSpy due(reminder.get(), &DailyReminder::reminderDue);
    reminder->check();
    EXPECT_EQ(due.count(), 0);

    // The computer slept through 20:00 and wakes at 23:10: the first look reminds.
    now = newYork(11, 23, 10);
    // The first check after 20:00 is due, even though no check ran at 20:00 itself.
    reminder->check();
    ASSERT_EQ(due.count(), 1);
    EXPECT_EQ(due[0][0].value<ReminderNotice>().body, QStringLiteral("Keep your 1-day streak going."));
    // Further checks on the same local day, at 23:10 and 23:50, emit nothing more.
    reminder->check();
    now = newYork(11, 23, 50);
    reminder->check();
    EXPECT_EQ(due.count(), 1);

    // The next day has its own reminder.
    now = newYork(12, 20, 1);
    reminder->check();
    EXPECT_EQ(due.count(), 2);
}

TEST_F(DailyReminderTest, APhotoOfTodayAddedByAnotherProgramCancelsIt)
{
    QSignalSpy due(reminder.get(), &DailyReminder::reminderDue);
    // The metadata file changes behind the store. The check reloads it and sees a photo of today
    // at 18:00, so nothing is due.
    writePhotos({photoAt(newYork(10, 9)), photoAt(newYork(11, 18))});
    now = newYork(11, 20, 30);
    reminder->check();
    EXPECT_EQ(due.count(), 0);
    EXPECT_EQ(store->photos().size(), 2u);  // the look reloaded the list first
}

TEST_F(DailyReminderTest, ChangingTheTimeOrSwitchingItOffIsHeeded)
{
    QSignalSpy due(reminder.get(), &DailyReminder::reminderDue);
    now = newYork(11, 20, 30);
    // At 20:30 the reminder, now moved to 21:00, is not yet due. Switched off at 21:30, it stays
    // silent.
    store->setDailyReminderTime(QTime(21, 0));
    reminder->check();
    store->setDailyReminderEnabled(false);
    now = newYork(11, 21, 30);
    reminder->check();
    EXPECT_EQ(due.count(), 0);
    store->setDailyReminderEnabled(true);
    // Switched on again at 21:30 with no reminder sent yet today, it is due at once.
    reminder->check();
    EXPECT_EQ(due.count(), 1);
}
