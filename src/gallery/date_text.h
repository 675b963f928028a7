#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

namespace dayloom {

// A date with abbreviated month, day and year in the locale's own order: "Mar 5, 2025" in
// American English, "5. März 2025" in German.
QString mediumDateText(const QDate& date, const QLocale& locale = QLocale());
// A time of day in hours and minutes in the locale's own form: "08:30", "8:30 AM". Some locales'
// short form carries seconds, which say nothing about a daily photo.
QString shortTimeText(const QTime& time, const QLocale& locale = QLocale());

}  // namespace dayloom
