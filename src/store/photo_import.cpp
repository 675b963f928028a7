#include "store/photo_import.h"

#include "platform/exif.h"
#include "platform/heif_image.h"
#include "platform/image_io.h"
#include "platform/paths.h"
#include "store/photo_content.h"
#include "store/photo_store.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace dayloom {
namespace {

// Files larger than this are not photos to import: a 200-megapixel JPEG at the best quality
// takes about 100 MB.
constexpr qint64 kMaxImportFileBytes = 512LL << 20;

const QString kNotAnImage = QStringLiteral("not a readable JPEG, PNG or HEIC image");
const QString kDamaged = QStringLiteral("its image data is damaged or too large to decode");

// Photos are matched to the second: a re-import of the same file lands on the same second.
qint64 wholeSecond(const QDateTime& taken) { return qint64(std::floor(referenceSecondsFrom(taken))); }

bool hasImageSuffix(const QFileInfo& info)
{
    static const QSet<QString> suffixes{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("heic"), QStringLiteral("heif")};
    return suffixes.contains(info.suffix().toLower());
}

std::optional<QDateTime> validDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                                       bool utc)
{
    // Before 1970 no phone or digital camera named a file; past 2099 a digit run is no date.
    if (year < 1970 || year > 2099)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, msec);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return utc ? QDateTime(date, time, QTimeZone::utc()) : QDateTime(date, time, Qt::LocalTime);
}

// What examining one file found: a candidate, or why the file is refused (neither when the
// import was stopped before it was looked at).
struct Examination {
    std::optional<PhotoImport::Candidate> candidate;
    QString refusal;
};

Examination examine(const QString& path)
{
    using Kind = PhotoImport::Candidate::Kind;
    Examination result;
    const QFileInfo info(path);
    if (!info.isFile()) {
        result.refusal = QStringLiteral("no such file");
        return result;
    }
    const QByteArray bytes = readImageFile(path, kMaxImportFileBytes);
    if (bytes.isEmpty()) {
        result.refusal = info.size() > kMaxImportFileBytes ? QStringLiteral("the file is too large for a photo") : kNotAnImage;
        return result;
    }
    PhotoImport::Candidate candidate;
    candidate.path = path;
    std::optional<QDateTime> exifTaken;
    if (isHeifData(QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), 4096)))) {
        // Decoding a HEIC costs as much as importing it; it is decoded once, on import.
        const HeifHeader header = readHeifHeader(bytes);
        if (!header.error.isEmpty()) {
            result.refusal = QStringLiteral("not a readable HEIC image: ") + header.error;
            return result;
        }
        if (qint64(header.size.width()) * header.size.height() > kMaxImagePixels) {
            result.refusal = kDamaged;
            return result;
        }
        candidate.kind = Kind::Heif;
        exifTaken = header.taken;
    } else {
        QBuffer buffer;
        buffer.setData(bytes);
        QImageReader reader(&buffer);
        const QByteArray format = reader.format();
        if (!reader.canRead() || (format != "jpeg" && format != "png")) {
            result.refusal = kNotAnImage;
            return result;
        }
        // So that no file joins the diary that no screen or export could show: the smallest
        // decode the format allows still reads every block of the file.
        if (downsampledImageFromData(bytes, 64).isNull()) {
            result.refusal = kDamaged;
            return result;
        }
        candidate.kind = format == "jpeg" ? Kind::Jpeg : Kind::Png;
        if (candidate.kind == Kind::Jpeg)
            exifTaken = exifDateTaken(bytes);
    }

    if (exifTaken) {
        candidate.taken = *exifTaken;
        candidate.dateSource = ImportDateSource::Exif;
    } else if (const std::optional<QDateTime> named = dateFromFileName(info.fileName())) {
        candidate.taken = *named;
        candidate.dateSource = ImportDateSource::FileName;
    } else {
        candidate.taken = info.lastModified();
        candidate.dateSource = ImportDateSource::ModificationTime;
    }

    if (candidate.kind == Kind::Jpeg) {
        candidate.imageDataSize = jpegImageDataSize(bytes);
        candidate.imageDigest = jpegImageDataDigest(bytes);
    } else {
        candidate.uniqueID = sourceImageUniqueID(bytes);
    }
    result.candidate = std::move(candidate);
    return result;
}

// The JPEG a candidate is stored as, or why it cannot be made.
struct Prepared {
    QByteArray jpeg;
    QString error;
};

