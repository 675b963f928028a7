#include "platform/folder_photo_library.h"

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
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <variant>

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

// A name the library lists: one entry directly inside a folder, and not hidden. A backslash, a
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

// The part of an identifier that stands for `name` in its folder: the name itself, unless it holds
// bytes that are not UTF-8. Those cannot be stored, shown or hashed as text, so such a name's part
// is '.' followed by its bytes percent-encoded: no listed name begins with '.', so the two forms
// never meet, and every other name keeps its own name as its identifier.
QString identifierPart(const QString& name)
{
    return qtCanName(name) ? name : QLatin1Char('.') + QString::fromLatin1(encodeFileName(name).toPercentEncoding());
}

// The name an identifier part stands for; empty when it stands for no name the library lists, or
// is not the very part identifierPart() gives that name: one file never has two identifiers, nor
// two ids.
QString nameOfIdentifierPart(const QString& part)
{
    const QByteArray bytes = part.startsWith(QLatin1Char('.'))
        ? QByteArray::fromPercentEncoding(part.sliced(1).toLatin1())
        : part.toUtf8();
    const QString name = decodeFileName(bytes);
    return isVisibleName(name) && identifierPart(name) == part ? name : QString();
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

// A name made of the moment that no file in `folder` holds yet.
QString unusedFileName(const QDir& folder, const QDateTime& moment, const QString& suffix)
{
    QString name = momentFileName(moment, suffix, 1);
    for (int n = 2; folder.exists(name); ++n)
        name = momentFileName(moment, suffix, n);
    return name;
}

// What a change block asked for, in order.
struct CreateImage { QString placeholder; QByteArray jpeg; };
struct CreateVideo { QString placeholder; QString sourcePath; };
struct AddToAlbum { QString albumTitle; QStringList assets; };
struct CreateAlbum { QString title; QStringList assets; };
struct DeleteAssets { QStringList identifiers; bool permanently; };
using ChangeOperation = std::variant<CreateImage, CreateVideo, AddToAlbum, CreateAlbum, DeleteAssets>;

class RecordingChangeRequest : public PhotoLibraryChangeRequest {
public:
    QString createAssetFromImageData(const QByteArray& jpeg) override
    {
        const QString placeholder = nextPlaceholder();
        operations.emplace_back(CreateImage{placeholder, jpeg});
        return placeholder;
    }
    QString createAssetFromVideo(const QString& filePath) override
    {
        const QString placeholder = nextPlaceholder();
        operations.emplace_back(CreateVideo{placeholder, filePath});
        return placeholder;
    }
    void addAssets(const PhotoAlbum& album, const QStringList& assets) override
    {
        operations.emplace_back(AddToAlbum{album.identifier, assets});
    }
    void createAlbum(const QString& title, const QStringList& assets) override
    {
        operations.emplace_back(CreateAlbum{title, assets});
    }
    void deleteAssets(const QStringList& identifiers) override
    {
        operations.emplace_back(DeleteAssets{identifiers, false});
    }
    void deleteAssetsPermanently(const QStringList& identifiers) override
    {
        operations.emplace_back(DeleteAssets{identifiers, true});
    }

    std::vector<ChangeOperation> operations;

private:
    QString nextPlaceholder() { return QStringLiteral("placeholder:%1").arg(++placeholders_); }
    int placeholders_ = 0;
};

// Applies recorded operations to the folder; undoes what it created when one fails.
class ChangeTransaction {
public:
    explicit ChangeTransaction(const FolderPhotoLibrary& library) : library_(library), root_(library.rootPath()) {}

    PhotoLibraryError apply(const std::vector<ChangeOperation>& operations)
    {
        // A new asset lives in the first album that takes it, else in the root.
        for (const ChangeOperation& operation : operations) {
            auto assign = [&](const QString& title, const QStringList& assets) {
                for (const QString& asset : assets)
                    if (!albumOfPlaceholder_.contains(asset))
                        albumOfPlaceholder_.insert(asset, title);
            };
            if (const auto* add = std::get_if<AddToAlbum>(&operation))
                assign(add->albumTitle, add->assets);
            else if (const auto* create = std::get_if<CreateAlbum>(&operation))
                assign(create->title, create->assets);
        }
        for (const ChangeOperation& operation : operations) {
            const PhotoLibraryError error =
                std::visit([this](const auto& op) { return PhotoLibraryError(applyOne(op)); }, operation);
            if (error.kind != PhotoLibraryErrorKind::None) {
                undo();
                return error;
            }
        }
        return {};
    }

private:
    QString applyOne(const CreateImage& op)
    {
        const QDateTime moment = exifDateTaken(op.jpeg).value_or(QDateTime::currentDateTime());
        return createFile(op.placeholder, [&](const QString& folder, QString* error) {
            // Other processes may add photos of the same second at the same time.
            return writeNewFile(
                folder, [&](int n) { return momentFileName(moment, QStringLiteral("jpg"), n); }, op.jpeg, error);
        });
    }

    QString applyOne(const CreateVideo& op)
    {
        const QString suffix = QFileInfo(op.sourcePath).suffix().toLower();
        if (!videoSuffixes().contains(suffix))
            return QStringLiteral("Not a video file: ") + op.sourcePath;
        return createFile(op.placeholder, [&](const QString& folder, QString* error) {
            const QString path = QDir(folder).filePath(unusedFileName(QDir(folder), QDateTime::currentDateTime(), suffix));
            QFile source(op.sourcePath);
            if (source.copy(path))
                return path;
            QFile::remove(path);
            *error = QStringLiteral("cannot copy %1: %2").arg(op.sourcePath, source.errorString());
            return QString();
        });
    }

    QString applyOne(const AddToAlbum& op) { return checkAdditions(op.albumTitle, op.assets, false); }

    QString applyOne(const CreateAlbum& op) { return checkAdditions(op.title, op.assets, true); }

    PhotoLibraryError applyOne(const DeleteAssets& op)
    {
        for (const QString& identifier : op.identifiers) {
            const QString path = library_.filePathOf(identifier);
            if (path.isEmpty())
                return PhotoLibraryError(QStringLiteral("No asset with identifier ") + identifier);
            if (op.permanently) {
                if (::unlink(encodeFileName(path).constData()) != 0)
                    return PhotoLibraryError(QStringLiteral("Could not delete %1: %2").arg(path, systemError()));
                continue;
            }
            // Where no Trash can take the file it stays: only the person may decide to lose it.
            QString reason;
            switch (moveToDesktopTrash(path, &reason)) {
            case TrashOutcome::Trashed:
                break;
            case TrashOutcome::NoTrash:
                return PhotoLibraryError(PhotoLibraryErrorKind::NoTrash, reason);
            case TrashOutcome::Failed:
                return PhotoLibraryError(reason);
            }
        }
        return {};
    }

    // Albums are folders: creating one makes the folder; adding a new asset placed it there
    // already. Existing assets cannot be moved between folders.
    QString checkAdditions(const QString& title, const QStringList& assets, bool create)
    {
        const QString name = nameOfIdentifierPart(title);
        if (name.isEmpty())
            return QStringLiteral("Invalid album title: ") + title;
        if (create) {
            QString folder;
            if (const QString error = ensureFolder(name, &folder); !error.isEmpty())
                return error;
        } else if (!isFolder(QDir(root_).filePath(name))) {
            return QStringLiteral("No album titled ") + title;
        }
        for (const QString& asset : assets) {
            if (!asset.startsWith(QLatin1String("placeholder:")))
                return QStringLiteral("Only new assets can be added to an album");
        }
        return {};
    }

    // Makes a new file in the folder of the placeholder's album: `write` gets a path of the folder
    // that Qt's file classes reach (see QtReachable) and returns the new file's path there, or
    // an empty one and the reason.
    template <typename Write>
    QString createFile(const QString& placeholder, Write write)
    {
        QString folder;
        if (const QString error = folderFor(placeholder, &folder); !error.isEmpty())
            return error;
        const QtReachable reachable(folder);
        QString error = reachable.path().isEmpty() ? systemError() : QString();
        const QString written = error.isEmpty() ? write(reachable.path(), &error) : QString();
        if (written.isEmpty())
            return QStringLiteral("Could not add a file to %1: %2").arg(folder, error);
        createdFiles_ << QDir(folder).filePath(QFileInfo(written).fileName());
        return {};
    }

    QString folderFor(const QString& placeholder, QString* folder)
    {
        const QString title = albumOfPlaceholder_.value(placeholder);
        if (title.isEmpty()) {
            *folder = root_;
            return QDir().mkpath(root_) ? QString() : QStringLiteral("Could not create ") + root_;
        }
        const QString name = nameOfIdentifierPart(title);
        if (name.isEmpty())
            return QStringLiteral("Invalid album title: ") + title;
        return ensureFolder(name, folder);
    }

    QString ensureFolder(const QString& name, QString* folder)
    {
        *folder = QDir(root_).filePath(name);
        if (isFolder(*folder))
            return {};
        if (!QDir().mkpath(root_))
            return QStringLiteral("Could not create ") + root_;
        if (::mkdir(encodeFileName(*folder).constData(), 0777) == 0) {
            createdFolders_ << *folder;
            return {};
        }
        const QString reason = systemError();
        // Another process may have made it a moment ago.
        return isFolder(*folder) ? QString() : QStringLiteral("Could not create album folder %1: %2").arg(*folder, reason);
    }

    void undo()
    {
        for (const QString& file : std::as_const(createdFiles_))
            ::unlink(encodeFileName(file).constData());
        for (auto it = createdFolders_.crbegin(); it != createdFolders_.crend(); ++it)
            ::rmdir(encodeFileName(*it).constData());
    }

    const FolderPhotoLibrary& library_;
    QString root_;
    QHash<QString, QString> albumOfPlaceholder_;
    QStringList createdFiles_;
    QStringList createdFolders_;
};

}  // namespace

