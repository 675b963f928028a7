#pragma once

#include "store/photo.h"

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>
#include <unordered_map>
#include <vector>

namespace dayloom {

// What the person fixed by hand on one photo: eyes placed by hand (both or neither, in the photo's
// own pixels after its EXIF orientation), which of several faces counts, and whether the photo is
// left out of time-lapses. An adjustment with none of these set is no adjustment.
struct PhotoAdjustment {
    QUuid id;
    std::optional<QPointF> leftEye = std::nullopt;
    std::optional<QPointF> rightEye = std::nullopt;
    std::optional<int> faceIndex = std::nullopt;
    bool excluded = false;

    bool hasManualEyes() const { return leftEye.has_value() && rightEye.has_value(); }
    bool isEmpty() const { return !leftEye && !rightEye && !faceIndex && !excluded; }

    friend bool operator==(const PhotoAdjustment&, const PhotoAdjustment&) = default;
};

using PhotoAdjustments = std::unordered_map<QUuid, PhotoAdjustment, UuidHash>;

// What one change makes of a photo's adjustment, given the adjustment it has at that moment (an
// empty one of the photo when it has none). Called on any thread, possibly more than once.
using AdjustmentChange = std::function<PhotoAdjustment(const PhotoAdjustment& now)>;

// `adjustment` as the file can hold it: a lone eye, an eye that is not a finite number (both eyes
// go then) and a negative faceIndex are dropped, each with a log line.
PhotoAdjustment storableAdjustment(PhotoAdjustment adjustment);
// Puts `adjustment`, made storable, in place of its photo's entry (an empty one removes it).
void putAdjustment(PhotoAdjustments& adjustments, const PhotoAdjustment& adjustment);
// Puts what `change` makes of the entry of `photoID` in its place, as putAdjustment() does.
void applyAdjustmentChange(PhotoAdjustments& adjustments, const QUuid& photoID, const AdjustmentChange& change);

// photo_adjustments.json, next to photos_metadata.json and shared the same way by every process:
// a JSON array of {id, leftEye?: [x, y], rightEye?: [x, y], faceIndex?, excluded?}. Each change is
// a read-merge-write under the file's own lock, by id, so another process's entries are kept; an
// unreadable file is set aside, never overwritten. Any thread; a commit may wait for another
// process's lock, so never on the main thread.
class PhotoAdjustmentsFile {
public:
    struct Commit {
        bool written = false;
        QString error;  // in words for the person; empty on success
        PhotoAdjustments adjustments;  // the file's entries after the commit (or as read)
        QByteArray bytes;  // the file's bytes after the commit (or as read); empty when none
    };

    explicit PhotoAdjustmentsFile(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }

    // Puts each of `changed` (as storableAdjustment() makes it) in place of the file's entry for
    // its id (an empty one removes the entry) and removes the entries of `removedIDs`. A commit
    // that changes nothing writes nothing: `written` false with no error.
    Commit commit(const std::vector<PhotoAdjustment>& changed, const UuidSet& removedIDs = {}) const;
    // The same for one photo's entry, made by `change` from the entry the file holds under the
    // lock: a change of one part keeps the parts another process has just changed.
    Commit update(const QUuid& photoID, const AdjustmentChange& change) const;
    // The file as it is, without the lock; an unreadable or missing file reads as no entries.
    Commit read() const;

private:
    Commit commitChanges(const std::function<void(PhotoAdjustments& entries)>& change) const;

    QString path_;
};

// The encoded file and its parser, for the file class and its tests. Entries are written in the
// order of their ids' text, empty ones not at all. The parser reads a file that is not a JSON
// array as none (the file is unreadable); within the array it drops each bad entry (not an
// object, no canonical id, a second entry of an id, eyes that are not two finite numbers each
// or only one eye, a faceIndex that is not a whole number from 0, an excluded that is not a
// boolean) and says why in `dropped`, one line each. Unknown members are ignored.
QByteArray encodePhotoAdjustments(const PhotoAdjustments& adjustments);
std::optional<PhotoAdjustments> decodePhotoAdjustments(const QByteArray& bytes, QStringList* dropped = nullptr);

}  // namespace dayloom