Prepared prepare(const PhotoImport::Candidate& candidate)
{
    using Kind = PhotoImport::Candidate::Kind;
    Prepared prepared;
    const QByteArray bytes = readImageFile(candidate.path, kMaxImportFileBytes);
    if (bytes.isEmpty()) {
        prepared.error = QStringLiteral("the file can no longer be read");
        return prepared;
    }
    // A JPEG keeps its own bytes; the store gives it its date tags.
    if (candidate.kind == Kind::Jpeg) {
        prepared.jpeg = bytes;
        return prepared;
    }
    QImage image;
    if (candidate.kind == Kind::Heif) {
        QString why;
        image = decodeHeif(bytes, &why);
        if (image.isNull()) {
            prepared.error = QStringLiteral("its HEIC image cannot be decoded: ") + why;
            return prepared;
        }
    } else {
        image = decodeImageData(bytes);
        if (image.isNull()) {
            prepared.error = kDamaged;
            return prepared;
        }
    }
    // Encoded once; the store only rewrites the date tags, keeping the source's identity.
    prepared.jpeg = withExifDateTaken(encodeJpeg(image, candidate.taken), candidate.taken, candidate.uniqueID);
    if (prepared.jpeg.isEmpty())
        prepared.error = QStringLiteral("the image could not be encoded");
    return prepared;
}

// The content of the diary's photos: the files the destination names and those of the metadata
// file's records. Only JPEGs whose image data is as large as that of `jpegSizes` are hashed; the
// identities of converted photos are read only when `identities` are wanted.
PhotoImport::DiaryContent scanDiary(QStringList files, const QString& storageFolder, const QString& metadataPath,
                                    const QSet<qint64>& jpegSizes, bool identities, const std::atomic<bool>& stop)
{
    PhotoImport::DiaryContent content;
    for (const Photo& record : MetadataFile(metadataPath).read().records) {
        if (!isPlainFileName(record.filename))
            continue;
        content.recordFileNames.insert(record.filename);
        files << QDir(storageFolder).filePath(record.filename);
    }
    files.removeDuplicates();
    for (const QString& file : std::as_const(files)) {
        if (stop)
            break;
        const PhotoFileFacts facts = readPhotoFileFacts(file, identities);
        if (!facts.imageUniqueID.isEmpty())
            content.uniqueIDs.insert(facts.imageUniqueID);
        if (facts.imageDataSize >= 0 && jpegSizes.contains(facts.imageDataSize)) {
            const QByteArray digest = jpegImageDataDigestOfFile(file);
            if (!digest.isEmpty())
                content.imageDigests.insert(digest);
        }
    }
    return content;
}

}  // namespace

std::optional<QDateTime> dateFromFileName(const QString& fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    // Pixel phones name their files by the time in UTC.
    const bool utc = name.startsWith(QLatin1String("PXL_"));
    // 20240131_083000, 20240131-083000, with milliseconds after the seconds (083000123).
    static const QRegularExpression compact(
        QStringLiteral("(?<!\\d)(\\d{4})(\\d{2})(\\d{2})[_-](\\d{2})(\\d{2})(\\d{2})(\\d{3})?(?!\\d)"));
    // 2024-01-31 08.30.00, 2024-01-31_08-30-00, 2024-01-31 at 08.30.00: one separator in the time.
    static const QRegularExpression spelled(
        QStringLiteral("(?<!\\d)(\\d{4})-(\\d{2})-(\\d{2})(?:[ _T-]| at )(\\d{2})([.:-])(\\d{2})\\5(\\d{2})(?!\\d)"));
    for (const QRegularExpression* pattern : {&compact, &spelled}) {
        QRegularExpressionMatchIterator matches = pattern->globalMatch(name);
        while (matches.hasNext()) {
            const QRegularExpressionMatch match = matches.next();
            const bool isCompact = pattern == &compact;
            const int secondGroup = isCompact ? 6 : 7;
            const int minuteGroup = isCompact ? 5 : 6;
            const int msec = isCompact && match.hasCaptured(7) ? match.captured(7).toInt() : 0;
            if (auto taken = validDateTime(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                                           match.captured(4).toInt(), match.captured(minuteGroup).toInt(),
                                           match.captured(secondGroup).toInt(), msec, utc))
                return taken;
        }
    }
    return std::nullopt;
}

QStringList importFilesOf(const QStringList& paths)
{
    QStringList files;
    QSet<QString> seen;
    auto add = [&](const QString& path) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (canonical.isEmpty() || !seen.contains(canonical)) {
            seen.insert(canonical);
            files << path;
        }
    };
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.isDir()) {
            add(path);
            continue;
        }
        const QFileInfoList entries = QDir(path).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (hasImageSuffix(entry))
                add(entry.filePath());
        }
    }
    return files;
}

// The files of records that others added to the metadata file while this import ran, looked at
// under the lock, each once (the store commits on one thread, one photo after another).
class PhotoImport::LateRecords {
public:
    LateRecords(QString storageFolder, QSet<QString> knownFileNames)
        : storageFolder_(std::move(storageFolder)), known_(std::move(knownFileNames))
    {
    }

