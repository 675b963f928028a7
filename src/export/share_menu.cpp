#include "export/share_menu.h"

#include "platform/log.h"

#include <QClipboard>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QUrl>

namespace dayloom {

namespace {
const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
constexpr int kFileManagerTimeoutMs = 5000;

void openContainingFolder(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        logLine(QStringLiteral("Could not open folder ") + folder);
}
}  // namespace

bool openInDefaultApplication(const QString& path)
{
    const bool opened = QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    if (!opened)
        logLine(QStringLiteral("Could not open ") + path);
    return opened;
}

void showInFileManager(const QString& path, QObject* context, QDBusConnection bus)
{
    if (!bus.isConnected()) {
        openContainingFolder(path);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService,
                                                       QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerTimeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [path](QDBusPendingCallWatcher* done) {
        // No file manager implements the interface (or it failed): the folder is the next best.
        if (done->isError())
            openContainingFolder(path);
        done->deleteLater();
    });
}

QMimeData* fileClipboardData(const QString& path)
{
    const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    auto* data = new QMimeData;
    data->setUrls({url});
    data->setData(QStringLiteral("x-special/gnome-copied-files"),
                  QByteArrayLiteral("copy\n") + url.toEncoded());
    data->setText(QFileInfo(path).absoluteFilePath());
    return data;
}

void copyFileToClipboard(const QString& path)
{
    QGuiApplication::clipboard()->setMimeData(fileClipboardData(path));
}

ShareMenu::ShareMenu(const QString& path, QWidget* parent) : QMenu(parent), path_(path)
{
    setObjectName(QStringLiteral("shareMenu"));
    setAccessibleName(tr("Share"));
    addAction(tr("Open in Video Player"), this, [this] { openInDefaultApplication(path_); });
    // The answer may come after the menu has gone; the application bounds the wait instead.
    addAction(tr("Show in Files"), this, [this] { showInFileManager(path_, QCoreApplication::instance(), bus_); });
    addAction(tr("Copy"), this, [this] { copyFileToClipboard(path_); });
}

}  // namespace dayloom
