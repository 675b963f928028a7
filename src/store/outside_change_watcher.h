#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>
#include <QTimer>

namespace dayloom {

// Notices changes that other programs make to files this one shares with them (the metadata
// file, the album folder): one `changed()` after a burst of changes has settled. It does not
// judge whether a change matters; its owner compares what it finds with what it last saw.
//
// Main thread only.
class OutsideChangeWatcher : public QObject {
    Q_OBJECT

public:
    explicit OutsideChangeWatcher(int settleMs, QObject* parent = nullptr);

    // Watches these folders (their entries appearing, going, being renamed) and files (their
    // content), replacing the previous set. Paths that do not exist yet are skipped; a file
    // replaced by a rename is watched again once it is back.
    void watch(const QStringList& folders, const QStringList& files);
    // Drops a pending notice: the owner is about to look anyway.
    void cancelPending();

signals:
    void changed();

private:
    void noticeChange();
    void rewatchFiles();

    QFileSystemWatcher watcher_;
    QTimer settle_;
    QStringList files_;
};

}  // namespace dayloom
