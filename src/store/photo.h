#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace dayloom {

// One daily photo. `date` keeps the stored value exactly: seconds since 2001-01-01 00:00:00 UTC,
// the form the metadata file uses, so reading and writing a file never changes a date.
struct Photo {
    QUuid id;
    double date = 0;
    // A JPEG file name in the storage folder, or the local identifier of a library asset.
    QString filename;

    QString idText() const;            // canonical upper-case UUID text
    QDateTime dateTime() const;        // `date` as a UTC date-time (millisecond precision)

    friend bool operator==(const Photo&, const Photo&) = default;
};

using PhotoList = std::vector<Photo>;

// Seconds between 1970-01-01 and 2001-01-01, both UTC.
inline constexpr double kReferenceDateOffset = 978307200.0;

double referenceSecondsFrom(const QDateTime& dateTime);
QDateTime dateTimeFromReferenceSeconds(double seconds);

// Canonical upper-case 8-4-4-4-12 text of `id`.
QString uuidText(const QUuid& id);
// Parses exactly 8-4-4-4-12 hexadecimal text in either letter case; none otherwise.
std::optional<QUuid> parseUuidText(const QString& text);

}  // namespace dayloom

Q_DECLARE_METATYPE(dayloom::Photo)
