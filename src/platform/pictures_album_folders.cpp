#include "platform/pictures_album_folders.h"

#include "platform/atomic_file.h"
#include "platform/desktop_trash.h"
#include "platform/exif.h"
#include "platform/image_io.h"
#include "platform/thumbnail_disk_cache.h"
#include "platform/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dayloom {
namespace {

const QSet<QString>& imageSuffixes()
{
    static const QSet<QString> suffixes{QStringLiteral("jpg"),  QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("webp"),
                                        QStringLiteral("gif"),  QStringLiteral("bmp"),  QStringLiteral("tif"),
                                        QStringLiteral("tiff")};
    return suffixes;
}

const QSet<QString>& videoSuffixes()
{
    static const QSet<QString> suffixes{QStringLiteral("mp4"), QStringLiteral("mov"), QStringLiteral("m4v"),
                                        QStringLiteral("mkv"), QStringLiteral("webm"), QStringLiteral("avi")};
    return suffixes;
}

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Paths here may hold bytes that are not UTF-8 (see decodeFileName); they meet the system through
// encodeFileName(), and Qt's file classes only through QtReachable. Which name a path's suffix
// or last name is, is plain text either way.
bool isImageFile(const QString& path) { return imageSuffixes().contains(QFileInfo(path).suffix().toLower()); }

// A name the album folders list: one entry directly inside a folder, and not hidden. A backslash, a
// line break or a leading dash are ordinary characters of a name on Linux.
bool isVisibleName(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(0));
}

// Whether Qt's file classes, which name files in UTF-8 both ways, can be given `path`.
bool qtCanName(const QString& path) { return encodeFileName(path) == path.toUtf8(); }

// The status of what `path` leads to, links followed; none when it leads nowhere.
std::optional<struct stat> statusOf(const QString& path)
{
    struct stat status {};
    if (::stat(encodeFileName(path).constData(), &status) != 0)
        return std::nullopt;
    return status;
}

bool isFolder(const QString& path)
{
    const std::optional<struct stat> status = statusOf(path);
    return status && S_ISDIR(status->st_mode);
}

bool isAssetFile(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (!isVisibleName(QFileInfo(path).fileName())
        || !(imageSuffixes().contains(suffix) || videoSuffixes().contains(suffix)))
        return false;
    const std::optional<struct stat> status = statusOf(path);
    return status && S_ISREG(status->st_mode);
}

bool isInside(const QString& canonicalPath, const QString& canonicalRoot)
{
    return !canonicalPath.isEmpty() && !canonicalRoot.isEmpty()
        && canonicalPath.startsWith(canonicalRoot + QLatin1Char('/'));
}

// The names in `folder`, sorted, without "." and "..". Read by their bytes: QDir leaves out the
// names that are not UTF-8.
QStringList namesIn(const QString& folder)
{
    QStringList names;
    DIR* dir = ::opendir(encodeFileName(folder).constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << decodeFileName(name);
    }
    ::closedir(dir);
    names.sort();
    return names;
}

// The part of an album path that stands for `name` in its folder: the name itself, unless it holds
// bytes that are not UTF-8. Those cannot be stored, shown or hashed as text, so such a name's part
// is '.' followed by its bytes percent-encoded: no listed name begins with '.', so the two forms
// never meet, and every other name keeps its own name as its path part.
QString pathPart(const QString& name)
{
    return qtCanName(name) ? name : QLatin1Char('.') + QString::fromLatin1(encodeFileName(name).toPercentEncoding());
}

// The name a path part stands for; empty when it stands for no name the album folders list, or
// is not the very part pathPart() gives that name: one file never has two album paths, nor
// two ids.
QString nameOfPathPart(const QString& part)
{
    const QByteArray bytes = part.startsWith(QLatin1Char('.'))
        ? QByteArray::fromPercentEncoding(part.sliced(1).toLatin1())
        : part.toUtf8();
    const QString name = decodeFileName(bytes);
    return isVisibleName(name) && pathPart(name) == part ? name : QString();
}

// A path under which Qt's file classes reach the file or folder at `path`: the path itself when Qt
// can name it; otherwise the file is opened by its bytes and reached through its descriptor's name
// in /proc, which leads to it while this object lives. Empty when it cannot be opened.
class QtReachable {
public:
    explicit QtReachable(const QString& path)
    {
        if (qtCanName(path)) {
            path_ = path;
            return;
        }
        descriptor_ = ::open(encodeFileName(path).constData(), O_PATH | O_CLOEXEC);
        if (descriptor_ >= 0)
            path_ = QStringLiteral("/proc/self/fd/%1").arg(descriptor_);
    }
    ~QtReachable()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    QtReachable(const QtReachable&) = delete;
    QtReachable& operator=(const QtReachable&) = delete;

