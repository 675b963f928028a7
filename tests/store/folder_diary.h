#pragma once

#include "platform/exif.h"
#include "platform/image_io.h"
#include "store/metadata_file.h"
#include "store/photo_import.h"
#include "store/photo_store.h"
#include "support/test_images.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QRandomGenerator>

#include <functional>

namespace dayloom::test {

// A diary in a folder: photo files and a real metadata file, each photo added at once on the
// main thread, as the store would add it (date tags written, the record committed under the lock).
class FolderDiary : public ImportDestination {
public:
    explicit FolderDiary(const QString& folder) : folder_(folder), metadata_(QDir(folder).filePath(QStringLiteral("photos_metadata.json")))
    {
        QDir().mkpath(folder);
    }

    PhotoList photos() const override { return metadata_.read().records; }
    QStringList photoFiles() const override
    {
        QStringList files;
        for (const Photo& photo : photos())
            files << QDir(folder_).filePath(photo.filename);
        return files;
    }
    QString storageFolder() const override { return folder_; }
    QString metadataPath() const override { return metadata_.path(); }
    void addPhoto(const QByteArray& jpeg, const QDateTime& taken, StillWanted stillWanted, QObject* receiver,
                  std::function<void(const SaveResult&)> done) override
    {
        if (beforeCommit)
            beforeCommit();
        SaveResult result;
        if (!failure.isEmpty()) {
            result.error = failure;
        } else {
            const QString name = add(jpeg, taken, stillWanted);
            result.outcome = name.isEmpty() ? SaveResult::Outcome::AlreadyInDiary : SaveResult::Outcome::Saved;
        }
        QPointer<QObject> guard(receiver);
        if (guard)
            done(result);
    }

    // Adds a photo as the store does, or as another process does meanwhile; the file's name, or
    // empty when `stillWanted` turned it down.
    QString add(const QByteArray& jpeg, const QDateTime& taken, const StillWanted& stillWanted = {})
    {
        const QString name = uuidText(QUuid::createUuid()) + QStringLiteral(".jpg");
        const QString path = QDir(folder_).filePath(name);
        writeBytes(path, withExifDateTaken(jpeg, taken));
        const MetadataFile::Commit commit =
            metadata_.commit(MetadataFile::adding({Photo{QUuid::createUuid(), referenceSecondsFrom(taken), name}}, stillWanted), {});
        if (!commit.written) {
            QFile::remove(path);
            return {};
        }
        return name;
    }
    QString filePath(const QString& name) const { return QDir(folder_).filePath(name); }

    // Runs before each photo is committed (another process adding a photo meanwhile).
    std::function<void()> beforeCommit;
    // Every save fails with this, when set.
    QString failure;

private:
    QString folder_;
    MetadataFile metadata_;
};

// A picture of its own for each seed.
inline QImage noise(quint32 seed, int width = 48, int height = 32)
{
    QImage image(width, height, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    }
    return image;
}

inline QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

}  // namespace dayloom::test
