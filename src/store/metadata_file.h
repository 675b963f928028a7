#pragma once

#include "store/photo.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace dayloom {

// Asked under the metadata lock, with the records the file holds at that moment: whether a new
// photo is still wanted (an import skips a photo another process has just added).
using StillWanted = std::function<bool(const PhotoList& recordsNow)>;

// photos_metadata.json, which every process working on the diary (the application, dayloom-cli)
// shares. Each change is a read-merge-write under one lock file, merged by id with what the file
// holds at that moment, so no process replaces a record that another has just added. Any thread;
// a commit may wait for another process's lock, so never on the main thread.
class MetadataFile {
public:
    // What one read-merge-write found and did.
    struct Commit {
        bool written = false;
        // False when the change was turned down (by its additions; nothing was written then).
        bool wanted = true;
        // Why nothing (or not all) was done, in words for the person.
        QString error;
        // The file's records after the commit, or as read when nothing was written.
        PhotoList records;
        QByteArray bytes;
    };
    // The records a commit adds, decided from the records the file holds at that moment; none
    // when the change is no longer wanted.
    using Additions = std::function<std::optional<PhotoList>(const PhotoList& recordsNow)>;

    explicit MetadataFile(QString path) : path_(std::move(path)) {}
    const QString& path() const { return path_; }

    // Additions of `records`, unless `stillWanted` turns them down.
    static Additions adding(PhotoList records, StillWanted stillWanted = {});

    // Merges the additions and `deleted` into the file and writes it. `whileLocked` runs once
    // the new file is written, before the lock is let go (a deleted photo's file removed there is
    // never seen by another process without its record); when it returns an error, the file's
    // previous content is put back and the commit reports that error.
    Commit commit(const Additions& additions, const UuidSet& deleted,
                  const std::function<QString()>& whileLocked = {}) const;

    // The file as it is, read without the lock (it is only ever replaced whole, by a rename). An
    // unreadable file reads as no records, with its bytes.
    Commit read() const;

private:
    QString path_;
};

}  // namespace dayloom
