#include "gallery/date_text.h"

#include <QRegularExpression>

namespace dayloom {

QString mediumDateText(const QDate& date, const QLocale& locale)
{
    // Qt offers long and short forms only; the long form without its weekday and with the month
    // abbreviated is the medium one.
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(QStringLiteral("d{4}[,.]?\\s*|\\s*,?\\s*d{4}"));
    format.remove(weekday);
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return locale.toString(date, format.trimmed());
}

QString shortTimeText(const QTime& time, const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    static const QRegularExpression seconds(QStringLiteral("[:.]s{1,2}(\\.z+)?"));
    format.remove(seconds);
    return locale.toString(time, format);
}

}  // namespace dayloom
