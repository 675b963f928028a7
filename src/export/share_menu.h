#pragma once

#include <QDBusConnection>
#include <QMenu>
#include <QPointer>

#include <functional>

class QMimeData;

namespace dayloom {

// Sharing a file on a Linux desktop, where there is no system share picker: open it in the
// default application, show it in the file manager, or put it on the clipboard as a file.
// Main thread only.

// Opens `path` with the desktop's default application for its type. False when none started
// (QDesktopServices found no way to open it).
bool openInDefaultApplication(const QString& path);

// The xdg-open program through which a desktop session opens files, when Dayloom runs it itself
// to learn whether a program took the file: outside a Flatpak or Snap sandbox (where the portal
// opens files), on a real display (xcb or wayland) and with xdg-open on the PATH. Empty
// otherwise, and QDesktopServices opens the file, which only tells whether it found a launcher.
QString xdgOpenProgram();

// Shows `path` in the file manager, selected, through the freedesktop FileManager1 service on
// `bus`; where that service is missing or fails, opens the containing folder instead. The answer
// of the service arrives later; `context` bounds how long it is waited for. `done` (optional)
// runs once with the outcome: true when the service took the file or the folder was opened,
// false when neither happened. It does not run when `context` goes first.
void showInFileManager(const QString& path, QObject* context, QDBusConnection bus = QDBusConnection::sessionBus(),
                       std::function<void(bool shown)> done = {});

// The clipboard contents that make `path` paste as a file into file managers and chat windows:
// a URI list, the GNOME file-manager form ("copy" and the URI) and the path as plain text.
QMimeData* fileClipboardData(const QString& path);

// Puts `path` on the clipboard as a file.
void copyFileToClipboard(const QString& path);

// What the alerts say when the desktop could not do what was asked: no application opens files
// of `path`'s type ("No video player is set up to open MP4 videos. …"), or neither the file
// manager nor the folder opener could show it.
QString noVideoPlayerMessage(const QString& path);
QString noFileManagerMessage(const QString& path);

// The share menu's actions without the menu: each does its part and, when the desktop could not
// do it, emits failed() with the alert's text (also after the menu has closed; the answer of the
// file manager comes later). Main thread only.
class ShareActions : public QObject {
    Q_OBJECT

public:
    explicit ShareActions(QString path, QObject* parent = nullptr);

    // Where "Show in Files" asks for the file manager (tests give a private bus).
    void setBus(const QDBusConnection& bus) { bus_ = bus; }
    // The xdg-open that "Open in Video Player" runs (xdgOpenProgram() unless a test gives one;
    // empty: QDesktopServices), and how long its failure is waited for: xdg-open ends at once,
    // with status 3 or 4, when no program takes the file, and may run as long as the player does
    // when one does.
    void setXdgOpen(const QString& program, int watchMs = kXdgOpenWatchMs)
    {
        xdgOpen_ = program;
        xdgOpenWatchMs_ = watchMs;
    }
    static constexpr int kXdgOpenWatchMs = 5000;

    // Its answer comes at once through QDesktopServices, later through xdg-open; see
    // openInVideoPlayerFinished().
    void openInVideoPlayer();
    void showInFiles();
    void copy();

    // The menu has gone: deletes itself now, or once the file manager has answered.
    void release();

signals:
    void failed(const QString& message);
    // showInFiles() / openInVideoPlayer() has its answer, whatever it is.
    void showInFilesFinished(bool shown);
    void openInVideoPlayerFinished(bool opened);

private:
    QString path_;
    void answered();

    QDBusConnection bus_ = QDBusConnection::sessionBus();
    QString xdgOpen_ = xdgOpenProgram();
    int xdgOpenWatchMs_ = kXdgOpenWatchMs;
    int pendingAnswers_ = 0;
    bool released_ = false;
};

// The "Share…" menu for one file: "Open in Video Player", "Show in Files", "Copy". A failure is
// handed to `reportFailure`, which outlives the menu (the file manager answers after the menu has
// closed); without one, an "Error" alert opens over the menu's parent.
class ShareMenu : public QMenu {
    Q_OBJECT

public:
    using FailureReporter = std::function<void(const QString& message)>;

    explicit ShareMenu(const QString& path, QWidget* parent = nullptr, FailureReporter reportFailure = {});
    ~ShareMenu() override;

    // Where "Show in Files" asks for the file manager (tests give a private bus).
    void setBus(const QDBusConnection& bus) { actions_->setBus(bus); }
    // The actions, which stay until their last answer has come.
    ShareActions* shareActions() const { return actions_.data(); }

private:
    QPointer<ShareActions> actions_;
};

}  // namespace dayloom
