#pragma once

#include "platform/async.h"
#include "store/metadata_file.h"
#include "store/photo.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace dayloom {

struct SaveResult;

// Where an imported photo's date came from, in the order they are tried.
enum class ImportDateSource {
    Exif,              // the file's EXIF DateTimeOriginal (JPEG, HEIC)
    FileName,          // a date and time in the file's name (dateFromFileName())
    ModificationTime,  // the file's modification time
};

// The date and time a photo file's name carries, as phones and cameras name their files:
// IMG_20240131_083000, PXL_20240131_083000123 (with milliseconds), Screenshot_20240131-083000,
// 20240131_083000, 2024-01-31 08.30.00 (also "2024-01-31 at 08.30.00", "2024-01-31_08-30-00").
// The date and time must be a real one of the years 1970 to 2099 and stand apart from other
// digits, so a counter or a longer run of digits is no date. Local time, except Pixel phones'
// PXL_ names, which are written in UTC. `fileName` may be a path; its folders are ignored.
std::optional<QDateTime> dateFromFileName(const QString& fileName);

// The files an import of `paths` works on, in order: each file named, and the image files (JPEG,
// PNG, HEIC, HEIF by their suffixes) directly inside each folder named, by name; a file reached
// twice counts once.
QStringList importFilesOf(const QStringList& paths);

// The diary an import adds photos to. Main thread only.
class ImportDestination {
public:
    virtual ~ImportDestination() = default;
    // The photos the diary lists now.
    virtual PhotoList photos() const = 0;
    // The files of those photos, as far as they can be named (a photo's own file or its album
    // copy); files that turn out missing are passed over.
    virtual QStringList photoFiles() const = 0;
    // The folder whose files the metadata file's records name, and the metadata file.
    virtual QString storageFolder() const = 0;
    virtual QString metadataPath() const = 0;
    // Adds a photo that is already a JPEG, dated `taken`, unless `stillWanted` (asked under the
    // metadata lock, on any thread) turns it down. `done` runs on the main thread, while
    // `receiver` lives, once the next photo may follow.
    virtual void addPhoto(const QByteArray& jpeg, const QDateTime& taken, StillWanted stillWanted, QObject* receiver,
                          std::function<void(const SaveResult&)> done) = 0;
};

// One step of an import, for a screen or a progress line.
struct ImportProgress {
    enum class Stage { Examining, Importing };
    Stage stage = Stage::Examining;
    qsizetype number = 0;  // 1-based
    qsizetype total = 0;
    QString path;
};

struct ImportedPhoto {
    QString path;
    QDateTime taken;
    ImportDateSource dateSource = ImportDateSource::Exif;
};

struct PhotoAlreadyInDiary {
    enum class Match { SameDate, SameContent };
    QString path;
    Match match = Match::SameDate;
};

struct RefusedPhoto {
    QString path;
    // In words for the person ("its image data is damaged or too large to decode").
    QString reason;
};

struct ImportSummary {
    std::vector<ImportedPhoto> imported;
    std::vector<PhotoAlreadyInDiary> alreadyInDiary;
    std::vector<RefusedPhoto> refused;
    // True when stop() ended the import before every file was handled.
    bool stopped = false;
};

