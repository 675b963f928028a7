#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace dayloom {

// Every file this application writes is first written whole into a hidden staging file in the
// destination's folder ("<kStagingPrefix><pid>-XXXXXX"), synced to disk, and only then given its
// name. Every write, flush and sync is checked: the old file stays untouched unless the new one
// is complete on disk, and a failed write leaves no file behind. A process killed halfway leaves
// at most a staging file, which removeAbandonedStagingFiles() clears.
inline constexpr char kStagingPrefix[] = ".dayloom-new-";

// Writes `data` over `path` as described above; a symbolic link at `path` is written through (the
// file it leads to is replaced). On failure returns false and sets `error` to a readable cause
// (see fileErrorText). Any thread.
bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error = nullptr);

// Copies the file at `source` to `destination` the same way, streaming the data, so large files
// need little memory. The copy's size is checked against the source's before it takes the
// destination's name. Any thread.
bool copyFileAtomically(const QString& source, const QString& destination, QString* error = nullptr);

// Writes `data` to a new file in `folder` under the first name `nameFor(1)`, `nameFor(2)`, ...
// that no file holds yet. The name is taken exclusively, so no file is ever replaced, also when
// other processes write there at the same moment; where the file system allows, the content is
// complete before the name appears. Returns the new file's path, or an empty string with `error`.
QString writeNewFile(const QString& folder, const std::function<QString(int n)>& nameFor, const QByteArray& data,
                     QString* error = nullptr);

// Whether the process that named a file or folder "<prefix><pid>-…" (the prefix being the first
// `prefixLength` characters of `name`) has ended; none when the name carries no pid.
std::optional<bool> namedWriterIsGone(const QString& name, qsizetype prefixLength);

// Removes the staging files in `folder` whose writer is gone (its process no longer runs, or the
// file is over a day old). Returns how many were removed.
int removeAbandonedStagingFiles(const QString& folder);

// Renames an unreadable file beside itself with a timestamp ("<name>.unreadable-<stamp>") so a
// later save cannot destroy it; logs one line naming the kept copy. Returns the copy's path, or
// an empty string when nothing could be kept.
QString keepUnreadableFile(const QString& path);

// The cause of a failed file operation in words a person understands ("no space left on the
// device", "the device is read-only", "permission denied"), from an errno value.
QString fileErrorText(int errorNumber);

// While it lives, every write of the functions above fails with `errorNumber` once
// `bytesAllowed` more bytes have been written: a full disk for tests on machines where no small
// file system can be mounted. One at a time, process-wide.
class ScopedWriteFailure {
public:
    explicit ScopedWriteFailure(int errorNumber, qint64 bytesAllowed = 0);
    ~ScopedWriteFailure();
    ScopedWriteFailure(const ScopedWriteFailure&) = delete;
    ScopedWriteFailure& operator=(const ScopedWriteFailure&) = delete;
};

}  // namespace dayloom