    bool holdsContentOf(const Candidate& candidate, const PhotoList& recordsNow)
    {
        std::lock_guard lock(mutex_);
        for (const Photo& record : recordsNow) {
            if (!isPlainFileName(record.filename) || known_.contains(record.filename))
                continue;
            const QString path = QDir(storageFolder_).filePath(record.filename);
            auto facts = facts_.find(record.filename);
            if (facts == facts_.end())
                facts = facts_.insert(record.filename, Facts{readPhotoFileFacts(path), {}});
            if (!candidate.uniqueID.isEmpty()) {
                if (facts->facts.imageUniqueID == candidate.uniqueID)
                    return true;
                continue;
            }
            if (facts->facts.imageDataSize != candidate.imageDataSize)
                continue;
            if (facts->digest.isEmpty())
                facts->digest = jpegImageDataDigestOfFile(path);
            if (facts->digest == candidate.imageDigest)
                return true;
        }
        return false;
    }

private:
    struct Facts {
        PhotoFileFacts facts;
        QByteArray digest;
    };
    const QString storageFolder_;
    const QSet<QString> known_;
    std::mutex mutex_;
    QHash<QString, Facts> facts_;
};

PhotoImport::PhotoImport(ImportDestination& destination) : destination_(destination) {}

PhotoImport::~PhotoImport()
{
    *stopRequested_ = true;
}

void PhotoImport::start(const QStringList& paths, Handlers handlers)
{
    if (running_)
        return;
    running_ = true;
    handlers_ = std::move(handlers);
    // Dates already in the diary when the import starts: photos of this run that share a second
    // (files copied together share a modification time) are all new, and all known next time.
    for (const Photo& photo : destination_.photos())
        knownSeconds_.insert(qint64(std::floor(photo.date)));

    runInBackground(pool_, TaskPriority::UserInitiated, &context_, [paths] { return importFilesOf(paths); },
                    [this](const QStringList& files) {
                        files_ = files;
                        examinedFiles_.assign(size_t(files_.size()), std::nullopt);
                        refusals_.assign(size_t(files_.size()), QString());
                        if (files_.isEmpty()) {
                            examined();
                            return;
                        }
                        outstanding_ = files_.size();
                        for (qsizetype i = 0; i < files_.size(); ++i) {
                            runInBackground(
                                pool_, TaskPriority::UserInitiated, &context_,
                                [path = files_[i], stop = stopRequested_] {
                                    return *stop ? Examination{} : examine(path);
                                },
                                [this, i](const Examination& result) {
                                    examinedFiles_[size_t(i)] = result.candidate;
                                    refusals_[size_t(i)] = result.refusal;
                                    ++examinedCount_;
                                    if (handlers_.progress && !*stopRequested_)
                                        handlers_.progress({ImportProgress::Stage::Examining, examinedCount_, files_.size(),
                                                            files_[i]});
                                    if (--outstanding_ == 0)
                                        examined();
                                });
                        }
                    });
}

void PhotoImport::stop()
{
    *stopRequested_ = true;
}

void PhotoImport::examined()
{
    if (*stopRequested_) {
        summary_.stopped = true;
        finish();
        return;
    }
    for (qsizetype i = 0; i < files_.size(); ++i) {
        if (examinedFiles_[size_t(i)]) {
            candidates_.push_back(*examinedFiles_[size_t(i)]);
        } else if (!refusals_[size_t(i)].isEmpty()) {
            const RefusedPhoto refused{files_[i], refusals_[size_t(i)]};
            summary_.refused.push_back(refused);
            if (handlers_.refused)
                handlers_.refused(refused);
        }
    }
    examinedFiles_.clear();
    refusals_.clear();
    std::stable_sort(candidates_.begin(), candidates_.end(),
                     [](const Candidate& a, const Candidate& b) { return a.taken < b.taken; });
    if (candidates_.empty()) {
        finish();
        return;
    }
    scanDiary();
}

void PhotoImport::scanDiary()
{
    QSet<qint64> jpegSizes;
    bool identities = false;
    for (const Candidate& candidate : candidates_) {
        if (candidate.kind == Candidate::Kind::Jpeg && candidate.imageDataSize >= 0)
            jpegSizes.insert(candidate.imageDataSize);
        identities = identities || !candidate.uniqueID.isEmpty();
    }
    runInBackground(
        pool_, TaskPriority::UserInitiated, &context_,
        [files = destination_.photoFiles(), storage = destination_.storageFolder(),
         metadata = destination_.metadataPath(), jpegSizes, identities, stop = stopRequested_] {
            return dayloom::scanDiary(files, storage, metadata, jpegSizes, identities, *stop);
        },
        [this](const DiaryContent& content) {
            diary_ = content;
            importNext();
        });
}

