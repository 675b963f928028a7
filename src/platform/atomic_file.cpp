#include "platform/atomic_file.h"

#include "platform/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace dayloom {

namespace {

std::atomic<int> injectedError{0};
std::atomic<qint64> injectedAllowance{0};

// write() until everything is out, as a short write on a nearly full disk is not yet an error.
bool writeAll(int fd, const char* data, qint64 size, int* errorNumber)
{
    while (size > 0) {
        if (const int injected = injectedError.load()) {
            if (injectedAllowance.fetch_sub(size) < size) {
                *errorNumber = injected;
                return false;
            }
        }
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            *errorNumber = errno;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

mode_t processUmask()
{
    // umask() can only be read by setting it, which would race with other threads creating files;
    // the kernel reports it in /proc since Linux 4.7.
    static const mode_t mask = [] {
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("Umask:")) {
                    bool ok = false;
                    const uint value = line.mid(6).trimmed().toUInt(&ok, 8);
                    if (ok)
                        return mode_t(value);
                }
            }
        }
        return mode_t(022);
    }();
    return mask;
}

// The hidden file a new version is written into before it takes its name. Removed on
// destruction unless it was renamed into place.
class StagedFile {
public:
    explicit StagedFile(const QString& folder)
    {
        QByteArray pattern = QFile::encodeName(QDir(folder).filePath(QLatin1String(kStagingPrefix)))
                             + QByteArray::number(::getpid()) + "-XXXXXX";
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ < 0)
            errorNumber_ = errno;
        else
            path_ = pattern;
    }
    ~StagedFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!path_.isEmpty())
            ::unlink(path_.constData());
    }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    QString error() const { return fileErrorText(errorNumber_); }

    bool write(const char* data, qint64 size) { return writeAll(fd_, data, size, &errorNumber_); }

    // Gives the file the permissions a file created at `destination` would have (those of the
    // file it replaces, if any), syncs and closes it; each step checked.
    bool complete(const QString& destination)
    {
        struct stat existing {};
        const mode_t mode = ::stat(QFile::encodeName(destination).constData(), &existing) == 0
                                ? (existing.st_mode & 07777)
                                : (0666 & ~processUmask());
        if (::fchmod(fd_, mode) != 0 || ::fsync(fd_) != 0)
            return fail();
        const int fd = std::exchange(fd_, -1);
        if (::close(fd) != 0)
            return fail();
        return true;
    }

    bool renameOver(const QString& destination)
    {
        if (::rename(path_.constData(), QFile::encodeName(destination).constData()) != 0)
            return fail();
        path_.clear();
        syncFolderOf(destination);
        return true;
    }

    // Gives the complete file the name `destination` unless a file holds it already; the staged
    // name goes away on destruction. Sets `errorNumber` when it fails.
    bool linkAs(const QString& destination, int* errorNumber)
    {
        if (::link(path_.constData(), QFile::encodeName(destination).constData()) == 0) {
            syncFolderOf(destination);
            return true;
        }
        *errorNumber = errno;
        return false;
    }

private:
    bool fail()
    {
        errorNumber_ = errno;
        return false;
    }

    // The new name itself is durable only once its folder is synced. The file is already in place
    // by then, so a folder that cannot be synced (some file systems refuse) is not a failure.
    static void syncFolderOf(const QString& path)
    {
        const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                  O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }

    int fd_ = -1;
    int errorNumber_ = 0;
    QByteArray path_;
};

// A link at the destination is written through, as QSaveFile does: the file it leads to is
// replaced, so a file that someone keeps elsewhere (in a synced folder) stays where they put it.
QString writtenPath(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isSymLink())
        return path;
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

bool failWith(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

}  // namespace

bool writeFileAtomically(const QString& destination, const QByteArray& data, QString* error)
{
    const QString path = writtenPath(destination);
    StagedFile staged(QFileInfo(path).absolutePath());
    if (!staged.isOpen() || !staged.write(data.constData(), data.size()) || !staged.complete(path)
        || !staged.renameOver(path))
        return failWith(error, staged.error());
    return true;
}

bool copyFileAtomically(const QString& source, const QString& linkOrDestination, QString* error)
{
    const QString destination = writtenPath(linkOrDestination);
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return failWith(error, input.errorString());
    StagedFile staged(QFileInfo(destination).absolutePath());
    if (!staged.isOpen())
        return failWith(error, staged.error());
    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    qint64 copied = 0;
    for (;;) {
        const qint64 read = input.read(buffer.data(), kChunk);
        if (read < 0)
            return failWith(error, input.errorString());
        if (read == 0)
            break;
        if (!staged.write(buffer.constData(), read))
            return failWith(error, staged.error());
        copied += read;
    }
    // A source that shrank while it was read (another program rewriting it) gives no whole copy.
    if (copied != input.size())
        return failWith(error, QStringLiteral("the file changed while it was copied"));
    if (!staged.complete(destination) || !staged.renameOver(destination))
        return failWith(error, staged.error());
    return true;
}

