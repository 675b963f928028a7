#include "cli/cli_command.h"
#include "cli/cli_session.h"
#include "platform/exif.h"
#include "platform/image_io.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFile>
#include <QImageReader>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <cmath>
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

// "jpeg" or "png" when the file is one that decodes; empty otherwise.
QByteArray readableImageFormat(const QString& path)
{
    QImageReader reader(path);
    const QByteArray format = reader.format();
    if (!reader.canRead() || (format != "jpeg" && format != "png"))
        return {};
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
// file otherwise.
class ImportProgress {
public:
    explicit ImportProgress(qsizetype total) : live_(isatty(STDERR_FILENO) == 1), total_(total), err_(stderr) {}
    void show(qsizetype number, const QString& path)
    {
        if (live_)
            err_ << "\r\033[K";
        err_ << number << " of " << total_ << "  " << path;
        if (!live_)
            err_ << '\n';
        err_.flush();
    }
    // Ends the live line before other text is written below it.
    void interrupt()
    {
        if (live_)
            err_ << "\r\033[K";
        err_.flush();
    }

private:
    bool live_;
    qsizetype total_;
    QTextStream err_;
};

// Stores one file as a photo taken at its date: a JPEG keeps its own bytes and only gains the
// date tags, any other image is encoded once. Runs the event loop until the store answers.
bool importPhoto(PhotoStore& store, const ImportCandidate& candidate, QString* problem)
{
    bool saved = false;
    QEventLoop loop;
    auto done = [&](bool ok) {
        saved = ok;
        loop.quit();
    };
    if (candidate.format == "jpeg") {
        QFile file(candidate.path);
        if (!file.open(QIODevice::ReadOnly)) {
            *problem = file.errorString();
            return false;
        }
        store.savePhotoData(file.readAll(), candidate.taken, &loop, done);
    } else {
        const QImage image = decodeImageFile(candidate.path);
        if (image.isNull()) {
            *problem = QStringLiteral("not a readable JPEG or PNG image");
            return false;
        }
        store.savePhoto(image, &loop, done, candidate.taken);
    }
    loop.exec();
    if (!saved)
        *problem = QStringLiteral("could not be saved to the diary");
    return saved;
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
        const QByteArray format = readableImageFormat(path);
        if (format.isEmpty()) {
            err << "dayloom-cli: " << path << ": not a readable JPEG or PNG image" << Qt::endl;
            ++failed;
            continue;
        }
        candidates.push_back(ImportCandidate{path, format, dateTaken(path)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ImportCandidate& a, const ImportCandidate& b) { return a.taken < b.taken; });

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
        QString problem;
        if (!importPhoto(store, candidate, &problem)) {
            progress.interrupt();
            err << "dayloom-cli: " << candidate.path << ": " << problem << Qt::endl;
            ++failed;
            continue;
        }
        ++imported;
        // The album copy ends with a refresh of the list from the album; letting it land before
        // the next photo keeps that refresh from replacing a list that already holds the next one.
        session.waitForAlbumSaves(imported);
        session.waitForPhotoList();
    }

    progress.interrupt();
    QString summary = QStringLiteral("Imported %1 photos").arg(imported);
    if (skipped > 0)
        summary += QStringLiteral(", %1 skipped").arg(skipped);
    if (failed > 0)
        summary += QStringLiteral(", %1 failed").arg(failed);
    out << summary << Qt::endl;
    return failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace dayloom::cli
