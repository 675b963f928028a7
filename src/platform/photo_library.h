#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace dayloom {

enum class PhotoLibraryAuthorization { NotDetermined, Restricted, Denied, Authorized, Limited };
enum class PhotoLibraryAccess { ReadWrite, AddOnly };

inline bool grantsAccess(PhotoLibraryAuthorization status)
{
    return status == PhotoLibraryAuthorization::Authorized || status == PhotoLibraryAuthorization::Limited;
}

struct PhotoAlbum {
    QString identifier;
    QString title;
};

struct PhotoAsset {
    QString localIdentifier;
    std::optional<QDateTime> creationDate;
    int pixelWidth = 0;   // as displayed (orientation applied); 0 when unknown
    int pixelHeight = 0;
};

// The requests a change block may make; they are applied in order when the block returns, in one
// transaction. Identifiers returned here are placeholders, valid inside the same block.
class PhotoLibraryChangeRequest {
public:
    virtual ~PhotoLibraryChangeRequest() = default;
    // Returns the new asset's placeholder identifier.
    virtual QString createAssetFromImageData(const QByteArray& jpeg) = 0;
    virtual QString createAssetFromVideo(const QString& filePath) = 0;
    virtual void addAssets(const PhotoAlbum& album, const QStringList& assetIdentifiers) = 0;
    virtual void createAlbum(const QString& title, const QStringList& assetIdentifiers = {}) = 0;
    // Moves the assets to where deleted photos can still be recovered from (the desktop Trash);
    // where that place cannot take one, the block fails with PhotoLibraryErrorKind::NoTrash.
    virtual void deleteAssets(const QStringList& localIdentifiers) = 0;
    // Deletes the assets for good: only after the person has agreed to lose them.
    virtual void deleteAssetsPermanently(const QStringList& localIdentifiers) = 0;
};

enum class PhotoLibraryErrorKind {
    None,
    Other,    // the message says what went wrong
    NoTrash,  // a deletion found no Trash that can take an asset's file and deleted nothing of
              // it; deleteAssetsPermanently() would remove it for good
};

// Why a change block failed: a message for people and logs, and a kind for callers that answer
// some failures differently. It stands for its message where a QString is wanted, so completions
// that only report the message take it as one.
struct PhotoLibraryError {
    PhotoLibraryErrorKind kind = PhotoLibraryErrorKind::None;
    QString message;

    PhotoLibraryError() = default;
    PhotoLibraryError(PhotoLibraryErrorKind kind, QString message) : kind(kind), message(std::move(message)) {}
    // A failure told by its message alone; no failure when the message is empty.
    explicit PhotoLibraryError(QString message)
        : kind(message.isEmpty() ? PhotoLibraryErrorKind::None : PhotoLibraryErrorKind::Other),
          message(std::move(message))
    {
    }

    operator const QString&() const { return message; }
};

// The system photo library as Dayloom uses it. Queries are synchronous and thread-safe (callers
// run the heavy ones in background tasks); answers to requests arrive on any thread, and callers
// move to the main thread before touching shared state.
class PhotoLibrary {
public:
    using ImageRequestID = qint32;
    using ChangeBlock = std::function<void(PhotoLibraryChangeRequest&)>;
    using ChangeCompletion = std::function<void(bool success, const PhotoLibraryError& error)>;
    using ImageHandler = std::function<void(const QImage& image, bool cancelled)>;

    virtual ~PhotoLibrary() = default;

    virtual PhotoLibraryAuthorization authorizationStatus(PhotoLibraryAccess access) const = 0;
    // Exactly one later answer, on any thread.
    virtual void requestAuthorization(PhotoLibraryAccess access,
                                      std::function<void(PhotoLibraryAuthorization)> answer) = 0;

    // First album with exactly this title.
    virtual std::optional<PhotoAlbum> findAlbum(const QString& title) const = 0;
    // Regular albums sorted by title ascending.
    virtual std::vector<PhotoAlbum> albums() const = 0;
    // The album's assets, newest creation date first.
    virtual std::vector<PhotoAsset> albumAssets(const PhotoAlbum& album) const = 0;
    virtual std::optional<PhotoAsset> asset(const QString& localIdentifier) const = 0;
    // Folders whose changes may change the album of that title, for a library that lives in the
    // file system and so cannot announce the changes that other programs make; empty otherwise.
    virtual QStringList foldersToWatch(const QString& albumTitle) const
    {
        Q_UNUSED(albumTitle);
        return {};
    }

    // Runs `block` to collect requests, commits them in one transaction; `completion` on any thread.
    virtual void performChanges(ChangeBlock block, ChangeCompletion completion) = 0;

    // An image whose short side covers `targetPixels` (aspect-fill of a square), or none. The id
    // comes back at once; the handler runs once, later, on any thread.
    virtual ImageRequestID requestImage(const QString& localIdentifier, int targetPixels, ImageHandler handler) = 0;
    virtual void cancelImageRequest(ImageRequestID requestID) = 0;
    // The asset's encoded bytes (empty when there are none); handler once, on any thread.
    virtual void requestImageData(const QString& localIdentifier, std::function<void(const QByteArray&)> handler) = 0;
};

}  // namespace dayloom
