#include "store/streaks.h"

#include <gtest/gtest.h>

#include <vector>

using namespace dayloom;

namespace {

// Tests pin the calendar: a zone one hour ahead of UTC and a fixed moment.
const QTimeZone kZone(3600);
const QDateTime kNow(QDate(2025, 3, 20), QTime(12, 0), kZone);

Photo photoAt(const QDateTime& when, const char* name = "")
{
    return Photo{QUuid::createUuid(), referenceSecondsFrom(when), QString::fromUtf8(name)};
}

// A photo at noon, local time, `daysAgo` days before kNow.
Photo daysAgo(int days) { return photoAt(kNow.addDays(-days)); }

PhotoList photosOnDays(std::initializer_list<int> daysBefore)
{
    PhotoList photos;
    for (int days : daysBefore)
        photos.push_back(daysAgo(days));
    return photos;
}

}  // namespace

TEST(Streaks, CountConsecutiveDaysEndingTodayOrYesterday)
{
    const struct {
        const char* name;
        PhotoList photos;
        int current, longest;
        QString subtitle;
    } cases[] = {
        {"no photos", {}, 0, 0, "0 photos"},
        {"one today", photosOnDays({0}), 1, 1, "1 photos \u00B7 1-day streak"},
        {"three days, three photos today", photosOnDays({0, 0, 0, 1, 2}), 3, 3, "5 photos \u00B7 3-day streak"},
        {"three days up to yesterday", photosOnDays({1, 2, 3}), 3, 3, "3 photos \u00B7 3-day streak"},
        {"run of four ended two days ago", photosOnDays({2, 3, 4, 5}), 0, 4, "4 photos \u00B7 best 4"},
        {"single photo three days ago", photosOnDays({3}), 0, 1, "1 photos \u00B7 best 1"},
        {"a gap splits a run", photosOnDays({10, 9, 7, 6, 5}), 0, 3, "5 photos \u00B7 best 3"},
        {"future photo counts only for the longest", photosOnDays({-1, 0}), 1, 2, "2 photos \u00B7 1-day streak \u00B7 best 2"},
        {"current shorter than best", photosOnDays({0, 1, 5, 6, 7, 8}), 2, 4, "6 photos \u00B7 2-day streak \u00B7 best 4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(currentStreak(c.photos, kNow, kZone), c.current) << c.name;
        EXPECT_EQ(longestStreak(c.photos, kZone), c.longest) << c.name;
        EXPECT_EQ(librarySubtitle(c.photos, kNow, kZone), c.subtitle) << c.name;
    }
}

// A photo known to be unreadable is still one of the library's photos, but the day it stands for
// was not kept: it counts in the number and not in either streak.
TEST(Streaks, UnreadablePhotosAreCountedButKeepNoDay)
{
    const PhotoList photos = photosOnDays({0, 1, 1, 2, 4, 5, 6, 7});
    const auto idsAt = [&](std::initializer_list<int> positions) {
        QSet<QUuid> ids;
        for (int position : positions)
            ids.insert(photos[size_t(position)].id);
        return ids;
    };
    const struct {
        const char* name;
        QSet<QUuid> unreadable;
        QString subtitle;
    } cases[] = {
        {"all readable", {}, "8 photos · 3-day streak · best 4"},
        {"today's only photo", idsAt({0}), "8 photos · 2-day streak · best 4"},
        {"one of yesterday's two photos", idsAt({1}), "8 photos · 3-day streak · best 4"},
        {"both of yesterday's photos", idsAt({1, 2}), "8 photos · 1-day streak · best 4"},
        {"inside the older run", idsAt({5}), "8 photos · 3-day streak"},
        {"every photo", idsAt({0, 1, 2, 3, 4, 5, 6, 7}), "8 photos"},
        {"ids of photos no longer listed", {QUuid::createUuid()}, "8 photos · 3-day streak · best 4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(librarySubtitle(photos, kNow, kZone, c.unreadable), c.subtitle) << c.name;
}

TEST(Streaks, DaysAreCalendarDaysOfTheLocalTimeZone)
{
    // 23:30 and 00:30 local are two days here, although both fall on one UTC day.
    const PhotoList photos{
        photoAt(QDateTime(QDate(2025, 3, 19), QTime(0, 30), kZone)),
        photoAt(QDateTime(QDate(2025, 3, 18), QTime(23, 30), kZone)),
    };
    const QDateTime justAfterMidnight(QDate(2025, 3, 20), QTime(0, 5), kZone);
    EXPECT_EQ(currentStreak(photos, justAfterMidnight, kZone), 2);
    EXPECT_EQ(currentStreak(photos, justAfterMidnight, QTimeZone(-3 * 3600)), 1);
    EXPECT_EQ(longestStreak(photos, QTimeZone(-3 * 3600)), 1);
    // A day later the streak is no longer current.
    EXPECT_EQ(currentStreak(photos, justAfterMidnight.addDays(1), kZone), 0);
}
