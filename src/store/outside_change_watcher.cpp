/*
 * Turns bursts of file-system notices into one changed() signal through a single-shot timer that
 * each notice restarts. watch() brings the watched paths in line with the wanted ones. The wanted
 * files are kept, so a file replaced by a rename is watched again on the next notice.
 */
#include "store/outside_change_watcher.h"

#include <QFileInfo>

namespace dayloom {

OutsideChangeWatcher::OutsideChangeWatcher(int settleMs, QObject* parent) : QObject(parent)
{
    settle_.setSingleShot(true);
    settle_.setInterval(settleMs);
    connect(&settle_, &QTimer::timeout, this, &OutsideChangeWatcher::changed);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &OutsideChangeWatcher::noticeChange);
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &OutsideChangeWatcher::noticeChange);
}

void OutsideChangeWatcher::watch(const QStringList& folders, const QStringList& files)
{
    QStringList wanted;
    for (const QString& folder : folders) {
        if (QFileInfo(folder).isDir())
            wanted << folder;
    }
    for (const QString& file : files) {
        if (QFileInfo(file).isFile())
            wanted << file;
    }
    // Only the difference is removed and added, so paths already watched keep their watch.
    QStringList current = watcher_.directories() + watcher_.files();
    QStringList stale;
    for (const QString& path : std::as_const(current)) {
        if (!wanted.contains(path))
            stale << path;
    }
    if (!stale.isEmpty())
        watcher_.removePaths(stale);
    QStringList added;
    for (const QString& path : std::as_const(wanted)) {
        if (!current.contains(path))
            added << path;
    }
    if (!added.isEmpty())
        watcher_.addPaths(added);
    // Every requested file is kept, even one skipped for not existing, so rewatchFiles takes it in
    // once it exists and a notice follows.
    files_ = files;
}

void OutsideChangeWatcher::cancelPending()
{
    settle_.stop();
}

void OutsideChangeWatcher::noticeChange()
{
    rewatchFiles();
    // Restarting drops the earlier wait. E.g. notices 100 ms apart with settleMs 500 give one
    // changed(), 500 ms after the last notice.
    settle_.start();
}

void OutsideChangeWatcher::rewatchFiles()
{
    // A file replaced by a rename drops out of the watch; take the new one in.
    const QStringList watched = watcher_.files();
    for (const QString& file : std::as_const(files_)) {
        if (!watched.contains(file) && QFileInfo(file).isFile())
            watcher_.addPath(file);
    }
}

}  // namespace dayloom
