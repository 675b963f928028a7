#pragma once

#include <QDate>
#include <QLocale>
#include <QString>

namespace dayloom {

// A date with abbreviated month, day and year in the locale's own order: "Mar 5, 2025" in
// American English, "5. März 2025" in German.
QString mediumDateText(const QDate& date, const QLocale& locale = QLocale());

}  // namespace dayloom
