#include "gallery/month_sections.h"

#include <gtest/gtest.h>

#include <vector>

using namespace dayloom;

namespace {

// Tests pin the calendar: a zone one hour ahead of UTC, an English locale and a fixed moment.
const QTimeZone kZone(3600);
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);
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

TEST(MonthSections, GroupNewestMonthFirstWithPhotosNewestFirst)
{
    const Photo march2025 = photoAt(QDateTime(QDate(2025, 3, 2), QTime(9, 0), kZone), "m25");
    const Photo lateMarch2025 = photoAt(QDateTime(QDate(2025, 3, 31), QTime(23, 30), kZone), "late");
    const Photo february2025 = photoAt(QDateTime(QDate(2025, 2, 14), QTime(9, 0), kZone), "f25");
    const Photo march2024 = photoAt(QDateTime(QDate(2024, 3, 2), QTime(9, 0), kZone), "m24");
    const std::vector<MonthSection> sections =
        monthSections({march2024, march2025, february2025, lateMarch2025}, kZone, kEnglish);

    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].monthKey, QStringLiteral("March 2025"));
    EXPECT_EQ(sections[0].photos, (PhotoList{lateMarch2025, march2025}));
    EXPECT_EQ(sections[1].monthKey, QStringLiteral("February 2025"));
    EXPECT_EQ(sections[2].monthKey, QStringLiteral("March 2024"));
    EXPECT_TRUE(monthSections({}, kZone, kEnglish).empty());

    // 23:30 on 31 March here is already April in a zone two hours further east.
    EXPECT_EQ(monthSections({lateMarch2025}, QTimeZone(3 * 3600), kEnglish)[0].monthKey, QStringLiteral("April 2025"));
}

TEST(MonthSections, EqualDatesKeepTheStoreOrder)
{
    const QDateTime same(QDate(2025, 3, 2), QTime(9, 0), kZone);
    const PhotoList photos{photoAt(same, "a"), photoAt(same.addDays(1), "newer"), photoAt(same, "b")};
    const PhotoList sorted = sortedPhotos(photos);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].filename, QStringLiteral("newer"));
    EXPECT_EQ(sorted[1].filename, QStringLiteral("a"));
    EXPECT_EQ(sorted[2].filename, QStringLiteral("b"));
    EXPECT_EQ(monthSections(photos, kZone, kEnglish)[0].photos, sorted);
}
