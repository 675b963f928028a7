#include "platform/desktop_trash.h"

#include "platform/paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dayloom {
namespace {

TrashOutcome fail(QString* error, TrashOutcome outcome, const QString& reason)
{
    if (error)
        *error = reason;
    return outcome;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Names of files and folders here may hold bytes that are not UTF-8 (see decodeFileName): they
// reach the system through encodeFileName(), never through Qt's file classes, which would name
// another file. QFileInfo serves only to take paths apart.
bool isThere(const QString& path)
{
    struct stat status {};
    return ::lstat(encodeFileName(path).constData(), &status) == 0;
}

// A Trash: the folder that holds its `files` and `info`, and the path its record gives the file.
struct Trash {
    QString folder;
    QString recordedPath;
};

// "name.jpg", "name 2.jpg", "name 3.jpg", ...: the names a second trashed file of the same name
// takes, as file managers do.
QString trashName(const QFileInfo& file, int n)
{
    if (n == 1)
        return file.fileName();
    const QString suffix = file.completeSuffix();
    // Filled in one pass: a name may itself hold "%2".
    const QString number = QString::number(n);
    return suffix.isEmpty() ? QStringLiteral("%1 %2").arg(file.fileName(), number)
                            : QStringLiteral("%1 %2.%3").arg(file.baseName(), number, suffix);
}

// The nearest folder at or above `path` (absolute) that exists: the file system on which a folder
// not made yet would be made.
QString nearestExisting(QString path)
{
    while (!QFileInfo::exists(path) && path != QLatin1String("/"))
        path = QFileInfo(path).path();
    return path;
}

// The top folder of the mount that holds `folder` (absolute, without links): the highest folder
// above it on the same file system.
QString topDirectoryOf(QString folder, quint64 fileSystem, const FileSystemOfPath& fileSystemOfPath)
{
    while (folder != QLatin1String("/")) {
        const QString parent = QFileInfo(folder).path();
        if (fileSystemOfPath(parent) != fileSystem)
            break;
        folder = parent;
    }
    return folder;
}

// `path` as a folder of this user's own: made private when missing; refused, with the reason,
// when it is a link, not a folder or another user's, since others could then read or replace
// what is trashed there.
bool ownFolder(const QString& path, QString* reason)
{
    const QByteArray name = encodeFileName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST) {
        *reason = QStringLiteral("cannot create %1: %2").arg(path, systemError());
        return false;
    }
    struct stat status {};
    if (::lstat(name.constData(), &status) != 0)
        *reason = QStringLiteral("cannot examine %1: %2").arg(path, systemError());
    else if (S_ISLNK(status.st_mode))
        *reason = QStringLiteral("%1 is a link").arg(path);
    else if (!S_ISDIR(status.st_mode))
        *reason = QStringLiteral("%1 is not a folder").arg(path);
    else if (status.st_uid != ::getuid())
        *reason = QStringLiteral("%1 belongs to another user").arg(path);
    else
        return true;
    return false;
}

bool isTrashFolder(const QString& folder, QString* reason)
{
    return ownFolder(folder, reason) && ownFolder(folder + QStringLiteral("/files"), reason)
        && ownFolder(folder + QStringLiteral("/info"), reason);
}

// This user's Trash at the top of a mount other than the home Trash's: $topdir/.Trash/$uid when
// an administrator made $topdir/.Trash a sticky folder (a link could lead anywhere), else, also
// when that one cannot be used, $topdir/.Trash-$uid.
std::optional<QString> trashFolderOnMount(const QString& top, QString* reason)
{
    const QString uid = QString::number(::getuid());
    const QString shared = QDir(top).filePath(QStringLiteral(".Trash"));
    struct stat status {};
    if (::lstat(encodeFileName(shared).constData(), &status) == 0 && S_ISDIR(status.st_mode)
        && (status.st_mode & S_ISVTX)) {
        const QString folder = shared + QLatin1Char('/') + uid;
        if (isTrashFolder(folder, reason))
            return folder;
    }
    const QString own = QDir(top).filePath(QStringLiteral(".Trash-") + uid);
    if (isTrashFolder(own, reason))
        return own;
    return std::nullopt;
}

}  // namespace

