/*
 * Reads and rewrites the shared photos metadata file. commit takes the shared lock and reads the
 * file with readForChange. It asks the caller's Additions what to add, given the records found,
 * then merges by id and writes atomically. It then runs an optional callback while still locked,
 * and restores the old content when that callback fails. read gives the file without the lock.
 */
#include "store/metadata_file.h"

#include "platform/atomic_file.h"
#include "platform/log.h"
#include "store/json_codecs.h"
#include "store/json_file.h"

#include <QFile>

namespace dayloom {

MetadataFile::Additions MetadataFile::adding(PhotoList records, StillWanted stillWanted)
{
    // The lambda holds its own records and predicate, so the Additions outlives the caller's
    // values; with no predicate, every call adds the records.
    return [records = std::move(records), stillWanted = std::move(stillWanted)](const PhotoList& now) -> std::optional<PhotoList> {
        if (stillWanted && !stillWanted(now))
            return std::nullopt;
        return records;
    };
}

MetadataFile::Commit MetadataFile::read() const
{
    Commit result;
    result.bytes = readSharedFile(path_);
    if (!result.bytes.isEmpty())
        result.records = decodePhotoList(result.bytes).value_or(PhotoList{});
    return result;
}

MetadataFile::Commit MetadataFile::commit(const Additions& additions, const UuidSet& deleted,
                                          const std::function<QString()>& whileLocked) const
{
    Commit result;
    SharedFileLock lock(path_);
    if (!lock.acquire(QStringLiteral("photos metadata"), &result.error))
        return result;
    const FileForChange current =
        readForChange(path_, [](const QByteArray& old) { return decodePhotoList(old).has_value(); });
    if (!current.error.isEmpty()) {
        logLine(QStringLiteral("Error saving photos metadata: ") + current.error);
        result.error = QStringLiteral("the diary's file could not be read (%1)").arg(current.error);
        return result;
    }
    Commit before;
    before.bytes = current.bytes;
    if (!before.bytes.isEmpty())
        before.records = decodePhotoList(before.bytes).value_or(PhotoList{});
    result.records = before.records;
    result.bytes = before.bytes;
    // Additions sees the records as read under the lock; a nullopt turns the change down before
    // anything is written.
    const std::optional<PhotoList> added = additions(result.records);
    if (!added) {
        result.wanted = false;
        return result;
    }
    PhotoList merged;
    merged.reserve(result.records.size() + added->size());
    UuidSet present;
    // Existing records come first, minus deleted ids and any repeat of an id, so a record the file
    // already holds wins over an addition with the same id. E.g. file {A,B}, deleted {B}, added
    // {A',C} (A' with A's id) gives {A,C}.
    for (const Photo& record : std::as_const(result.records)) {
        if (!deleted.contains(record.id) && present.insert(record.id).second)
            merged.push_back(record);
    }
    for (const Photo& record : *added) {
        if (present.insert(record.id).second)
            merged.push_back(record);
    }
    const QByteArray bytes = encodePhotoList(merged);
    QString error;
    if (!writeFileAtomically(path_, bytes, &error)) {
        logLine(QStringLiteral("Error saving photos metadata: ") + error);
        result.error = error;
        return result;
    }
    if (whileLocked) {
        if (const QString failed = whileLocked(); !failed.isEmpty()) {
            result.error = failed;
            // Put back the records as they were (no file, when there was none); if even that
            // fails, the new file stands.
            const bool putBack =
                before.bytes.isEmpty() ? QFile::remove(path_) : writeFileAtomically(path_, before.bytes, &error);
            // Once the old content is back, `written` stays false and the records stay as read. If
            // putting it back fails, the commit reports the new records as written, together with
            // the callback's error.
            if (putBack)
                return result;
            logLine(QStringLiteral("Error saving photos metadata: ") + error);
        }
    }
    result.written = true;
    result.records = std::move(merged);
    result.bytes = bytes;
    return result;
}

}  // namespace dayloom
