#pragma once

#include <QString>

#include <optional>

namespace dayloom {

// One state of one file: where it was reached, which file it is (device and inode), its size and
// its modification and status change times to the nanosecond. A file replaced, rewritten, touched
// or given other rights differs in one of these, so what was made of it holds while they hold.
struct FileIdentity {
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedSeconds = 0;
    qint64 modifiedNanoseconds = 0;
    qint64 changedSeconds = 0;
    qint64 changedNanoseconds = 0;

    // The regular file at `path` now; none when there is none to be had.
    static std::optional<FileIdentity> of(const QString& path);
    // The file open as `fd`, reached by `path`; none when it cannot be asked.
    static std::optional<FileIdentity> ofOpen(int fd, const QString& path);

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

size_t qHash(const FileIdentity& identity, size_t seed = 0) noexcept;

}  // namespace dayloom
