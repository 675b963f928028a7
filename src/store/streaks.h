#pragma once

#include "store/photo.h"

#include <QDate>
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <QUuid>

namespace dayloom {

// The diary's order and its streaks: pure functions of the photo list, the calendar's time zone
// and the present moment, so callers (the library, the reminder, dayloom-cli) and tests can pin
// each of them.

// Newest first; photos of equal date keep their order in `photos`.
PhotoList sortedPhotos(const PhotoList& photos);
// The calendar day of the photo in `zone`.
QDate dayOf(const Photo& photo, const QTimeZone& zone);
// Consecutive days with a photo, ending today or yesterday (in `zone`).
int currentStreak(const PhotoList& photos, const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone());
// The longest run of consecutive days with a photo.
int longestStreak(const PhotoList& photos, const QTimeZone& zone = QTimeZone::systemTimeZone());
// "12 photos · 5-day streak · best 9". Photos whose ids are in `unreadable` are counted but give
// no day to the streaks: a day kept only by a photo that cannot be seen was not kept.
QString librarySubtitle(const PhotoList& photos, const QDateTime& now,
                        const QTimeZone& zone = QTimeZone::systemTimeZone(), const QSet<QUuid>& unreadable = {});

}  // namespace dayloom
