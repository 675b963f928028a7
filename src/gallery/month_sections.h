#pragma once

#include "store/photo.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUuid>

#include <vector>

namespace dayloom {

// The library screen's grouping and summary: pure functions of the photo list, the calendar's
// time zone and locale, and the present moment, so callers (and tests) can pin each of them.

struct MonthSection {
    QString monthKey;  // "MMMM yyyy" in the given locale, e.g. "March 2025"
    PhotoList photos;  // newest first
};

// Newest first; photos of equal date keep their order in `photos`.
PhotoList sortedPhotos(const PhotoList& photos);
// One section per calendar month in `zone`, newest month first.
std::vector<MonthSection> monthSections(const PhotoList& photos, const QTimeZone& zone = QTimeZone::systemTimeZone(),
                                        const QLocale& locale = QLocale());
// Consecutive days with a photo, ending today or yesterday (in `zone`).
int currentStreak(const PhotoList& photos, const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone());
// The longest run of consecutive days with a photo.
int longestStreak(const PhotoList& photos, const QTimeZone& zone = QTimeZone::systemTimeZone());
// "12 photos · 5-day streak · best 9". Photos whose ids are in `unreadable` are counted but give
// no day to the streaks: a day kept only by a photo that cannot be seen was not kept.
QString librarySubtitle(const PhotoList& photos, const QDateTime& now,
                        const QTimeZone& zone = QTimeZone::systemTimeZone(), const QSet<QUuid>& unreadable = {});

}  // namespace dayloom
