/*
 * Converts photo dates between seconds since the 2001 reference date and UTC QDateTime, and photo
 * ids to and from upper-case UUID text.
 */
#include "store/photo.h"

#include <QRegularExpression>

#include <cmath>

namespace dayloom {

QString Photo::idText() const { return uuidText(id); }

QDateTime Photo::dateTime() const { return dateTimeFromReferenceSeconds(date); }

double referenceSecondsFrom(const QDateTime& dateTime)
{
    return double(dateTime.toMSecsSinceEpoch()) / 1000.0 - kReferenceDateOffset;
}

QDateTime dateTimeFromReferenceSeconds(double seconds)
{
    // Rounded to whole milliseconds, so e.g. 0.0004 s becomes 0.4 ms and maps to the reference
    // instant itself.
    const double msecs = std::round((seconds + kReferenceDateOffset) * 1000.0);
    return QDateTime::fromMSecsSinceEpoch(qint64(msecs), Qt::UTC);
}

QString uuidText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> parseUuidText(const QString& text)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    // The pattern refuses braced and other forms that QUuid::fromString would take, so only bare
    // 8-4-4-4-12 text parses.
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    return QUuid::fromString(text);
}

}  // namespace dayloom
