/*
 * Builds the store the command-line tool works with and the helpers that wait for it, running a
 * local Qt event loop until an asynchronous store state is reached. The constructor's connections
 * count finished album saves and reported problems, the latter also written to standard error as
 * they arrive; the waiting functions read those counters and the store's loading state. Commands
 * are expected to call waitForPhotoList() before reading photos, and metadataFileError() re-reads
 * the file on its own to tell an unreadable list from an empty one.
 */
#include "cli/cli_session.h"

#include "platform/pictures_album_folders.h"
#include "platform/paths.h"
#include "store/json_codecs.h"

#include <QEventLoop>
#include <QFile>
#include <QTextStream>

namespace dayloom::cli {

QString adjustmentSummary(const PhotoAdjustment& adjustment)
{
    QStringList parts;
    if (adjustment.hasManualEyes())
        parts << QStringLiteral("manual");
    if (adjustment.faceIndex)
        parts << QStringLiteral("face %1").arg(*adjustment.faceIndex);
    if (adjustment.excluded)
        parts << QStringLiteral("excluded");
    return parts.join(QStringLiteral(", "));
}

CliSession::CliSession()
    : store_(std::make_unique<PhotoStore>(std::make_shared<PicturesAlbumFolders>(picturesDirectory())))
{
    QObject::connect(store_.get(), &PhotoStore::albumSaveFinished, store_.get(), [this] { ++albumSavesFinished_; });
    // With the store as context, these connections end with the store, which the session owns.
    QObject::connect(store_.get(), &PhotoStore::problemReported, store_.get(), [this](const QString& message) {
        ++problemsReported_;
        QTextStream(stderr) << "dayloom-cli: " << message << Qt::endl;
    });
}

CliSession::~CliSession() = default;

void CliSession::waitForPhotoList()
{
    QEventLoop loop;
    auto check = [&] {
        if (store_->hasPhotoList() && !store_->isLoadingPhotoList())
            loop.quit();
    };
    // Queued delivery means the check runs only once loop.exec() is turning, so quit() reaches a
    // running loop; connecting before the test below leaves no gap in which a change could go
    // unnoticed.
    QObject::connect(store_.get(), &PhotoStore::photosChanged, &loop, check, Qt::QueuedConnection);
    QObject::connect(store_.get(), &PhotoStore::isLoadingPhotoListChanged, &loop, check, Qt::QueuedConnection);
    if (store_->hasPhotoList() && !store_->isLoadingPhotoList())
        return;
    loop.exec();
}

std::optional<QString> CliSession::metadataFileError() const
{
    QFile file(store_->metadataPath());
    // A missing file is a new diary, not an error.
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        return file.errorString();
    QString error;
    // The file is decoded here only to learn whether it can be; the result is discarded.
    if (!decodePhotoList(file.readAll(), &error))
        return error;
    return std::nullopt;
}

void CliSession::waitForAlbumSaves(int count)
{
    // The counter is raised by the constructor's direct connection, which runs before this queued
    // slot, so the slot sees the count already including the save that woke it.
    if (albumSavesFinished_ >= count)
        return;
    QEventLoop loop;
    QObject::connect(store_.get(), &PhotoStore::albumSaveFinished, &loop, [&] {
        if (albumSavesFinished_ >= count)
            loop.quit();
    }, Qt::QueuedConnection);
    loop.exec();
}

}  // namespace dayloom::cli