    const QString& path() const { return path_; }
    // Whether path() is the file's own path, by which caches that outlive this object know it.
    bool isOwnPath() const { return descriptor_ < 0; }

private:
    QString path_;
    int descriptor_ = -1;
};

QDateTime creationDateOf(const QString& path)
{
    const QtReachable file(path);
    if (isImageFile(path)) {
        if (const auto taken = exifDateTakenOfFile(file.path()))
            return *taken;
    }
    return QFileInfo(file.path()).lastModified();
}

// The n-th candidate name made of the moment: "Dayloom 2026-12-15 08.30.12.jpg", then
// "Dayloom 2026-12-15 08.30.12 2.jpg" and so on.
QString momentFileName(const QDateTime& moment, const QString& suffix, int n)
{
    const QString stem = QStringLiteral("Dayloom ") + moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    return n == 1 ? stem + QLatin1Char('.') + suffix : stem + QLatin1Char(' ') + QString::number(n) + QLatin1Char('.') + suffix;
}

// The folder of a new album, made when missing; `created` tells whether this call made it, so a
// failed addition can take it back.
AlbumError ensureAlbumFolder(const QString& root, const QString& album, QString* folder, bool* created)
{
    *created = false;
    const QString name = nameOfPathPart(album);
    if (name.isEmpty())
        return AlbumError(QStringLiteral("Invalid album name: ") + album);
    *folder = QDir(root).filePath(name);
    if (isFolder(*folder))
        return {};
    if (!QDir().mkpath(root))
        return AlbumError(QStringLiteral("Could not create ") + root);
    if (::mkdir(encodeFileName(*folder).constData(), 0777) == 0) {
        *created = true;
        return {};
    }
    const QString reason = systemError();
    // Another process may have made it a moment ago.
    return isFolder(*folder) ? AlbumError()
                             : AlbumError(QStringLiteral("Could not create album folder %1: %2").arg(*folder, reason));
}

// Makes a new file in `folder`: `write` gets a path of the folder that Qt's file classes reach
// (see QtReachable) and returns the new file's path there, or an empty one and the reason.
template <typename Write>
AlbumError addFile(const QString& folder, Write write)
{
    const QtReachable reachable(folder);
    QString error = reachable.path().isEmpty() ? systemError() : QString();
    const QString written = error.isEmpty() ? write(reachable.path(), &error) : QString();
    if (written.isEmpty())
        return AlbumError(QStringLiteral("Could not add a file to %1: %2").arg(folder, error));
    return {};
}

}  // namespace

PicturesAlbumFolders::PicturesAlbumFolders(QString picturesPath) : picturesPath_(QDir::cleanPath(std::move(picturesPath))) {}

PicturesAlbumFolders::~PicturesAlbumFolders() = default;

QString PicturesAlbumFolders::filePathOf(const QString& albumPath) const
{
    const QStringList parts = albumPath.split(QLatin1Char('/'));
    if (parts.size() > 2)
        return {};
    QStringList names;
    for (const QString& part : parts) {
        names << nameOfPathPart(part);
        if (names.last().isEmpty())
            return {};
    }
    // An album folder may be a link (a synced folder): its photos must lie inside where it leads.
    const QString container = names.size() == 2 ? QDir(picturesPath_).filePath(names.first()) : picturesPath_;
    const QString path = QDir(container).filePath(names.last());
    if (!isAssetFile(path) || !isInside(canonicalFilePath(path), canonicalFilePath(container)))
        return {};
    return path;
}

QString PicturesAlbumFolders::checkWritable()
{
    // A missing Pictures folder is made, as file managers make it at the first login.
    if (!QFileInfo::exists(picturesPath_) && !QDir().mkpath(picturesPath_))
        return QStringLiteral("The Pictures folder %1 could not be created").arg(picturesPath_);
    const QFileInfo root(picturesPath_);
    if (root.isDir() && root.isReadable() && root.isWritable() && root.isExecutable())
        return {};
    return QStringLiteral("The Pictures folder %1 cannot be written").arg(picturesPath_);
}

QStringList PicturesAlbumFolders::albumNames() const
{
    // An album's name is its path part, which the other operations take back: a name that is not
    // UTF-8 shown with replacement characters would name another folder.
    QStringList names;
    for (const QString& name : namesIn(picturesPath_)) {
        if (isVisibleName(name) && isFolder(QDir(picturesPath_).filePath(name)))
            names << pathPart(name);
    }
    names.sort();
    return names;
}

bool PicturesAlbumFolders::albumExists(const QString& album) const
{
    const QString name = nameOfPathPart(album);
    return !name.isEmpty() && isFolder(QDir(picturesPath_).filePath(name));
}

