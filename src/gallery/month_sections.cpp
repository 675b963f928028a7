/*
 * Groups photos into month sections in the order sortedPhotos() yields them: each photo's day in
 * the given zone picks its month, and a hash from month label to section position lets a photo
 * join its section even when it does not follow that month's previous photo.
 */
#include "gallery/month_sections.h"

#include <QHash>

namespace dayloom {

std::vector<MonthSection> monthSections(const PhotoList& photos, const QTimeZone& zone, const QLocale& locale)
{
    std::vector<MonthSection> sections;
    QHash<QString, size_t> positionOfKey;
    // Formatting is the costly part; each (year, month) is formatted once.
    QHash<int, QString> keyOfMonth;
    for (const Photo& photo : sortedPhotos(photos)) {
        const QDate day = dayOf(photo, zone);
        // One int per calendar month, e.g. March 2025 gives 2025 × 12 + 3 = 24303.
        const int month = day.year() * 12 + day.month();
        auto key = keyOfMonth.constFind(month);
        if (key == keyOfMonth.constEnd())
            key = keyOfMonth.insert(month, locale.toString(day, QStringLiteral("MMMM yyyy")));
        if (const auto position = positionOfKey.constFind(*key); position != positionOfKey.constEnd()) {
            sections[*position].photos.push_back(photo);
        } else {
            positionOfKey.insert(*key, sections.size());
            sections.push_back(MonthSection{*key, {photo}});
        }
    }
    return sections;
}

}  // namespace dayloom
