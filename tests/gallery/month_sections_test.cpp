/*
 * Tests how photos are grouped into month sections and how times of day are written. photoAt turns
 * a QDateTime into a Photo with a new id, its time in reference seconds and the given name as its
 * filename. monthSections keys each section by month name and year in the given zone and locale.
 * Sections run newest month first, and the photos inside them newest first. Photos with equal
 * times keep their input order, the same order sortedPhotos gives.
 */
#include "gallery/date_text.h"
#include "gallery/month_sections.h"

#include <gtest/gtest.h>

#include <vector>

using namespace dayloom;

namespace {

// Tests pin the calendar: a zone one hour ahead of UTC and an English locale.
const QTimeZone kZone(3600);
// A fixed zone and locale keep month names and day boundaries independent of the machine that runs
// the tests.
const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

// The name goes into filename, so photos with equal times can be told apart.
Photo photoAt(const QDateTime& when, const char* name = "")
{
    return Photo{QUuid::createUuid(), referenceSecondsFrom(when), QString::fromUtf8(name)};
}

}  // namespace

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
    // No photos give no sections.
    EXPECT_TRUE(monthSections({}, kZone, kEnglish).empty());

    // 23:30 on 31 March here is already April in a zone two hours further east.
    EXPECT_EQ(monthSections({lateMarch2025}, QTimeZone(3 * 3600), kEnglish)[0].monthKey, QStringLiteral("April 2025"));
}

TEST(MonthSections, EqualDatesKeepTheStoreOrder)
{
    const QDateTime same(QDate(2025, 3, 2), QTime(9, 0), kZone);
    const PhotoList photos{photoAt(same, "a"), photoAt(same.addDays(1), "newer"), photoAt(same, "b")};
    // "newer" is a day later and leads; "a" and "b" share a time and keep their input order.
    const PhotoList sorted = sortedPhotos(photos);
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].filename, QStringLiteral("newer"));
    EXPECT_EQ(sorted[1].filename, QStringLiteral("a"));
    EXPECT_EQ(sorted[2].filename, QStringLiteral("b"));
    // The section uses the same order as sortedPhotos.
    EXPECT_EQ(monthSections(photos, kZone, kEnglish)[0].photos, sorted);
}

TEST(DateText, TimesOfDayInHoursAndMinutesInTheLocalesForm)
{
    const QTime time(8, 30, 45);
    const struct {
        QLocale::Language language;
        QLocale::Territory territory;
        const char* expected;  // empty: only checked for carrying no seconds
    } cases[] = {
        {QLocale::C, QLocale::AnyTerritory, "08:30"},
        {QLocale::German, QLocale::Germany, "08:30"},
        {QLocale::English, QLocale::UnitedStates, ""},
        {QLocale::Finnish, QLocale::Finland, ""},
        {QLocale::Japanese, QLocale::Japan, ""},
    };
    for (const auto& c : cases) {
        const QLocale locale(c.language, c.territory);
        const QString text = shortTimeText(time, locale);
        SCOPED_TRACE(locale.name().toStdString() + " " + text.toStdString());
        // An empty expected string skips the exact comparison.
        if (*c.expected)
            EXPECT_EQ(text, QString::fromUtf8(c.expected));
        // The minutes must be present and the seconds absent in every locale.
        EXPECT_TRUE(text.contains(QStringLiteral("30")));
        EXPECT_FALSE(text.contains(QStringLiteral("45")));
    }
}
