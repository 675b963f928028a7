/*
 * Builds FileIdentity values from stat or fstat results, copying device, inode, size and the
 * nanosecond modification and status change times, and hashes them so identities can key Qt hash
 * containers.
 */
#include "platform/file_identity.h"

#include <QFile>
#include <QHashFunctions>

#include <sys/stat.h>

namespace dayloom {

namespace {

FileIdentity identityFrom(const QString& path, const struct stat& status)
{
    return FileIdentity{path,
                        quint64(status.st_dev),
                        quint64(status.st_ino),
                        qint64(status.st_size),
                        qint64(status.st_mtim.tv_sec),
                        qint64(status.st_mtim.tv_nsec),
                        qint64(status.st_ctim.tv_sec),
                        qint64(status.st_ctim.tv_nsec)};
}

}  // namespace

std::optional<FileIdentity> FileIdentity::of(const QString& path)
{
    struct stat status {};
    // stat follows symbolic links, so a link yields its target's identity under the link's path;
    // an empty path, a failed stat or anything but a regular file gives none.
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    return identityFrom(path, status);
}

std::optional<FileIdentity> FileIdentity::ofOpen(int fd, const QString& path)
{
    struct stat status {};
    // Unlike of(), no file type check: any open descriptor gives an identity, and `path` is stored
    // as given without being checked against it.
    if (fd < 0 || ::fstat(fd, &status) != 0)
        return std::nullopt;
    return identityFrom(path, status);
}

size_t qHash(const FileIdentity& identity, size_t seed) noexcept
{
    // Hashes the fields that the defaulted operator== compares, so equal identities always hash
    // alike.
    return qHashMulti(seed, identity.path, identity.device, identity.inode, identity.size, identity.modifiedSeconds,
                      identity.modifiedNanoseconds, identity.changedSeconds, identity.changedNanoseconds);
}

}  // namespace dayloom
