#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QString>

#include <functional>
#include <optional>

namespace dayloom {

// Reads a whole file; none with `error` set when it cannot be read.
std::optional<QByteArray> readWholeFile(const QString& path, QString* error);

// A shared JSON file as a change finds it, read under its lock.
struct FileForChange {
    QByteArray bytes;  // empty when there is no file, or when it was set aside as unreadable
    QString error;     // the file is there but could not be read: no change may be made over it
};
// Reads `path` for a change. A file that is read but does not decode (`decodes` says false) is
// kept beside itself (see keepUnreadableFile) and counts as empty, so that nothing is lost to a
// single bad byte. A file that cannot be read at all (its rights, the disk, too many open files)
// is left as it is and its error given: a change made as if it were empty would write a file
// without everything it holds.
FileForChange readForChange(const QString& path, const std::function<bool(const QByteArray&)>& decodes);

// The bytes of a file that every process shares and that is only ever replaced whole (by a
// rename), so it can be read without the lock: empty when the file is missing or cannot be read.
QByteArray readSharedFile(const QString& path);

// The lock that every process takes around a read-merge-write of a shared file ("<path>.lock"),
// held while the object lives. Any thread; acquire() may wait for another process, so never on
// the main thread.
class SharedFileLock {
public:
    explicit SharedFileLock(const QString& path) : lock_(path + QStringLiteral(".lock")) {}

    // Waits up to ten seconds for another process's lock. On failure returns false, logs one
    // line "Error saving <what>: …" and sets `error` to the cause in words for the person.
    bool acquire(const QString& what, QString* error);

private:
    QLockFile lock_;
};

}  // namespace dayloom
