/*
 * Mounts a size-limited tmpfs over a temporary folder and uses one filler file to use up or free
 * its space, so tests can meet a disk that is truly full; fill() clears any earlier filler before
 * writing a new one.
 */
#include "support/small_file_system.h"

#include <QByteArray>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace dayloom::test {

namespace {
const QString kFiller = QStringLiteral(".filler");
}

SmallFileSystem::SmallFileSystem(qint64 bytes)
{
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0755";
    // The mount is tried only when the temporary folder was created; a failure of either leaves
    // mounted_ false.
    mounted_ = dir_.isValid()
               && ::mount("tmpfs", QFile::encodeName(dir_.path()).constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallFileSystem::~SmallFileSystem()
{
    // A lazy detach lets the unmount go through even while files stay open, and it runs before the
    // dir_ member deletes the folder.
    if (mounted_)
        ::umount2(QFile::encodeName(dir_.path()).constData(), MNT_DETACH);
}

void SmallFileSystem::fill()
{
    makeRoom();
    const int fd = ::open(QFile::encodeName(filePath(kFiller)).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return;
    const QByteArray block(4096, 'f');
    // Down to single bytes, so not even a small file's first page is left.
    for (qsizetype chunk = block.size(); chunk > 0; chunk /= 2) {
        // Each size is written until a write comes back short or fails, so 4096, 2048, and so on
        // down to 1 take every byte that is left.
        while (::write(fd, block.constData(), size_t(chunk)) == chunk) {
        }
    }
    ::close(fd);
}

void SmallFileSystem::makeRoom()
{
    QFile::remove(filePath(kFiller));
}

}  // namespace dayloom::test
