/*
 * Backs the Export Complete sheet: its getters turn the saving flags into the button's text,
 * symbol, tooltip and enabled states. Each save action sets a flag, emits changed and runs a copy
 * on work_. Back on the main thread it records the path or hands the error to the export model,
 * then clears the flag and emits its finished signal. copyToNewFile stages a whole copy under a
 * hidden name inside the target folder and then moves it onto the first free name without
 * replacing anything; savedVideoName supplies the dated names it tries.
 */
#include "export/export_complete_sheet_model.h"

#include "export/export_view_model.h"
#include "platform/async.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace dayloom {

QString savedVideoName(const QDate& date, int n)
{
    const QString base = QStringLiteral("Dayloom Time-lapse ") + date.toString(Qt::ISODate);
    // Any n up to 1, zero and negatives included, gives the bare name, so the first attempt of
    // copyToNewFile (n = 1) never carries a number; n = 3 gives "… (3).mp4".
    return n <= 1 ? base + QStringLiteral(".mp4") : QStringLiteral("%1 (%2).mp4").arg(base).arg(n);
}

QString copyToNewFile(const QString& source, const QString& folder, const std::function<QString(int n)>& nameFor,
                      QString* error)
{
    // Sets *error only when the caller passed a place for it, and always yields the empty path
    // that marks failure.
    auto fail = [error](const QString& reason) {
        if (error)
            *error = reason;
        return QString();
    };
    if (!QFileInfo(folder).isDir()) {
        // Cleared first so that a mkpath failure which leaves errno untouched adds no stale cause;
        // a cause of 0 adds no parenthesis at all.
        errno = 0;
        if (!QDir().mkpath(folder)) {
            // A file in the folder's place says more than the EEXIST that mkdir gives for it.
            const int cause = QFileInfo::exists(folder) ? ENOTDIR : errno;
            QString reason = QCoreApplication::translate("ExportCompleteSheetModel", "the folder “%1” could not be created")
                                 .arg(QDir::toNativeSeparators(folder));
            if (cause != 0)
                reason += QStringLiteral(" (%1)").arg(fileErrorText(cause));
            return fail(reason);
        }
    }
    // A hidden name of the staging kind, so a copy cut short by a crash is cleared like any other.
    const QString staging = QDir(folder).filePath(QLatin1String(kStagingPrefix)
                                                  + QString::number(QCoreApplication::applicationPid())
                                                  + QLatin1Char('-') + QUuid::createUuid().toString(QUuid::Id128)
                                                  + QStringLiteral(".copy"));
    QString reason;
    // The whole copy lands under the staging name first, so no visible name ever holds a partial
    // video.
    if (!copyFileAtomically(source, staging, &reason))
        return fail(reason);
    // Encoded once for the raw system calls below; giveUp removes this staging file, so an attempt
    // that ends in failure leaves nothing behind.
    const QByteArray stagingName = encodeFileName(staging);
    auto giveUp = [&](const QString& why) {
        ::unlink(stagingName.constData());
        return fail(why);
    };
    // Bounds the search: after 10000 taken names the staging copy is removed and the folder is
    // reported as having no free name.
    constexpr int kMaxAttempts = 10000;
    for (int n = 1; n <= kMaxAttempts; ++n) {
        // Example: with the bare name and "… (2).mp4" already taken, both attempts end in EEXIST
        // and n = 3 takes the copy.
        const QString path = QDir(folder).filePath(nameFor(n));
        const QByteArray name = encodeFileName(path);
        // One step that fails where the name is taken: no video of the person is ever replaced.
        if (::renameat2(AT_FDCWD, stagingName.constData(), AT_FDCWD, name.constData(), RENAME_NOREPLACE) == 0)
            return path;
        // A taken name moves on to the next n; the staging file stays in place for that attempt.
        if (errno == EEXIST)
            continue;
        // Only the errors that mean this file system lacks RENAME_NOREPLACE fall through to the
        // hard-link way; any other error ends the copy with its reason.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            return giveUp(fileErrorText(errno));
        // A file system without that kind of rename: a hard link never replaces a file either.
        if (::link(stagingName.constData(), name.constData()) == 0) {
            ::unlink(stagingName.constData());
            return path;
        }
        if (errno == EEXIST)
            continue;
        // These errors mean hard links are unavailable here, which leads on to the plain rename;
        // any other error ends the copy.
        if (errno != EPERM && errno != EOPNOTSUPP && errno != EXDEV && errno != EMLINK && errno != ENOSYS)
            return giveUp(fileErrorText(errno));
        // Neither (FAT on a stick): check, then rename, the best such a file system allows.
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
            continue;
        // rename replaces an existing target, so it is reached only after both non-replacing ways
        // proved unavailable and the existence check found the name free.
        if (::rename(stagingName.constData(), name.constData()) == 0)
            return path;
        return giveUp(fileErrorText(errno));
    }
    return giveUp(QCoreApplication::translate("ExportCompleteSheetModel", "no free file name in “%1”")
                      .arg(QDir::toNativeSeparators(folder)));
}

ExportCompleteSheetModel::ExportCompleteSheetModel(QString videoPath, QImage previewImage, ExportViewModel& model,
                                                   std::function<void()> onDismiss, QObject* parent)
    : QObject(parent),
      videoPath_(std::move(videoPath)),
      previewImage_(std::move(previewImage)),
      leftOutText_(ExportViewModel::leftOutSummary(model.leftOutPhotos())),
      model_(model),
      onDismiss_(std::move(onDismiss))
{
}