bool PhotoImport::knownContent(const Candidate& candidate) const
{
    if (!candidate.uniqueID.isEmpty())
        return diary_.uniqueIDs.contains(candidate.uniqueID) || importedUniqueIDs_.contains(candidate.uniqueID);
    return !candidate.imageDigest.isEmpty()
           && (diary_.imageDigests.contains(candidate.imageDigest) || importedDigests_.contains(candidate.imageDigest));
}

void PhotoImport::importNext()
{
    while (true) {
        if (*stopRequested_) {
            summary_.stopped = next_ < candidates_.size();
            finish();
            return;
        }
        if (next_ >= candidates_.size()) {
            finish();
            return;
        }
        const Candidate& candidate = candidates_[next_++];
        if (handlers_.progress)
            handlers_.progress({ImportProgress::Stage::Importing, qsizetype(next_), qsizetype(candidates_.size()),
                                candidate.path});
        if (knownSeconds_.contains(wholeSecond(candidate.taken))) {
            summary_.alreadyInDiary.push_back({candidate.path, PhotoAlreadyInDiary::Match::SameDate});
            continue;
        }
        if (knownContent(candidate)) {
            summary_.alreadyInDiary.push_back({candidate.path, PhotoAlreadyInDiary::Match::SameContent});
            continue;
        }
        runInBackground(pool_, TaskPriority::UserInitiated, &context_, [candidate] { return prepare(candidate); },
                        [this, candidate](const Prepared& made) { prepared(candidate, made.jpeg, made.error); });
        return;
    }
}

void PhotoImport::prepared(const Candidate& candidate, const QByteArray& jpeg, const QString& error)
{
    if (!error.isEmpty()) {
        const RefusedPhoto refused{candidate.path, error};
        summary_.refused.push_back(refused);
        if (handlers_.refused)
            handlers_.refused(refused);
        importNext();
        return;
    }
    // Another import of the same files may run at the same time: whether a photo is already in
    // the diary is decided again under the metadata lock, against the records at that moment.
    // A second holds as many photos as this run has added there; one more came from elsewhere.
    // Content is compared with the records added since the import started.
    if (!lateRecords_)
        lateRecords_ = std::make_shared<LateRecords>(destination_.storageFolder(), diary_.recordFileNames);
    const qint64 second = wholeSecond(candidate.taken);
    const int mine = addedHere_.value(second);
    auto match = std::make_shared<std::atomic<int>>(int(PhotoAlreadyInDiary::Match::SameDate));
    StillWanted stillWanted = [second, mine, candidate, late = lateRecords_, match](const PhotoList& recordsNow) {
        const auto sameSecond = std::count_if(recordsNow.begin(), recordsNow.end(), [&](const Photo& record) {
            return qint64(std::floor(record.date)) == second;
        });
        if (sameSecond > mine) {
            *match = int(PhotoAlreadyInDiary::Match::SameDate);
            return false;
        }
        if (late->holdsContentOf(candidate, recordsNow)) {
            *match = int(PhotoAlreadyInDiary::Match::SameContent);
            return false;
        }
        return true;
    };
    destination_.addPhoto(jpeg, candidate.taken, std::move(stillWanted), &context_,
                          [this, candidate, match](const SaveResult& result) {
                              saved(candidate, result, PhotoAlreadyInDiary::Match(int(*match)));
                          });
}

void PhotoImport::saved(const Candidate& candidate, const SaveResult& result, PhotoAlreadyInDiary::Match match)
{
    switch (result.outcome) {
    case SaveResult::Outcome::Saved:
        summary_.imported.push_back({candidate.path, candidate.taken, candidate.dateSource});
        ++addedHere_[wholeSecond(candidate.taken)];
        if (!candidate.uniqueID.isEmpty())
            importedUniqueIDs_.insert(candidate.uniqueID);
        if (!candidate.imageDigest.isEmpty())
            importedDigests_.insert(candidate.imageDigest);
        break;
    case SaveResult::Outcome::AlreadyInDiary:
        summary_.alreadyInDiary.push_back({candidate.path, match});
        break;
    case SaveResult::Outcome::Failed: {
        const RefusedPhoto refused{candidate.path, QStringLiteral("could not be saved to the diary: ") + result.error};
        summary_.refused.push_back(refused);
        if (handlers_.refused)
            handlers_.refused(refused);
        break;
    }
    }
    // The destination may answer at once; the next photo starts from the event loop, not from
    // within its answer.
    postToMain(&context_, [this] { importNext(); });
}

void PhotoImport::finish()
{
    if (!running_)
        return;
    running_ = false;
    if (handlers_.finished)
        handlers_.finished(summary_);
}

}  // namespace dayloom