std::optional<quint64> fileSystemOf(const QString& path)
{
    struct stat status {};
    if (::stat(encodeFileName(path).constData(), &status) != 0)
        return std::nullopt;
    return quint64(status.st_dev);
}

TrashOutcome moveToDesktopTrash(const QString& path, QString* error, const FileSystemOfPath& fileSystemOfPath)
{
    const QFileInfo file(path);
    if (!isThere(file.absoluteFilePath()))
        return fail(error, TrashOutcome::Failed, QStringLiteral("No such file: ") + path);
    const auto noTrash = [&](const QString& reason) {
        return fail(error, TrashOutcome::NoTrash, QStringLiteral("No Trash can take %1: %2").arg(path, reason));
    };

    // What moves is the folder's entry (a link itself, not what it leads to), so the folder's
    // file system decides; an album folder that is a link counts where it leads.
    const QString folder = canonicalFilePath(file.absolutePath());
    const std::optional<quint64> fileSystem = folder.isEmpty() ? std::nullopt : fileSystemOfPath(folder);
    if (!fileSystem)
        return fail(error, TrashOutcome::Failed, QStringLiteral("Cannot tell the file system of ") + path);
    const QString homeTrash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    Trash trash;
    if (fileSystemOfPath(nearestExisting(homeTrash)) == fileSystem) {
        if (!QDir().mkpath(homeTrash + QStringLiteral("/files")) || !QDir().mkpath(homeTrash + QStringLiteral("/info")))
            return noTrash(QStringLiteral("cannot create the Trash folder ") + homeTrash);
        trash = Trash{homeTrash, file.absoluteFilePath()};
    } else {
        const QString top = topDirectoryOf(folder, *fileSystem, fileSystemOfPath);
        QString reason;
        const std::optional<QString> onMount = trashFolderOnMount(top, &reason);
        if (!onMount)
            return noTrash(reason);
        trash = Trash{*onMount, QDir(top).relativeFilePath(folder + QLatin1Char('/') + file.fileName())};
    }

    const QDir files(trash.folder + QStringLiteral("/files"));
    const QDir info(trash.folder + QStringLiteral("/info"));
    const QByteArray record = "[Trash Info]\nPath=" + encodeFileName(trash.recordedPath).toPercentEncoding("/")
                              + "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toUtf8() + '\n';
    constexpr int kMaxNames = 10000;
    for (int n = 1; n <= kMaxNames; ++n) {
        const QString name = trashName(file, n);
        // The record claims the name: created exclusively, so two deletions never share one.
        const QByteArray infoName = encodeFileName(info.filePath(name + QStringLiteral(".trashinfo")));
        const int descriptor = ::open(infoName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor < 0) {
            if (errno == EEXIST)
                continue;
            return noTrash(systemError());
        }
        QFile infoFile;
        infoFile.open(descriptor, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
        if (infoFile.write(record) != record.size() || !infoFile.flush()) {
            const QString reason = infoFile.errorString();
            ::unlink(infoName.constData());
            return noTrash(reason);
        }
        infoFile.close();
        const QString target = files.filePath(name);
        if (isThere(target)) {
            ::unlink(infoName.constData());
            continue;
        }
        // rename() never copies. It fails across mounts even of one file system (a bind mount),
        // which no Trash can bridge either.
        if (std::rename(encodeFileName(file.absoluteFilePath()).constData(), encodeFileName(target).constData()) != 0) {
            const int cause = errno;
            const QString reason = systemError();
            ::unlink(infoName.constData());
            if (cause == EXDEV)
                return noTrash(reason);
            return fail(error, TrashOutcome::Failed, QStringLiteral("Could not move %1 to the Trash: %2").arg(path, reason));
        }
        return TrashOutcome::Trashed;
    }
    return noTrash(QStringLiteral("no free name in ") + files.path());
}

}  // namespace dayloom