struct FolderPhotoLibrary::PendingImage {
    ImageHandler handler;
    std::atomic_bool answered = false;

    void answer(const QImage& image, bool cancelled)
    {
        if (!answered.exchange(true))
            handler(image, cancelled);
    }
};

FolderPhotoLibrary::FolderPhotoLibrary(QString rootPath) : rootPath_(QDir::cleanPath(std::move(rootPath))) {}

FolderPhotoLibrary::~FolderPhotoLibrary() = default;

QString FolderPhotoLibrary::filePathOf(const QString& localIdentifier) const
{
    const QStringList parts = localIdentifier.split(QLatin1Char('/'));
    if (parts.size() > 2)
        return {};
    QStringList names;
    for (const QString& part : parts) {
        names << nameOfIdentifierPart(part);
        if (names.last().isEmpty())
            return {};
    }
    // An album folder may be a link (a synced folder): its photos must lie inside where it leads.
    const QString container = names.size() == 2 ? QDir(rootPath_).filePath(names.first()) : rootPath_;
    const QString path = QDir(container).filePath(names.last());
    if (!isAssetFile(path) || !isInside(canonicalFilePath(path), canonicalFilePath(container)))
        return {};
    return path;
}

PhotoLibraryAuthorization FolderPhotoLibrary::authorizationStatus(PhotoLibraryAccess) const
{
    const QFileInfo root(rootPath_);
    if (!root.exists())
        return PhotoLibraryAuthorization::NotDetermined;
    if (root.isDir() && root.isReadable() && root.isWritable() && root.isExecutable())
        return PhotoLibraryAuthorization::Authorized;
    return PhotoLibraryAuthorization::Denied;
}

