/*
 * Turns a photo list into the set of distinct calendar days in a given time zone, counts the
 * current and longest runs of consecutive days, and builds the library subtitle from the photo
 * count and those runs.
 */
#include "store/streaks.h"

#include <QStringList>

#include <algorithm>
#include <iterator>
#include <set>

namespace dayloom {
namespace {

std::set<QDate> photoDays(const PhotoList& photos, const QTimeZone& zone)
{
    // A std::set holds each day once, however many photos it has, and iterates in ascending order,
    // which longestStreak relies on.
    std::set<QDate> days;
    for (const Photo& photo : photos)
        days.insert(dayOf(photo, zone));
    return days;
}

}  // namespace

QDate dayOf(const Photo& photo, const QTimeZone& zone)
{
    return photo.dateTime().toTimeZone(zone).date();
}

PhotoList sortedPhotos(const PhotoList& photos)
{
    PhotoList sorted = photos;
    // Newest first; stable, so photos with equal dates keep their input order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Photo& a, const Photo& b) { return a.date > b.date; });
    return sorted;
}

int currentStreak(const PhotoList& photos, const QDateTime& now, const QTimeZone& zone)
{
    const std::set<QDate> days = photoDays(photos, zone);
    if (days.empty())
        return 0;
    QDate day = now.toTimeZone(zone).date();
    // A day without a photo yet does not break the streak: with photos on the 3rd, 4th and 5th and
    // now on the 6th, counting starts at the 5th and gives 3.
    if (!days.contains(day))
        day = day.addDays(-1);
    int count = 0;
    while (days.contains(day)) {
        ++count;
        day = day.addDays(-1);
    }
    return count;
}

int longestStreak(const PhotoList& photos, const QTimeZone& zone)
{
    const std::set<QDate> days = photoDays(photos, zone);
    // Zero or one day is returned as it is: 0 or 1.
    if (days.size() < 2)
        return int(days.size());
    int best = 1;
    int run = 1;
    for (auto previous = days.begin(), it = std::next(days.begin()); it != days.end(); previous = it++) {
        const QDate next = previous->addDays(1);
        // An invalid date from addDays never matches, so the run restarts.
        if (next.isValid() && next == *it) {
            ++run;
            best = std::max(best, run);
        } else {
            run = 1;
        }
    }
    return best;
}

QString librarySubtitle(const PhotoList& photos, const QDateTime& now, const QTimeZone& zone,
                        const QSet<QUuid>& unreadable)
{
    QStringList parts{QString::number(photos.size()) + QStringLiteral(" photos")};
    PhotoList kept;
    // Unreadable photos count in the total but not in either streak.
    std::copy_if(photos.begin(), photos.end(), std::back_inserter(kept),
                 [&](const Photo& photo) { return !unreadable.contains(photo.id); });
    const int current = currentStreak(kept, now, zone);
    const int longest = longestStreak(kept, zone);
    if (current > 0)
        parts << QString::number(current) + QStringLiteral("-day streak");
    // The best run is shown only when it exceeds the current one.
    if (longest > current)
        parts << QStringLiteral("best ") + QString::number(longest);
    return parts.join(QStringLiteral(" \u00B7 "));
}

}  // namespace dayloom
