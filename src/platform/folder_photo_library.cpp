#include "platform/folder_photo_library.h"

#include "platform/atomic_file.h"
#include "platform/desktop_trash.h"
#include "platform/exif.h"
#include "platform/image_io.h"
#include "platform/thumbnail_disk_cache.h"
#include "platform/paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <variant>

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

bool isImageFile(const QFileInfo& info) { return imageSuffixes().contains(info.suffix().toLower()); }

bool isAssetFile(const QFileInfo& info)
{
    return info.isFile() && !info.fileName().startsWith(QLatin1Char('.'))
        && (isImageFile(info) || videoSuffixes().contains(info.suffix().toLower()));
}

bool isAlbumTitle(const QString& title)
{
    return isPlainFileName(title) && !title.startsWith(QLatin1Char('.'));
}

bool isInside(const QString& canonicalPath, const QString& canonicalRoot)
{
    return !canonicalPath.isEmpty() && !canonicalRoot.isEmpty()
        && canonicalPath.startsWith(canonicalRoot + QLatin1Char('/'));
}

QDateTime creationDateOf(const QFileInfo& info)
{
    if (isImageFile(info)) {
        if (const auto taken = exifDateTakenOfFile(info.filePath()))
            return *taken;
    }
    return info.lastModified();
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
        operations.emplace_back(AddToAlbum{album.title, assets});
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
        QString folder;
        if (const QString error = folderFor(op.placeholder, &folder); !error.isEmpty())
            return error;
        const QDateTime moment = exifDateTaken(op.jpeg).value_or(QDateTime::currentDateTime());
        // Other processes may add photos of the same second at the same time.
        QString error;
        const QString path = writeNewFile(
            folder, [&](int n) { return momentFileName(moment, QStringLiteral("jpg"), n); }, op.jpeg, &error);
        if (path.isEmpty())
            return QStringLiteral("Could not write a photo into %1: %2").arg(folder, error);
        createdFiles_ << path;
        return {};
    }

    QString applyOne(const CreateVideo& op)
    {
        QString folder;
        if (const QString error = folderFor(op.placeholder, &folder); !error.isEmpty())
            return error;
        const QString suffix = QFileInfo(op.sourcePath).suffix().toLower();
        if (!videoSuffixes().contains(suffix))
            return QStringLiteral("Not a video file: ") + op.sourcePath;
        const QString path = QDir(folder).filePath(unusedFileName(QDir(folder), QDateTime::currentDateTime(), suffix));
        QFile source(op.sourcePath);
        if (!source.copy(path)) {
            QFile::remove(path);
            return QStringLiteral("Could not copy %1: %2").arg(op.sourcePath, source.errorString());
        }
        createdFiles_ << path;
        return {};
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
                QFile file(path);
                if (!file.remove())
                    return PhotoLibraryError(QStringLiteral("Could not delete %1: %2").arg(path, file.errorString()));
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
        if (!isAlbumTitle(title))
            return QStringLiteral("Invalid album title: ") + title;
        if (create) {
            QString folder;
            if (const QString error = ensureFolder(title, &folder); !error.isEmpty())
                return error;
        } else if (!QFileInfo(QDir(root_).filePath(title)).isDir()) {
            return QStringLiteral("No album titled ") + title;
        }
        for (const QString& asset : assets) {
            if (!asset.startsWith(QLatin1String("placeholder:")))
                return QStringLiteral("Only new assets can be added to an album");
        }
        return {};
    }

    QString folderFor(const QString& placeholder, QString* folder)
    {
        const QString title = albumOfPlaceholder_.value(placeholder);
        if (title.isEmpty()) {
            *folder = root_;
            return QDir().mkpath(root_) ? QString() : QStringLiteral("Could not create ") + root_;
        }
        if (!isAlbumTitle(title))
            return QStringLiteral("Invalid album title: ") + title;
        return ensureFolder(title, folder);
    }

    QString ensureFolder(const QString& title, QString* folder)
    {
        *folder = QDir(root_).filePath(title);
        if (QFileInfo(*folder).isDir())
            return {};
        if (!QDir().mkpath(*folder))
            return QStringLiteral("Could not create album folder ") + *folder;
        createdFolders_ << *folder;
        return {};
    }

    void undo()
    {
        for (const QString& file : std::as_const(createdFiles_))
            QFile::remove(file);
        for (auto it = createdFolders_.crbegin(); it != createdFolders_.crend(); ++it)
            QDir().rmdir(*it);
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
    if (localIdentifier.isEmpty() || localIdentifier.startsWith(QLatin1Char('/'))
        || localIdentifier.contains(QLatin1Char('\\')))
        return {};
    const QStringList parts = localIdentifier.split(QLatin1Char('/'));
    if (parts.size() > 2)
        return {};
    for (const QString& part : parts) {
        if (!isPlainFileName(part) || part.startsWith(QLatin1Char('.')))
            return {};
    }
    // An album folder may be a link (a synced folder): its photos must lie inside where it leads.
    const QString container = parts.size() == 2 ? QDir(rootPath_).filePath(parts[0]) : rootPath_;
    const QFileInfo info(QDir(rootPath_).filePath(localIdentifier));
    if (!isAssetFile(info) || !isInside(info.canonicalFilePath(), QFileInfo(container).canonicalFilePath()))
        return {};
    return info.filePath();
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
    if (!isAlbumTitle(title) || !QFileInfo(QDir(rootPath_).filePath(title)).isDir())
        return std::nullopt;
    return PhotoAlbum{title, title};
}

std::vector<PhotoAlbum> FolderPhotoLibrary::albums() const
{
    std::vector<PhotoAlbum> result;
    const QStringList names = QDir(rootPath_).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names)
        result.push_back(PhotoAlbum{name, name});
    return result;
}

std::vector<PhotoAsset> FolderPhotoLibrary::albumAssets(const PhotoAlbum& album) const
{
    std::vector<PhotoAsset> result;
    if (!isAlbumTitle(album.identifier))
        return result;
    const QDir folder(QDir(rootPath_).filePath(album.identifier));
    // Resolved once; a link inside the album that leads out of it is not one of its photos.
    const QString resolvedFolder = QFileInfo(folder.path()).canonicalFilePath();
    const QFileInfoList files = folder.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& info : files) {
        if (isAssetFile(info) && isInside(info.canonicalFilePath(), resolvedFolder))
            result.push_back(PhotoAsset{album.identifier + QLatin1Char('/') + info.fileName(), creationDateOf(info), 0, 0});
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
    const QFileInfo info(path);
    PhotoAsset result{localIdentifier, creationDateOf(info), 0, 0};
    if (isImageFile(info)) {
        const QSize size = imagePixelSize(path);
        result.pixelWidth = std::max(0, size.width());
        result.pixelHeight = std::max(0, size.height());
    }
    return result;
}

QStringList FolderPhotoLibrary::foldersToWatch(const QString& albumTitle) const
{
    // The root tells when the album appears or goes; the album tells its photos.
    QStringList folders{rootPath_};
    if (isAlbumTitle(albumTitle))
        folders << QDir(rootPath_).filePath(albumTitle);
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
            const QString path = filePathOf(localIdentifier);
            if (!path.isEmpty() && isImageFile(QFileInfo(path)))
                image = downsampledImageWithDiskCache(path, targetPixels, DownsampleMode::ShortSideAtLeast);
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
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                data = file.readAll();
        }
        handler(data);
    });
}

}  // namespace dayloom
