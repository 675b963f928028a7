#pragma once

#include "platform/photo_library.h"

#include <QHash>
#include <QMutex>
#include <QString>

#include <memory>

namespace dayloom {

// The photo library of a Linux desktop: the user's Pictures folder. An album is a direct,
// non-hidden sub-folder (its title is the folder name); an asset is an image or video file in
// the root or in an album, identified by its path relative to the root with '/' separators.
// Any name Linux allows is listed: a backslash or a line break is part of a name. A name that is
// not UTF-8 stands in identifiers (and as an album's title) as '.' and its bytes
// percent-encoded, which no listed name can be, since hidden files and folders are not listed;
// every other name stands for itself.
// Identifiers that are absolute, contain "..", or resolve outside the root name no asset. An album
// folder may be a link (a synced folder); its identifiers resolve inside where it leads, and
// links in it that lead elsewhere are not its photos. Deleting an asset moves its file to the
// desktop Trash (moveToDesktopTrash), the counterpart of a photo library's recently deleted
// photos; where no Trash can take it, the change fails with PhotoLibraryErrorKind::NoTrash and
// the file stays until a permanent deletion is asked for.
//
// All methods are thread-safe. Answers (authorization, change completions, images) arrive on
// thread-pool threads. Create it with std::make_shared: pending work keeps it alive.
class FolderPhotoLibrary : public PhotoLibrary, public std::enable_shared_from_this<FolderPhotoLibrary> {
public:
    explicit FolderPhotoLibrary(QString rootPath);
    ~FolderPhotoLibrary() override;

    QString rootPath() const { return rootPath_; }
    // The file of an asset, or empty when the identifier names none. Its name may hold bytes that
    // are not UTF-8, in the form of decodeFileName(): it reaches the system through encodeFileName().
    QString filePathOf(const QString& localIdentifier) const;

    PhotoLibraryAuthorization authorizationStatus(PhotoLibraryAccess access) const override;
    void requestAuthorization(PhotoLibraryAccess access,
                              std::function<void(PhotoLibraryAuthorization)> answer) override;
    std::optional<PhotoAlbum> findAlbum(const QString& title) const override;
    std::vector<PhotoAlbum> albums() const override;
    std::vector<PhotoAsset> albumAssets(const PhotoAlbum& album) const override;
    std::optional<PhotoAsset> asset(const QString& localIdentifier) const override;
    QStringList foldersToWatch(const QString& albumTitle) const override;
    void performChanges(ChangeBlock block, ChangeCompletion completion) override;
    ImageRequestID requestImage(const QString& localIdentifier, int targetPixels, ImageHandler handler) override;
    void cancelImageRequest(ImageRequestID requestID) override;
    void requestImageData(const QString& localIdentifier, std::function<void(const QByteArray&)> handler) override;

private:
    struct PendingImage;
    QString rootPath_;
    QMutex changeMutex_;    // change blocks commit one at a time, so names never collide
    mutable QMutex mutex_;  // guards pendingImages_ and nextRequestID_
    QHash<ImageRequestID, std::shared_ptr<PendingImage>> pendingImages_;
    ImageRequestID nextRequestID_ = 1;
};

}  // namespace dayloom
