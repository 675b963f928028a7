/*
 * Keeps the hand-made photo adjustments and their shared JSON file. decodeEntry throws BadEntry
 * for a malformed entry, and decodePhotoAdjustments catches it, drops only that entry and notes
 * why. A document that is not an array fails as a whole. Changes pass through storableAdjustment
 * and putAdjustment, so invalid eyes or faces never reach the map and empty entries are removed.
 * commit and update both run commitChanges, which locks, reads, applies the change, and writes
 * only when the entries differ.
 */
#include "store/photo_adjustments.h"

#include "platform/atomic_file.h"
#include "platform/json_text.h"
#include "platform/log.h"
#include "store/json_file.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dayloom {
namespace {

using nlohmann::json;

// Why one entry of the file is dropped.
struct BadEntry {
    // The cause in words; decodePhotoAdjustments prefixes it with the entry's 1-based position.
    QString reason;
};

QByteArray pointText(const QPointF& point)
{
    return '[' + jsonNumberText(point.x()) + ',' + jsonNumberText(point.y()) + ']';
}

// Absent and null both mean "not set".
const json* member(const json& object, const char* name)
{
    const auto found = object.find(name);
    // Returning nullptr for both makes an optional member written as null read the same as one
    // left out.
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<QPointF> eyeMember(const json& object, const char* name)
{
    const json* value = member(object, name);
    if (!value)
        return std::nullopt;
    // Any other shape throws, so the whole entry is dropped rather than half a point kept.
    if (!value->is_array() || value->size() != 2 || !(*value)[0].is_number() || !(*value)[1].is_number())
        throw BadEntry{QStringLiteral("\"%1\" is not a pair of numbers").arg(QLatin1String(name))};
    const double x = (*value)[0].get<double>();
    const double y = (*value)[1].get<double>();
    // Non-finite coordinates are refused here just as storableAdjustment refuses them on the way
    // in.
    if (!std::isfinite(x) || !std::isfinite(y))
        throw BadEntry{QStringLiteral("\"%1\" is not a pair of finite numbers").arg(QLatin1String(name))};
    return QPointF(x, y);
}

PhotoAdjustment decodeEntry(const json& element)
{
    if (!element.is_object())
        throw BadEntry{QStringLiteral("it is not an object")};
    const json* idValue = member(element, "id");
    if (!idValue || !idValue->is_string())
        throw BadEntry{QStringLiteral("it has no \"id\" text")};
    // Only bare 8-4-4-4-12 text is taken, so an id in braces or another form drops the entry.
    const std::optional<QUuid> id = parseUuidText(QString::fromStdString(idValue->get<std::string>()));
    if (!id)
        throw BadEntry{QStringLiteral("its \"id\" is not a UUID")};
    PhotoAdjustment adjustment{*id};
    adjustment.leftEye = eyeMember(element, "leftEye");
    adjustment.rightEye = eyeMember(element, "rightEye");
    // Both eyes are read first and only then compared, so a lone eye drops the whole entry.
    if (adjustment.leftEye.has_value() != adjustment.rightEye.has_value())
        throw BadEntry{QStringLiteral("it has only one eye")};
    if (const json* face = member(element, "faceIndex")) {
        // Any whole number from 0 (2.0 included: a JSON writer need not keep the difference).
        const double number = face->is_number() ? face->get<double>() : -1.0;
        if (!(number >= 0 && number <= std::numeric_limits<int>::max() && std::trunc(number) == number))
            throw BadEntry{QStringLiteral("its \"faceIndex\" is not a whole number from 0")};
        adjustment.faceIndex = int(number);
    }
    if (const json* excluded = member(element, "excluded")) {
        if (!excluded->is_boolean())
            throw BadEntry{QStringLiteral("its \"excluded\" is not true or false")};
        adjustment.excluded = excluded->get<bool>();
    }
    return adjustment;
}

bool isFinite(const std::optional<QPointF>& point)
{
    return point && std::isfinite(point->x()) && std::isfinite(point->y());
}

}  // namespace

PhotoAdjustment storableAdjustment(PhotoAdjustment adjustment)
{
    // If either eye is set but either is missing or non-finite, both are cleared, so a stored
    // entry has a full finite pair or no eyes.
    if ((adjustment.leftEye || adjustment.rightEye) && !(isFinite(adjustment.leftEye) && isFinite(adjustment.rightEye))) {
        logLine(QStringLiteral("Photo adjustments: the eyes of %1 left out: both must be finite numbers")
                    .arg(uuidText(adjustment.id)));
        adjustment.leftEye.reset();
        adjustment.rightEye.reset();
    }
    // A negative face index is dropped, matching the decoder's refusal of it.
    if (adjustment.faceIndex && *adjustment.faceIndex < 0) {
        logLine(QStringLiteral("Photo adjustments: the face of %1 left out: %2 is below 0")
                    .arg(uuidText(adjustment.id))
                    .arg(*adjustment.faceIndex));
        adjustment.faceIndex.reset();
    }
    return adjustment;
}

void putAdjustment(PhotoAdjustments& adjustments, const PhotoAdjustment& change)
{
    PhotoAdjustment adjustment = storableAdjustment(change);
    // An adjustment left with nothing after the cleanup removes the photo's entry rather than
    // storing an empty one.
    if (adjustment.isEmpty())
        adjustments.erase(adjustment.id);
    else
        adjustments.insert_or_assign(adjustment.id, std::move(adjustment));
}

void applyAdjustmentChange(PhotoAdjustments& adjustments, const QUuid& photoID, const AdjustmentChange& change)
{
    const auto found = adjustments.find(photoID);
    // A photo without an entry hands `change` an empty adjustment of that photo.
    PhotoAdjustment changed = change(found == adjustments.end() ? PhotoAdjustment{photoID} : found->second);
    // The id is forced back, so a change that returns another id cannot move the entry to another
    // photo.
    changed.id = photoID;
    putAdjustment(adjustments, changed);
}

QByteArray encodePhotoAdjustments(const PhotoAdjustments& adjustments)
{
    std::vector<const PhotoAdjustment*> entries;
    entries.reserve(adjustments.size());
    for (const auto& [id, adjustment] : adjustments) {
        if (!adjustment.isEmpty())
            entries.push_back(&adjustment);
    }
    // UuidHash uses the process's seed, so map order differs between runs; sorting by id text
    // makes the same entries always give the same bytes.
    std::sort(entries.begin(), entries.end(),
              [](const PhotoAdjustment* a, const PhotoAdjustment* b) { return uuidText(a->id) < uuidText(b->id); });
    QByteArray out("[");
    for (const PhotoAdjustment* adjustment : entries) {
        if (out.size() > 1)
            out += ',';
        out += "{\"id\":" + jsonStringText(uuidText(adjustment->id));
        // Both or neither: the decoder drops an entry with one eye.
        if (adjustment->hasManualEyes())
            out += ",\"leftEye\":" + pointText(*adjustment->leftEye) + ",\"rightEye\":" + pointText(*adjustment->rightEye);
        if (adjustment->faceIndex)
            out += ",\"faceIndex\":" + QByteArray::number(*adjustment->faceIndex);
        if (adjustment->excluded)
            out += ",\"excluded\":true";
        out += '}';
    }
    out += ']';
    return out;
}

std::optional<PhotoAdjustments> decodePhotoAdjustments(const QByteArray& bytes, QStringList* dropped)
{
    QString error;
    const std::optional<json> document = parseJson(bytes, &error);
    // Bad JSON or a non-array fails the whole file, which readForChange then sets aside; a bad
    // entry inside an array drops only itself.
    if (!document || !document->is_array())
        return std::nullopt;
    PhotoAdjustments adjustments;
    for (size_t i = 0; i < document->size(); ++i) {
        try {
            PhotoAdjustment adjustment = decodeEntry((*document)[i]);
            // An id already stored from an earlier non-empty entry drops this one. An earlier
            // empty entry was never stored, so it does not block a later one.
            if (adjustments.contains(adjustment.id))
                throw BadEntry{QStringLiteral("its photo has an entry before it")};
            if (!adjustment.isEmpty())
                adjustments.emplace(adjustment.id, std::move(adjustment));
        } catch (const BadEntry& bad) {
            if (dropped)
                *dropped << QStringLiteral("entry %1 left out: %2").arg(i + 1).arg(bad.reason);
        } catch (const json::exception& e) {
            if (dropped)
                *dropped << QStringLiteral("entry %1 left out: %2").arg(i + 1).arg(QString::fromUtf8(e.what()));
        }
    }
    return adjustments;
}

namespace {

// The file's entries as its bytes hold them, with what could not be read said in the log.
PhotoAdjustmentsFile::Commit decodedFile(QByteArray bytes)
{
    PhotoAdjustmentsFile::Commit result;
    result.bytes = std::move(bytes);
    if (result.bytes.isEmpty())
        return result;
    QStringList dropped;
    if (std::optional<PhotoAdjustments> adjustments = decodePhotoAdjustments(result.bytes, &dropped))
        result.adjustments = std::move(*adjustments);
    else
        logLine(QStringLiteral("Error loading photo adjustments: The file is not a JSON array of adjustments."));
    for (const QString& line : std::as_const(dropped))
        logLine(QStringLiteral("Photo adjustments: ") + line);
    return result;
}

}  // namespace

PhotoAdjustmentsFile::Commit PhotoAdjustmentsFile::read() const
{
    return decodedFile(readSharedFile(path_));
}

PhotoAdjustmentsFile::Commit PhotoAdjustmentsFile::commit(const std::vector<PhotoAdjustment>& changed,
                                                          const UuidSet& removedIDs) const
{
    return commitChanges([&](PhotoAdjustments& entries) {
        for (const QUuid& id : removedIDs)
            entries.erase(id);
        for (const PhotoAdjustment& change : changed)
            putAdjustment(entries, change);
    });
}

PhotoAdjustmentsFile::Commit PhotoAdjustmentsFile::update(const QUuid& photoID, const AdjustmentChange& change) const
{
    return commitChanges([&](PhotoAdjustments& entries) { applyAdjustmentChange(entries, photoID, change); });
}

PhotoAdjustmentsFile::Commit PhotoAdjustmentsFile::commitChanges(const std::function<void(PhotoAdjustments&)>& change) const
{
    Commit result;
    SharedFileLock lock(path_);
    if (!lock.acquire(QStringLiteral("photo adjustments"), &result.error))
        return result;
    const FileForChange current =
        readForChange(path_, [](const QByteArray& old) { return decodePhotoAdjustments(old).has_value(); });
    if (!current.error.isEmpty()) {
        logLine(QStringLiteral("Error saving photo adjustments: ") + current.error);
        result.error = QStringLiteral("the photo adjustments could not be read (%1)").arg(current.error);
        return result;
    }
    const Commit before = decodedFile(current.bytes);
    result.adjustments = before.adjustments;
    result.bytes = before.bytes;
    PhotoAdjustments merged = before.adjustments;
    change(merged);
    // Nothing to change: the file stays as it is (no empty file where there was none).
    if (merged == before.adjustments)
        return result;
    const QByteArray bytes = encodePhotoAdjustments(merged);
    // writeFileAtomically fills result.error directly, so on failure the caller gets the entries
    // as read, together with that error.
    if (!writeFileAtomically(path_, bytes, &result.error)) {
        logLine(QStringLiteral("Error saving photo adjustments: ") + result.error);
        return result;
    }
    result.written = true;
    result.adjustments = std::move(merged);
    result.bytes = bytes;
    return result;
}

}  // namespace dayloom
