#pragma once

#include <QDBusConnection>
#include <QMenu>

class QMimeData;

namespace dayloom {

// Sharing a file on a Linux desktop, where there is no system share picker: open it in the
// default application, show it in the file manager, or put it on the clipboard as a file.
// Main thread only.

// Opens `path` with the desktop's default application for its type. False when none started.
bool openInDefaultApplication(const QString& path);

// Shows `path` in the file manager, selected, through the freedesktop FileManager1 service on
// `bus`; where that service is missing or fails, opens the containing folder instead. The answer
// of the service arrives later; `context` bounds how long it is waited for.
void showInFileManager(const QString& path, QObject* context, QDBusConnection bus = QDBusConnection::sessionBus());

// The clipboard contents that make `path` paste as a file into file managers and chat windows:
// a URI list, the GNOME file-manager form ("copy" and the URI) and the path as plain text.
QMimeData* fileClipboardData(const QString& path);

// Puts `path` on the clipboard as a file.
void copyFileToClipboard(const QString& path);

// The "Share…" menu for one file: "Open in Video Player", "Show in Files", "Copy".
class ShareMenu : public QMenu {
    Q_OBJECT

public:
    explicit ShareMenu(const QString& path, QWidget* parent = nullptr);

    // Where "Show in Files" asks for the file manager (tests give a private bus).
    void setBus(const QDBusConnection& bus) { bus_ = bus; }

private:
    QString path_;
    QDBusConnection bus_ = QDBusConnection::sessionBus();
};

}  // namespace dayloom
