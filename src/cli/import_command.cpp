#include "cli/cli_command.h"
#include "cli/cli_session.h"
#include "platform/exif.h"
#include "platform/image_io.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QImageReader>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace dayloom::cli {
namespace {

struct ImportCandidate {
    QString path;
    QDateTime taken;
};

bool hasImageSuffix(const QFileInfo& info)
{
    static const QSet<QString> suffixes{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")};
    return suffixes.contains(info.suffix().toLower());
}

bool isReadableImage(const QString& path)
{
    QImageReader reader(path);
    const QByteArray format = reader.format();
    return reader.canRead() && (format == "jpeg" || format == "png");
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
        if (!isReadableImage(path)) {
            err << "dayloom-cli: " << path << ": not a readable JPEG or PNG image" << Qt::endl;
            ++failed;
            continue;
        }
        candidates.push_back(ImportCandidate{path, dateTaken(path)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ImportCandidate& a, const ImportCandidate& b) { return a.taken < b.taken; });

    int imported = 0;
    int skipped = 0;
    for (const ImportCandidate& candidate : candidates) {
        const qint64 second = wholeSecond(referenceSecondsFrom(candidate.taken));
        if (knownSeconds.contains(second)) {
            ++skipped;
            continue;
        }
        const QImage image = decodeImageFile(candidate.path);
        if (image.isNull()) {
            err << "dayloom-cli: " << candidate.path << ": not a readable JPEG or PNG image" << Qt::endl;
            ++failed;
            continue;
        }
        bool saved = false;
        QEventLoop loop;
        store.savePhoto(image, &loop, [&](bool ok) {
            saved = ok;
            loop.quit();
        }, candidate.taken);
        loop.exec();
        if (!saved) {
            err << "dayloom-cli: " << candidate.path << ": could not be saved to the diary" << Qt::endl;
            ++failed;
            continue;
        }
        ++imported;
        // The album copy ends with a refresh of the list from the album; letting it land before
        // the next photo keeps that refresh from replacing a list that already holds the next one.
        session.waitForAlbumSaves(imported);
        session.waitForPhotoList();
    }

    QString summary = QStringLiteral("Imported %1 photos").arg(imported);
    if (skipped > 0)
        summary += QStringLiteral(", %1 skipped").arg(skipped);
    if (failed > 0)
        summary += QStringLiteral(", %1 failed").arg(failed);
    out << summary << Qt::endl;
    return failed == 0 ? kExitOk : kExitFailure;
}

}  // namespace dayloom::cli