void FolderPhotoLibrary::requestAuthorization(PhotoLibraryAccess access,
                                              std::function<void(PhotoLibraryAuthorization)> answer)
{
    QThreadPool::globalInstance()->start([this, self = shared_from_this(), access, answer = std::move(answer)] {
        if (!QFileInfo::exists(rootPath_) && !QDir().mkpath(rootPath_)) {
            answer(PhotoLibraryAuthorization::Denied);
            return;
        }
        answer(authorizationStatus(access));
    });
}

std::optional<PhotoAlbum> FolderPhotoLibrary::findAlbum(const QString& title) const
{
    const QString name = nameOfIdentifierPart(title);
    if (name.isEmpty() || !isFolder(QDir(rootPath_).filePath(name)))
        return std::nullopt;
    return PhotoAlbum{title, title};
}

std::vector<PhotoAlbum> FolderPhotoLibrary::albums() const
{
    // A folder's title is its identifier part, which findAlbum() takes back: a name that is not
    // UTF-8 shown with replacement characters would name another folder.
    std::vector<PhotoAlbum> result;
    for (const QString& name : namesIn(rootPath_)) {
        if (isVisibleName(name) && isFolder(QDir(rootPath_).filePath(name)))
            result.push_back(PhotoAlbum{identifierPart(name), identifierPart(name)});
    }
    std::sort(result.begin(), result.end(), [](const PhotoAlbum& a, const PhotoAlbum& b) { return a.title < b.title; });
    return result;
}

