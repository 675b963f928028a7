/*
 * Offers three things to do with a finished video: open it in a player, show it in the file
 * manager, and copy it to the clipboard. ShareMenu creates a ShareActions object owned by the
 * menu's window (or by the application), routes its failed signal to a reporter (by default a
 * warning box), and calls release() when the menu is destroyed. ShareActions counts the
 * asynchronous answers it is still waiting for, and deletes itself only once it has been released
 * and none are pending. Showing tries the FileManager1 D-Bus interface and falls back to opening
 * the folder; opening uses xdg-open when found, otherwise QDesktopServices.
 */
#include "export/share_menu.h"

#include "platform/log.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace dayloom {

namespace {
const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
// After this many milliseconds the asynchronous call ends with an error, and the watcher's handler
// falls back to opening the folder.
constexpr int kFileManagerTimeoutMs = 5000;

// True when the desktop took the folder to open.
bool openContainingFolder(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    if (!opened)
        logLine(QStringLiteral("Could not open folder ") + folder);
    return opened;
}

// The file's type as people call it: "MP4" for "clip.mp4".
QString typeName(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toUpper();
    // The trailing space lets the message read "open MP4 videos". With no suffix the result is
    // empty, so the message reads "open videos".
    return suffix.isEmpty() ? QString() : suffix + QLatin1Char(' ');
}
}  // namespace

bool openInDefaultApplication(const QString& path)
{
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        logLine(QStringLiteral("Could not open ") + path);
    return opened;
}

void showInFileManager(const QString& path, QObject* context, QDBusConnection bus, std::function<void(bool)> done)
{
    // Wrapping done lets callers pass an empty function; every path then calls finish exactly
    // once.
    auto finish = [done = std::move(done)](bool shown) {
        if (done)
            done(shown);
    };
    // Without a connected bus the D-Bus call is skipped, and the answer comes synchronously from
    // the folder fallback.
    if (!bus.isConnected()) {
        finish(openContainingFolder(path));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService,
                                                       QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id; an empty string is passed as the id.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString()} << QString();
    // The watcher is parented to context, and context is also the connection's receiver. If
    // context is destroyed first, the watcher goes with it and done is never called.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [path, finish = std::move(finish)](QDBusPendingCallWatcher* answered) {
                         // deleteLater, because the watcher is still emitting the signal being
                         // handled.
                         answered->deleteLater();
                         if (!answered->isError()) {
                             finish(true);
                             return;
                         }
                         // No file manager implements the interface (or it failed): the folder is
                         // the next best.
                         logLine(QStringLiteral("The file manager did not show the file: ")
                                 + answered->error().message());
                         finish(openContainingFolder(path));
                     });
}

QMimeData* fileClipboardData(const QString& path)
{
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    auto* data = new QMimeData;
    data->setUrls({url});
    // File managers that read this target take the content as a copy of the listed URL; the plain
    // text gives the path for ordinary paste.
    data->setData(QStringLiteral("x-special/gnome-copied-files"),
                  QByteArrayLiteral("copy\n") + url.toEncoded());
    data->setText(QFileInfo(path).absoluteFilePath());
    return data;
}

void copyFileToClipboard(const QString& path)
{
    // The clipboard takes ownership of the new QMimeData.
    QGuiApplication::clipboard()->setMimeData(fileClipboardData(path));
}

