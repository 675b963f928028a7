#include "cli/cli_command.h"
#include "cli/cli_session.h"
#include "platform/exif.h"
#include "platform/image_io.h"
#include "platform/log.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFile>
#include <QHash>
#include <QImageReader>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <unistd.h>

namespace dayloom::cli {
namespace {

struct ImportCandidate {
    QString path;
    QByteArray format;
    QDateTime taken;
};

bool hasImageSuffix(const QFileInfo& info)
{
    static const QSet<QString> suffixes{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")};
    return suffixes.contains(info.suffix().toLower());
}

// "jpeg" or "png" when the file is one of those and its pixels decode, so that no file joins the
// diary that no screen or export could show; empty with `problem` otherwise.
QByteArray readableImageFormat(const QString& path, QString* problem)
{
    QImageReader reader(path);
    const QByteArray format = reader.format();
    if (!reader.canRead() || (format != "jpeg" && format != "png")) {
        *problem = QStringLiteral("not a readable JPEG or PNG image");
        return {};
    }
    // The smallest decode the format allows still reads every block of the file.
    if (downsampledImage(path, 64).isNull()) {
        *problem = QStringLiteral("its image data is damaged or too large to decode");
        return {};
    }
    return format;
}

// When the photo was taken: its EXIF DateTimeOriginal (local time unless an offset is
// recorded), else the file's modification time.
QDateTime dateTaken(const QString& path)
{
    return exifDateTakenOfFile(path).value_or(QFileInfo(path).lastModified());
}

// Photos are matched to the second: a re-import of the same file lands on the same second.
qint64 wholeSecond(double referenceSeconds) { return qint64(std::floor(referenceSeconds)); }

// Files named on the command line, folders expanded to their image files (not recursively).
QStringList expandPaths(const QStringList& arguments)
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
    for (const QString& argument : arguments) {
        const QFileInfo info(argument);
        if (!info.isDir()) {
            add(argument);
            continue;
        }
        const QFileInfoList entries = QDir(argument).entryInfoList(QDir::Files, QDir::Name);
        for (const QFileInfo& entry : entries) {
            if (hasImageSuffix(entry))
                add(entry.filePath());
        }
    }
    return files;
}

// Which file is being imported, on stderr: one line kept up to date on a terminal, a line per
// file otherwise. On a terminal, other lines (errors, the store's log lines from any thread) are
// written above the live line, which is then drawn again.
class ImportProgress {
public:
    explicit ImportProgress(qsizetype total) : live_(isatty(STDERR_FILENO) == 1), total_(total)
    {
        if (live_)
            redirect_.emplace([this](const QString& line) { note(line); });
    }
    ~ImportProgress() { end(); }

    void show(qsizetype number, const QString& path)
    {
        std::lock_guard lock(mutex_);
        current_ = QStringLiteral("%1 of %2  %3").arg(number).arg(total_).arg(path);
        write(live_ ? QStringLiteral("\r\033[K") + current_ : current_ + QLatin1Char('\n'));
    }
    // A line of its own, above the live line.
    void note(const QString& line)
    {
        std::lock_guard lock(mutex_);
        write(live_ ? QStringLiteral("\r\033[K") + line + QLatin1Char('\n') + current_ : line + QLatin1Char('\n'));
    }
    // Clears the live line for good, before the result is written.
    void end()
    {
        redirect_.reset();
        std::lock_guard lock(mutex_);
        if (live_ && !current_.isEmpty())
            write(QStringLiteral("\r\033[K"));
        current_.clear();
    }

private:
    static void write(const QString& text)
    {
        const QByteArray bytes = text.toUtf8();
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }

    bool live_;
    qsizetype total_;
    std::mutex mutex_;
    QString current_;
    std::optional<LogRedirect> redirect_;
};

// Stores one file as a photo taken at its date: a JPEG keeps its own bytes and only gains the
// date tags, any other image is encoded once. Runs the event loop until the store answers.
SaveResult importPhoto(PhotoStore& store, const ImportCandidate& candidate, const StillWanted& stillWanted)
{
    SaveResult result;
    QEventLoop loop;
    auto done = [&](const SaveResult& answer) {
        result = answer;
        loop.quit();
    };
    if (candidate.format == "jpeg") {
        QFile file(candidate.path);
        if (!file.open(QIODevice::ReadOnly))
            return SaveResult{SaveResult::Outcome::Failed, file.errorString()};
        store.savePhotoData(file.readAll(), candidate.taken, &loop, done, stillWanted);
    } else {
        const QImage image = decodeImageFile(candidate.path);
        if (image.isNull())
            return SaveResult{SaveResult::Outcome::Failed, QStringLiteral("not a readable JPEG or PNG image")};
        store.savePhoto(image, &loop, done, candidate.taken, stillWanted);
    }
    loop.exec();
    return result;
}

}  // namespace

int runImportCommand(const QStringList& arguments)
{
    if (arguments.isEmpty())
        return usageError(QStringLiteral("import needs at least one PATH"));
    QTextStream err(stderr);
    QTextStream out(stdout);

    CliSession session;
    session.waitForPhotoList();
    PhotoStore& store = session.store();

    // Dates already in the diary when the import starts: photos of this run that share a second
    // (files copied together share a modification time) are all new, and all known next time.
    QSet<qint64> knownSeconds;
    for (const Photo& photo : store.photos())
        knownSeconds.insert(wholeSecond(photo.date));

    int failed = 0;
    std::vector<ImportCandidate> candidates;
    for (const QString& path : expandPaths(arguments)) {
        if (!QFileInfo(path).isFile()) {
            err << "dayloom-cli: " << path << ": no such file" << Qt::endl;
            ++failed;
            continue;
        }
        QString problem;
        const QByteArray format = readableImageFormat(path, &problem);
        if (format.isEmpty()) {
            err << "dayloom-cli: " << path << ": " << problem << Qt::endl;
            ++failed;
            continue;
        }
        candidates.push_back(ImportCandidate{path, format, dateTaken(path)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ImportCandidate& a, const ImportCandidate& b) { return a.taken < b.taken; });

    // Another import of the same files may run at the same time: whether a photo is already in
    // the diary is decided again under the metadata lock, against the records at that moment.
    // A second holds as many photos as this run has added there; one more came from elsewhere.
    QHash<qint64, int> addedHere;
    int imported = 0;
    int skipped = 0;
    ImportProgress progress(qsizetype(candidates.size()));
    qsizetype number = 0;
    for (const ImportCandidate& candidate : candidates) {
        progress.show(++number, candidate.path);
        const qint64 second = wholeSecond(referenceSecondsFrom(candidate.taken));
        if (knownSeconds.contains(second)) {
            ++skipped;
            continue;
        }
        const int mine = addedHere.value(second);
        const SaveResult result = importPhoto(store, candidate, [second, mine](const PhotoList& recordsNow) {
            return std::count_if(recordsNow.begin(), recordsNow.end(),
                                 [&](const Photo& record) { return wholeSecond(record.date) == second; })
                   <= mine;
        });
        if (result.outcome == SaveResult::Outcome::AlreadyInDiary) {
            ++skipped;
            continue;
        }
        if (!result.saved()) {
            progress.note(QStringLiteral("dayloom-cli: ") + candidate.path
                          + QStringLiteral(": could not be saved to the diary: ") + result.error);
            ++failed;
            continue;
        }
        ++addedHere[second];
        ++imported;
        // The album copy ends with a refresh of the list from the album; letting it land before
        // the next photo keeps that refresh from replacing a list that already holds the next one.
        session.waitForAlbumSaves(imported);
        session.waitForPhotoList();
    }

    progress.end();
    QString summary = QStringLiteral("Imported %1 photos").arg(imported);
    if (skipped > 0)
        summary += QStringLiteral(", %1 skipped").arg(skipped);
    if (failed > 0)
        summary += QStringLiteral(", %1 failed").arg(failed);
    out << summary << Qt::endl;
    return failed == 0 && session.problemsReported() == 0 ? kExitOk : kExitFailure;
}

}  // namespace dayloom::cli