namespace {

// The fallback where hard links are not allowed: create the name exclusively and write into it.
bool writeExclusively(const QString& path, const QByteArray& data, bool* nameTaken, QString* error)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        *nameTaken = errno == EEXIST;
        *error = fileErrorText(errno);
        return false;
    }
    int errorNumber = 0;
    bool written = writeAll(fd, data.constData(), data.size(), &errorNumber);
    if (written && ::fsync(fd) != 0) {
        errorNumber = errno;
        written = false;
    }
    if (::close(fd) != 0 && written) {
        errorNumber = errno;
        written = false;
    }
    if (!written) {
        *error = fileErrorText(errorNumber);
        ::unlink(name.constData());
    }
    return written;
}

}  // namespace

QString writeNewFile(const QString& folder, const std::function<QString(int n)>& nameFor, const QByteArray& data,
                     QString* error)
{
    auto fail = [&](const QString& message) {
        if (error)
            *error = message;
        return QString();
    };
    // Written whole under a hidden name first, then linked to its own name: link() never
    // replaces an existing file, and the file is complete when it appears.
    StagedFile staged(folder);
    if (!staged.isOpen() || !staged.write(data.constData(), data.size())
        || !staged.complete(QDir(folder).filePath(nameFor(1))))
        return fail(staged.error());
    constexpr int kMaxAttempts = 100000;
    QString problem;
    for (int n = 1; n <= kMaxAttempts; ++n) {
        const QString path = QDir(folder).filePath(nameFor(n));
        int linkError = 0;
        if (staged.linkAs(path, &linkError))
            return path;
        if (linkError == EEXIST)
            continue;
        if (linkError != EPERM && linkError != EOPNOTSUPP && linkError != EXDEV && linkError != EMLINK
            && linkError != ENOSYS)
            return fail(fileErrorText(linkError));
        bool nameTaken = false;
        if (writeExclusively(path, data, &nameTaken, &problem))
            return path;
        if (!nameTaken)
            return fail(problem);
    }
    return fail(QStringLiteral("No free file name in ") + folder);
}

std::optional<bool> namedWriterIsGone(const QString& name, qsizetype prefixLength)
{
    bool numeric = false;
    const qint64 pid = name.mid(prefixLength).section(QLatin1Char('-'), 0, 0).toLongLong(&numeric);
    if (!numeric || pid <= 0)
        return std::nullopt;
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

int removeAbandonedStagingFiles(const QString& folder)
{
    const QString prefix = QLatin1String(kStagingPrefix);
    const QDateTime dayAgo = QDateTime::currentDateTime().addDays(-1);
    int removed = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList({prefix + QLatin1Char('*')},
                                                             QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink())
            continue;
        // A staging file without a pid is older than pids in these names: nobody writes it now.
        const bool writerGone = namedWriterIsGone(entry.fileName(), prefix.size()).value_or(true);
        if ((writerGone || entry.lastModified() < dayAgo) && QFile::remove(entry.filePath()))
            ++removed;
    }
    return removed;
}

QString keepUnreadableFile(const QString& path)
{
    if (!QFileInfo::exists(path))
        return {};
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString copy = path + QStringLiteral(".unreadable-") + stamp;
    for (int n = 2; QFileInfo::exists(copy); ++n)
        copy = path + QStringLiteral(".unreadable-") + stamp + QLatin1Char('-') + QString::number(n);
    if (!QFile::rename(path, copy)) {
        logLine(QStringLiteral("Could not keep unreadable file ") + path);
        return {};
    }
    logLine(QStringLiteral("Kept unreadable file as ") + copy);
    return copy;
}

QString fileErrorText(int errorNumber)
{
    switch (errorNumber) {
    case ENOSPC:
        return QStringLiteral("no space left on the device");
    case EDQUOT:
        return QStringLiteral("the disk quota is used up");
    case EROFS:
        return QStringLiteral("the device is read-only");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case ENOENT:
        return QStringLiteral("the folder does not exist");
    case ENOTDIR:
        return QStringLiteral("a file stands where a folder should be");
    case EIO:
        return QStringLiteral("the device could not be read or written (input/output error)");
    default: {
        QString text = QString::fromLocal8Bit(std::strerror(errorNumber));
        if (!text.isEmpty())
            text[0] = text[0].toLower();
        return text;
    }
    }
}

ScopedWriteFailure::ScopedWriteFailure(int errorNumber, qint64 bytesAllowed)
{
    injectedAllowance.store(bytesAllowed);
    injectedError.store(errorNumber);
}

ScopedWriteFailure::~ScopedWriteFailure()
{
    injectedError.store(0);
}

}  // namespace dayloom
