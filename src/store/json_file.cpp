/*
 * Helpers for shared JSON files. readWholeFile returns a file's bytes or its error. A
 * read-merge-write takes a SharedFileLock first, then reads with readForChange. readForChange sets
 * an undecodable file aside and reports an unreadable one. readSharedFile serves reads without the
 * lock and turns every failure into empty bytes.
 */
#include "store/json_file.h"

#include "platform/atomic_file.h"
#include "platform/log.h"

#include <QFile>
#include <QFileInfo>

namespace dayloom {

std::optional<QByteArray> readWholeFile(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    // readAll can stop short on an I/O error; checking error() keeps a partial read from passing
    // as the whole file.
    if (file.error() != QFileDevice::NoError) {
        *error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

FileForChange readForChange(const QString& path, const std::function<bool(const QByteArray&)>& decodes)
{
    FileForChange result;
    if (!QFileInfo::exists(path))
        return result;
    QString error;
    std::optional<QByteArray> bytes = readWholeFile(path, &error);
    if (!bytes) {
        // Gone meanwhile, taken away whole by another process: there is no file to keep.
        if (QFileInfo::exists(path))
            result.error = error;
        return result;
    }
    // A file that opens but fails `decodes` is moved aside and the result left empty, so the
    // change starts from no content.
    if (!decodes(*bytes)) {
        keepUnreadableFile(path);
        return result;
    }
    result.bytes = std::move(*bytes);
    return result;
}

QByteArray readSharedFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return {};
    QString error;
    return readWholeFile(path, &error).value_or(QByteArray());
}

bool SharedFileLock::acquire(const QString& what, QString* error)
{
    // tryLock waits up to 10000 ms. LockFailedError then means another process holds the lock; any
    // other error means the lock file itself could not be made.
    if (lock_.tryLock(10000))
        return true;
    const bool busy = lock_.error() == QLockFile::LockFailedError;
    logLine(QStringLiteral("Error saving %1: ").arg(what)
            + (busy ? QStringLiteral("The file is locked by another process.")
                    : QStringLiteral("The lock file could not be created.")));
    *error = busy ? QStringLiteral("another program is changing the diary; try again in a moment")
                  : QStringLiteral("the diary's lock file could not be created");
    return false;
}

}  // namespace dayloom