QString ExportCompleteSheetModel::saveToVideosText() const
{
    // Saving is checked before saved, so a second save after a success shows "Saving…" until it
    // ends.
    if (isSavingToVideos_)
        return tr("Saving…");
    return didSaveToVideos_ ? tr("Saved to Videos") : tr("Save to Videos");
}

QString ExportCompleteSheetModel::saveToVideosSymbol() const
{
    if (isSavingToVideos_)
        return {};
    return didSaveToVideos_ ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("film");
}

bool ExportCompleteSheetModel::saveToVideosEnabled() const
{
    return !isSavingToVideos_;
}

QString ExportCompleteSheetModel::saveToVideosHelp() const
{
    // The saved path shows only while no save runs; during a repeat save the tooltip goes back to
    // naming the target folder.
    if (didSaveToVideos_ && !isSavingToVideos_)
        return tr("Saved as “%1”").arg(QDir::toNativeSeparators(savedVideoPath_));
    return tr("Saves a copy of the video in “%1”").arg(QDir::toNativeSeparators(dayloomVideosDirectory()));
}

bool ExportCompleteSheetModel::doneEnabled() const
{
    // Done is held while a Videos save runs, so the sheet cannot be dismissed mid-copy; done()
    // checks the same rule.
    return !isSavingToVideos_;
}

bool ExportCompleteSheetModel::saveToFileEnabled() const
{
    return !isSavingToFile_;
}

void ExportCompleteSheetModel::setSavingToVideos(bool saving)
{
    isSavingToVideos_ = saving;
    // Each change of the Videos flag goes through here, so the sheet hears of it through changed.
    emit changed();
}

void ExportCompleteSheetModel::saveToVideos()
{
    // A press while a save runs is ignored, on top of the button being disabled then.
    if (isSavingToVideos_)
        return;
    setSavingToVideos(true);
    // Clears an earlier failure so its message does not stand beside the new attempt.
    model_.setErrorMessage(std::nullopt);
    struct Outcome {
        QString path;   // empty: not saved
        QString error;  // the whole message when not saved
    };
    // The folder is asked for now, on the main thread; the copy runs off it, so a long video
    // never freezes the window.
    runInBackground(
        work_, TaskPriority::UserInitiated, this,
        [source = videoPath_, folder = dayloomVideosDirectory(), today = QDate::currentDate()] {
            // Checked on the worker, before the folder is touched, so a vanished export gives its
            // own message rather than a copy error.
            if (!QFileInfo(source).isReadable())
                return Outcome{{}, tr("Exported video file is no longer available")};
            // What an earlier save cut short by a crash left there goes first.
            removeAbandonedStagingFiles(folder);
            QString reason;
            const QString path =
                copyToNewFile(source, folder, [today](int n) { return savedVideoName(today, n); }, &reason);
            if (path.isEmpty())
                return Outcome{{}, tr("Failed to save to Videos: %1").arg(reason)};
            return Outcome{path, {}};
        },
        [this](const Outcome& outcome) {
            // didSaveToVideos_ and the path are set before setSavingToVideos(false) emits changed,
            // so the sheet redraws with the final text and tooltip at once.
            if (outcome.path.isEmpty()) {
                model_.setErrorMessage(outcome.error);
            } else {
                didSaveToVideos_ = true;
                savedVideoPath_ = outcome.path;
            }
            setSavingToVideos(false);
            emit saveToVideosFinished();
        });
}

void ExportCompleteSheetModel::reportShareFailure(const QString& message)
{
    model_.setErrorMessage(message);
}

bool ExportCompleteSheetModel::prepareShare()
{
    // Checked before sharing so a deleted export is reported here instead of failing later in the
    // desktop.
    if (!QFileInfo(videoPath_).isReadable()) {
        model_.setErrorMessage(tr("Exported video file is no longer available"));
        return false;
    }
    return true;
}

QString ExportCompleteSheetModel::proposedSavePath()
{
    return QDir(documentsDirectory()).filePath(QString::fromLatin1(kProposedFileName));
}

void ExportCompleteSheetModel::saveVideoToFile(const QString& destination)
{
    // An empty destination is the cancelled dialog; while a file save runs, a second request is
    // dropped rather than starting a second copy.
    if (destination.isEmpty() || isSavingToFile_)
        return;
    isSavingToFile_ = true;
    emit changed();
    struct Outcome {
        bool saved;
        QString error;
    };
    // The copy runs off the main thread so a long video never freezes the window.
    runInBackground(
        work_, TaskPriority::UserInitiated, this,
        [source = videoPath_, destination] {
            Outcome outcome{false, {}};
            // copyFileAtomically writes its own reason into outcome.error when it fails.
            outcome.saved = copyFileAtomically(source, destination, &outcome.error);
            return outcome;
        },
        [this](Outcome outcome) {
            // The flag is cleared and announced before the outcome is applied, so the button is
            // usable again whatever happened.
            isSavingToFile_ = false;
            emit changed();
            // Success clears the export model's completed export; failure only reports the reason.
            if (outcome.saved)
                model_.setCompletedExport(std::nullopt);
            else
                model_.setErrorMessage(tr("Failed to save: ") + outcome.error);
            emit saveToFileFinished();
        });
}

void ExportCompleteSheetModel::done()
{
    // Does nothing while a Videos save runs or when no dismiss callback was given.
    if (doneEnabled() && onDismiss_)
        onDismiss_();
}

}  // namespace dayloom
