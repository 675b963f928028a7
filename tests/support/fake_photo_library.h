#pragma once

#include "platform/photo_library.h"

#include <QHash>
#include <QMutex>

#include <memory>
#include <vector>

namespace dayloom::test {

// An in-memory photo library whose every answer a test can script. Like a real one, it answers
// requests on other threads. Create it with std::make_shared.
class FakePhotoLibrary : public PhotoLibrary, public std::enable_shared_from_this<FakePhotoLibrary> {
public:
    struct Asset {
        QString identifier;
        std::optional<QDateTime> creationDate;
        QImage image;
        QByteArray data;  // encoded bytes, when created from data
    };

    // --- scripting ---
    void setStatus(PhotoLibraryAuthorization status);                 // current status, both levels
    void setRequestAnswer(PhotoLibraryAuthorization answer);          // what a request answers (and then is)
    QString addAlbum(const QString& title);                           // returns the album identifier
    void addAsset(const QString& albumIdentifier, const Asset& asset);
    void failNextChange(const QString& error);                        // the next change block fails
    // Whether a Trash takes deleted assets; without one, a change block that deletes (not
    // permanently) fails with PhotoLibraryErrorKind::NoTrash and changes nothing.
    void setTrashAvailable(bool available);
    void setHoldImageRequests(bool hold);                             // image requests wait for release
    void releaseImageRequests();                                      // answers every held request

    // --- observations ---
    int authorizationRequests() const;
    int changeBlocks() const;
    QStringList deletedAssets() const;              // moved to the Trash
    QStringList permanentlyDeletedAssets() const;   // deleted for good
    QStringList albumAssetIdentifiers(const QString& albumIdentifier) const;
    QStringList albumTitles() const;  // in creation order, duplicates included
    std::optional<Asset> assetNamed(const QString& identifier) const;
    int pendingImageRequests() const;

    // --- PhotoLibrary ---
    PhotoLibraryAuthorization authorizationStatus(PhotoLibraryAccess access) const override;
    void requestAuthorization(PhotoLibraryAccess access,
                              std::function<void(PhotoLibraryAuthorization)> answer) override;
    std::optional<PhotoAlbum> findAlbum(const QString& title) const override;
    std::vector<PhotoAlbum> albums() const override;
    std::vector<PhotoAsset> albumAssets(const PhotoAlbum& album) const override;
    std::optional<PhotoAsset> asset(const QString& localIdentifier) const override;
    void performChanges(ChangeBlock block, ChangeCompletion completion) override;
    ImageRequestID requestImage(const QString& localIdentifier, int targetPixels, ImageHandler handler) override;
    void cancelImageRequest(ImageRequestID requestID) override;
    void requestImageData(const QString& localIdentifier, std::function<void(const QByteArray&)> handler) override;

private:
    struct Album {
        QString identifier;
        QString title;
        QStringList assets;
    };
    struct PendingImage {
        QString identifier;
        int targetPixels;
        ImageHandler handler;
    };
    QImage imageOf(const QString& identifier, int targetPixels) const;
    void answerImage(ImageRequestID id, bool cancelled);

    mutable QMutex mutex_;
    PhotoLibraryAuthorization status_ = PhotoLibraryAuthorization::Authorized;
    PhotoLibraryAuthorization requestAnswer_ = PhotoLibraryAuthorization::Authorized;
    std::vector<Album> albums_;
    QHash<QString, Asset> assets_;
    QString nextChangeError_;
    bool trashAvailable_ = true;
    bool holdImages_ = false;
    QHash<ImageRequestID, PendingImage> pendingImages_;
    ImageRequestID nextRequestID_ = 100;
    int nextIdentifier_ = 1;
    int authorizationRequests_ = 0;
    int changeBlocks_ = 0;
    QStringList deleted_;
    QStringList permanentlyDeleted_;
};

}  // namespace dayloom::test