QString noVideoPlayerMessage(const QString& path)
{
    return ShareMenu::tr("No video player is set up to open %1videos. The video is saved as “%2”.")
        .arg(typeName(path), QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

QString noFileManagerMessage(const QString& path)
{
    return ShareMenu::tr("No file manager could show the video. It is saved as “%1”.")
        .arg(QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()));
}

ShareActions::ShareActions(QString path, QObject* parent) : QObject(parent), path_(std::move(path)) {}

QString xdgOpenProgram()
{
    const QString platform = QGuiApplication::platformName();
    // Only X11 and Wayland sessions use xdg-open. An empty result makes openInVideoPlayer() use
    // QDesktopServices instead.
    if (platform != QLatin1String("xcb") && platform != QLatin1String("wayland"))
        return {};
    // Inside a Flatpak (marked by /.flatpak-info) or a Snap (SNAP set), the result is empty, so
    // QDesktopServices is used.
    if (QFileInfo::exists(QStringLiteral("/.flatpak-info")) || qEnvironmentVariableIsSet("SNAP"))
        return {};
    return QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
}

void ShareActions::openInVideoPlayer()
{
    // Without xdg-open the result is known at once, so no answer is pending and the counter is not
    // touched.
    if (xdgOpen_.isEmpty()) {
        const bool opened = openInDefaultApplication(path_);
        if (!opened)
            emit failed(noVideoPlayerMessage(path_));
        emit openInVideoPlayerFinished(opened);
        return;
    }
    // xdg-open says whether a program took the file only by its exit status: a failure comes at
    // once; one still running after the wait has handed the file to a player (which it may
    // wait for). It is left to run, and goes with the application, not with the menu.
    ++pendingAnswers_;
    // Parented to the application, so the process outlives both the menu and these actions.
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    // Shared so that whichever comes first (exit, failure to start, or the timer) answers, and the
    // later ones are ignored.
    auto done = std::make_shared<bool>(false);
    auto answer = [this, done](bool opened) {
        if (*done)
            return;
        *done = true;
        if (!opened) {
            logLine(QStringLiteral("xdg-open did not open ") + path_);
            emit failed(noVideoPlayerMessage(path_));
        }
        emit openInVideoPlayerFinished(opened);
        answered();
    };
    // Only a normal exit with status 0 counts as opened; a crash or a non-zero status reports
    // failure.
    connect(process, &QProcess::finished, this, [answer](int status, QProcess::ExitStatus how) {
        answer(how == QProcess::NormalExit && status == 0);
    });
    connect(process, &QProcess::errorOccurred, this, [answer](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            answer(false);
    });
    // The process deletes itself when it exits or fails to start; while a player keeps it running,
    // it stays alive under the application.
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    // If xdg-open has neither failed nor exited when the wait ends, the file is taken as handed to
    // a player.
    QTimer::singleShot(xdgOpenWatchMs_, this, [answer] { answer(true); });
    process->start(xdgOpen_, {QFileInfo(path_).absoluteFilePath()});
}

void ShareActions::answered()
{
    --pendingAnswers_;
    // Deletion needs both conditions, so an answer that arrives after the menu has closed still
    // finds the object alive.
    if (released_ && pendingAnswers_ == 0)
        deleteLater();
}

void ShareActions::showInFiles()
{
    // Held until the callback runs answered(), which keeps the object alive across the
    // asynchronous D-Bus call.
    ++pendingAnswers_;
    showInFileManager(path_, this, bus_, [this](bool shown) {
        if (!shown)
            emit failed(noFileManagerMessage(path_));
        emit showInFilesFinished(shown);
        answered();
    });
}

void ShareActions::release()
{
    released_ = true;
    if (pendingAnswers_ == 0)
        deleteLater();
}

void ShareActions::copy()
{
    copyFileToClipboard(path_);
}

ShareMenu::ShareMenu(const QString& path, QWidget* parent, FailureReporter reportFailure) : QMenu(parent)
{
    setObjectName(QStringLiteral("shareMenu"));
    setAccessibleName(tr("Share"));
    // The actions outlive the menu, which closes before the file manager answers: they go once
    // it has (see release()), or with the window the menu was opened over.
    auto* actions = new ShareActions(path, parent ? static_cast<QObject*>(parent->window()) : QCoreApplication::instance());
    actions_ = actions;
    if (!reportFailure) {
        // A QPointer, so that a window closed before the failure gives a null parent and an
        // application-modal alert.
        reportFailure = [window = QPointer<QWidget>(parent ? parent->window() : nullptr)](const QString& message) {
            auto* alert = new QMessageBox(QMessageBox::Warning, tr("Error"), message, QMessageBox::Ok, window);
            alert->setObjectName(QStringLiteral("shareErrorAlert"));
            alert->setAttribute(Qt::WA_DeleteOnClose);
            alert->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
            alert->setAccessibleName(tr("Error"));
            alert->open();
        };
    }
    // actions is the connection's context: the reporter runs only while the actions exist, and it
    // is discarded with them.
    connect(actions, &ShareActions::failed, actions, std::move(reportFailure));
    addAction(tr("Open in Video Player"), actions, &ShareActions::openInVideoPlayer);
    addAction(tr("Show in Files"), actions, &ShareActions::showInFiles);
    addAction(tr("Copy"), actions, &ShareActions::copy);
}

ShareMenu::~ShareMenu()
{
    // Instead of deleting the actions directly, release() lets them finish any pending answers
    // first.
    if (actions_)
        actions_->release();
}

}  // namespace dayloom
