#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QUuid>

#include <QHashFunctions>

#include <optional>
#include <unordered_set>
#include <vector>

namespace dayloom {

// One daily photo. `date` keeps the stored value exactly: seconds since 2001-01-01 00:00:00 UTC,
// the form the metadata file uses, so reading and writing a file never changes a date.
struct Photo {
    QUuid id;
    double date = 0;
    // A JPEG file name in the storage folder, or the album path of a photo in the album folders.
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

// A set of photo ids. QUuid's own hash folds its 128 bits into one word by XOR, so ids written
// into a shared file by someone else can be made to collide and turn every look-up into a scan;
// this one hashes all 16 bytes with the process's random seed.
struct UuidHash {
    size_t operator()(const QUuid& id) const noexcept { return qHashBits(&id, sizeof(QUuid), qGlobalQHashSeed()); }
};
using UuidSet = std::unordered_set<QUuid, UuidHash>;

}  // namespace dayloom

Q_DECLARE_METATYPE(dayloom::Photo)