std::optional<std::vector<AlbumPhoto>> PicturesAlbumFolders::albumPhotos(const QString& album) const
{
    if (!albumExists(album))
        return std::nullopt;
    std::vector<AlbumPhoto> result;
    const QString folder = QDir(picturesPath_).filePath(nameOfPathPart(album));
    // Resolved once; a link inside the album that leads out of it is not one of its photos.
    const QString resolvedFolder = canonicalFilePath(folder);
    for (const QString& file : namesIn(folder)) {
        const QString path = QDir(folder).filePath(file);
        if (isAssetFile(path) && isInside(canonicalFilePath(path), resolvedFolder))
            result.push_back(AlbumPhoto{album + QLatin1Char('/') + pathPart(file), creationDateOf(path), {}});
    }
    std::stable_sort(result.begin(), result.end(), [](const AlbumPhoto& a, const AlbumPhoto& b) { return *a.date > *b.date; });
    return result;
}

std::optional<AlbumPhoto> PicturesAlbumFolders::photo(const QString& albumPath) const
{
    const QString path = filePathOf(albumPath);
    if (path.isEmpty())
        return std::nullopt;
    AlbumPhoto result{albumPath, creationDateOf(path), {}};
    if (isImageFile(path)) {
        const QSize size = imagePixelSize(QtReachable(path).path());
        if (size.width() > 0 && size.height() > 0)
            result.pixelSize = size;
    }
    return result;
}

AlbumError PicturesAlbumFolders::createAlbum(const QString& album)
{
    QString folder;
    bool created = false;
    return ensureAlbumFolder(picturesPath_, album, &folder, &created);
}

AlbumError PicturesAlbumFolders::addPhoto(const QString& album, const QByteArray& jpeg)
{
    const QDateTime moment = exifDateTaken(jpeg).value_or(QDateTime::currentDateTime());
    QMutexLocker lock(&addMutex_);
    QString folder;
    bool created = false;
    if (const AlbumError error = ensureAlbumFolder(picturesPath_, album, &folder, &created); error.failed())
        return error;
    // Other processes may add photos of the same second at the same time: the name is taken by
    // creating the file exclusively.
    const AlbumError error = addFile(folder, [&](const QString& reachable, QString* reason) {
        return writeNewFile(
            reachable, [&](int n) { return momentFileName(moment, QStringLiteral("jpg"), n); }, jpeg, reason);
    });
    if (error.failed() && created)
        ::rmdir(encodeFileName(folder).constData());
    return error;
}

AlbumError PicturesAlbumFolders::trash(const QString& albumPath)
{
    const QString path = filePathOf(albumPath);
    if (path.isEmpty())
        return AlbumError(QStringLiteral("No photo at ") + albumPath);
    // Where no Trash can take the file it stays: only the person may decide to lose it.
    QString reason;
    switch (moveToDesktopTrash(path, &reason)) {
    case TrashOutcome::Trashed:
        return {};
    case TrashOutcome::NoTrash:
        return AlbumError(AlbumErrorKind::NoTrash, reason);
    case TrashOutcome::Failed:
        break;
    }
    return AlbumError(reason);
}

AlbumError PicturesAlbumFolders::deletePermanently(const QString& albumPath)
{
    const QString path = filePathOf(albumPath);
    if (path.isEmpty())
        return AlbumError(QStringLiteral("No photo at ") + albumPath);
    if (::unlink(encodeFileName(path).constData()) != 0)
        return AlbumError(QStringLiteral("Could not delete %1: %2").arg(path, systemError()));
    return {};
}

QStringList PicturesAlbumFolders::foldersToWatch(const QString& album) const
{
    // The Pictures folder tells when the album appears or goes; the album tells its photos.
    // A watcher names folders as Qt does, so it cannot watch one whose name is not UTF-8.
    QStringList folders{picturesPath_};
    if (const QString name = nameOfPathPart(album); !name.isEmpty() && qtCanName(name))
        folders << QDir(picturesPath_).filePath(name);
    return folders;
}

QByteArray PicturesAlbumFolders::readPhotoData(const QString& albumPath) const
{
    const QString path = filePathOf(albumPath);
    if (path.isEmpty())
        return {};
    const QtReachable reachable(path);
    QFile file(reachable.path());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QImage PicturesAlbumFolders::readPhoto(const QString& albumPath, int pixels, DownsampleMode mode) const
{
    const QString path = filePathOf(albumPath);
    if (path.isEmpty() || !isImageFile(path))
        return {};
    // The disk cache knows a file by its own path; another name of it would be a stale key.
    const QtReachable file(path);
    return file.isOwnPath() ? downsampledImageWithDiskCache(path, pixels, cacheWrites_, mode)
                            : downsampledImage(file.path(), pixels, mode);
}

}  // namespace dayloom