std::vector<PhotoAsset> FolderPhotoLibrary::albumAssets(const PhotoAlbum& album) const
{
    std::vector<PhotoAsset> result;
    const QString name = nameOfIdentifierPart(album.identifier);
    if (name.isEmpty())
        return result;
    const QString folder = QDir(rootPath_).filePath(name);
    // Resolved once; a link inside the album that leads out of it is not one of its photos.
    const QString resolvedFolder = canonicalFilePath(folder);
    for (const QString& file : namesIn(folder)) {
        const QString path = QDir(folder).filePath(file);
        if (isAssetFile(path) && isInside(canonicalFilePath(path), resolvedFolder))
            result.push_back(PhotoAsset{album.identifier + QLatin1Char('/') + identifierPart(file), creationDateOf(path), 0, 0});
    }
    std::stable_sort(result.begin(), result.end(),
                     [](const PhotoAsset& a, const PhotoAsset& b) { return *a.creationDate > *b.creationDate; });
    return result;
}

std::optional<PhotoAsset> FolderPhotoLibrary::asset(const QString& localIdentifier) const
{
    const QString path = filePathOf(localIdentifier);
    if (path.isEmpty())
        return std::nullopt;
    PhotoAsset result{localIdentifier, creationDateOf(path), 0, 0};
    if (isImageFile(path)) {
        const QSize size = imagePixelSize(QtReachable(path).path());
        result.pixelWidth = std::max(0, size.width());
        result.pixelHeight = std::max(0, size.height());
    }
    return result;
}

QStringList FolderPhotoLibrary::foldersToWatch(const QString& albumTitle) const
{
    // The root tells when the album appears or goes; the album tells its photos.
    // A watcher names folders as Qt does, so it cannot watch one whose name is not UTF-8.
    QStringList folders{rootPath_};
    if (const QString name = nameOfIdentifierPart(albumTitle); !name.isEmpty() && qtCanName(name))
        folders << QDir(rootPath_).filePath(name);
    return folders;
}

void FolderPhotoLibrary::performChanges(ChangeBlock block, ChangeCompletion completion)
{
    QThreadPool::globalInstance()->start([this, self = shared_from_this(), block = std::move(block), completion = std::move(completion)] {
        RecordingChangeRequest request;
        block(request);
        PhotoLibraryError error;
        {
            QMutexLocker lock(&changeMutex_);
            error = ChangeTransaction(*this).apply(request.operations);
        }
        completion(error.kind == PhotoLibraryErrorKind::None, error);
    });
}

PhotoLibrary::ImageRequestID FolderPhotoLibrary::requestImage(const QString& localIdentifier, int targetPixels,
                                                              ImageHandler handler)
{
    auto pending = std::make_shared<PendingImage>();
    pending->handler = std::move(handler);
    ImageRequestID id;
    {
        QMutexLocker lock(&mutex_);
        id = nextRequestID_++;
        pendingImages_.insert(id, pending);
    }
    QThreadPool::globalInstance()->start([this, self = shared_from_this(), id, pending, localIdentifier, targetPixels] {
        QImage image;
        if (!pending->answered) {
            if (const QString path = filePathOf(localIdentifier); !path.isEmpty() && isImageFile(path)) {
                // The disk cache knows a file by its own path; another name of it would be a stale key.
                const QtReachable file(path);
                image = file.isOwnPath() ? downsampledImageWithDiskCache(path, targetPixels, DownsampleMode::ShortSideAtLeast)
                                         : downsampledImage(file.path(), targetPixels, DownsampleMode::ShortSideAtLeast);
            }
        }
        {
            QMutexLocker lock(&mutex_);
            pendingImages_.remove(id);
        }
        pending->answer(image, false);
    });
    return id;
}

void FolderPhotoLibrary::cancelImageRequest(ImageRequestID requestID)
{
    std::shared_ptr<PendingImage> pending;
    {
        QMutexLocker lock(&mutex_);
        pending = pendingImages_.take(requestID);
    }
    if (pending)
        pending->answer(QImage(), true);
}

void FolderPhotoLibrary::requestImageData(const QString& localIdentifier,
                                          std::function<void(const QByteArray&)> handler)
{
    QThreadPool::globalInstance()->start([this, self = shared_from_this(), localIdentifier, handler = std::move(handler)] {
        QByteArray data;
        if (const QString path = filePathOf(localIdentifier); !path.isEmpty()) {
            const QtReachable reachable(path);
            QFile file(reachable.path());
            if (file.open(QIODevice::ReadOnly))
                data = file.readAll();
        }
        handler(data);
    });
}

}  // namespace dayloom
