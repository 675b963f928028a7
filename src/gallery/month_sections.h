#pragma once

#include "store/streaks.h"

#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <vector>

namespace dayloom {

// The library screen's grouping by month: a pure function of the photo list, the calendar's time
// zone and locale, so callers (and tests) can pin each of them.

struct MonthSection {
    QString monthKey;  // "MMMM yyyy" in the given locale, e.g. "March 2025"
    PhotoList photos;  // newest first
};

// One section per calendar month in `zone`, newest month first.
std::vector<MonthSection> monthSections(const PhotoList& photos, const QTimeZone& zone = QTimeZone::systemTimeZone(),
                                        const QLocale& locale = QLocale());

}  // namespace dayloom