// Imports photo files into the diary as if each had been taken on its own date. The engine of
// `dayloom-cli import` and of the application's import.
//
// Each file is examined first (several at a time, off the main thread): it must be a JPEG, PNG or
// HEIC whose image decodes; its date is its EXIF date, else the date in its name, else its
// modification time. Then the photos are imported oldest first, one at a time: a JPEG keeps its
// own bytes and only gains date tags, a PNG or HEIC is converted to a JPEG once (carrying its
// source's identity, see photo_content.h).
//
// A photo is already in the diary when a photo of the diary has its date to the second, or the
// same content. Dates and content are checked against the diary as the import starts, and again
// under the metadata lock against the photos others (another import, the application) added
// since, so imports of the same files running at once add each photo once. Photos of one import
// that share a second are all new (files copied together share a modification time); the same
// content twice in one import is imported once.
//
// What content costs: each file imported is read whole anyway (to check that it decodes), and
// its digest is taken then. The diary's photos are not hashed whole, and no hashes are kept
// between imports: of each photo, only the segment headers are read (one seek each), which give
// the size of its image data, and its EXIF block when a PNG or HEIC is being imported, for the
// identity a converted photo records. Only photos whose image data is exactly as large as that of
// a JPEG being imported are read and hashed, which for a diary of different photos is almost
// none. A diary of ten years costs a few thousand small reads per import, and nothing to keep in
// step with the photos when they are added, deleted or replaced by others.
//
// Main thread only; the handlers run on the main thread. Destroying the engine drops what has not
// started; a photo being saved is finished by the destination.
class PhotoImport {
public:
    struct Handlers {
        std::function<void(const ImportProgress&)> progress;
        // A file that will not be imported, and why; said as soon as it is known, before the
        // summary.
        std::function<void(const RefusedPhoto&)> refused;
        std::function<void(const ImportSummary&)> finished;
    };

    explicit PhotoImport(ImportDestination& destination);
    ~PhotoImport();
    PhotoImport(const PhotoImport&) = delete;
    PhotoImport& operator=(const PhotoImport&) = delete;

    // Starts importing `paths` (files and folders, see importFilesOf()). Once per engine.
    void start(const QStringList& paths, Handlers handlers);
    // Asks the import to end: the photo being saved is finished, no other is started, and the
    // summary (stopped) follows.
    void stop();
    bool isRunning() const { return running_; }

    // A file that passed examination.
    struct Candidate {
        enum class Kind { Jpeg, Png, Heif };
        QString path;
        Kind kind = Kind::Jpeg;
        QDateTime taken;
        ImportDateSource dateSource = ImportDateSource::Exif;
        // Its content: a JPEG's image data (size and digest), or a converted photo's identity.
        qint64 imageDataSize = -1;
        QByteArray imageDigest;
        QByteArray uniqueID;
    };
    // The content of the diary's photos as the import started.
    struct DiaryContent {
        QSet<QByteArray> imageDigests;
        QSet<QByteArray> uniqueIDs;
        // The metadata file's records whose files were looked at.
        QSet<QString> recordFileNames;
    };

private:
    class LateRecords;
    void examined();
    void scanDiary();
    void importNext();
    void prepared(const Candidate& candidate, const QByteArray& jpeg, const QString& error);
    void saved(const Candidate& candidate, const SaveResult& result, PhotoAlreadyInDiary::Match match);
    void finish();
    bool knownContent(const Candidate& candidate) const;

    ImportDestination& destination_;
    Handlers handlers_;
    bool running_ = false;
    std::shared_ptr<std::atomic<bool>> stopRequested_ = std::make_shared<std::atomic<bool>>(false);
    ImportSummary summary_;

    QStringList files_;
    std::vector<std::optional<Candidate>> examinedFiles_;
    std::vector<QString> refusals_;
    qsizetype outstanding_ = 0;
    qsizetype examinedCount_ = 0;
    std::vector<Candidate> candidates_;
    size_t next_ = 0;
    QSet<qint64> knownSeconds_;
    QHash<qint64, int> addedHere_;
    DiaryContent diary_;
    std::shared_ptr<LateRecords> lateRecords_;
    // Content imported by this run.
    QSet<QByteArray> importedDigests_;
    QSet<QByteArray> importedUniqueIDs_;

    // The receiver of background results; they are dropped once the engine is gone.
    QObject context_;
    // Declared last: destroyed first, so no work outlives what it uses. Each file examined is held
    // whole in memory while it is, so a few at a time.
    WorkerPool pool_{std::min(QThread::idealThreadCount(), 4), QStringLiteral("Dayloom photo import")};
};

}  // namespace dayloom
