#include "export/share_menu.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace dayloom {
namespace {

// Stands in for the desktop's URL opener: records what would have been opened.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QList<QUrl> opened;

signals:
    void openedUrl();

public slots:
    void open(const QUrl& url)
    {
        opened << url;
        emit openedUrl();
    }
};

// A file manager implementing the freedesktop FileManager1 interface on a private bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

signals:
    void itemsShown();

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown << uris;
        emit itemsShown();
    }
};

// A session bus of our own for the test, so no real file manager is ever asked.
class PrivateBus {
public:
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!process_.waitForStarted(5000))
            return;
        while (!process_.canReadLine() && process_.waitForReadyRead(5000)) {
        }
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("share-test-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("share-test-service"));
        process_.kill();
        process_.waitForFinished(5000);
    }

    bool available() const { return !address_.isEmpty(); }
    QDBusConnection connect(const QString& name) const { return QDBusConnection::connectToBus(address_, name); }

private:
    QProcess process_;
    QString address_;
};

class ShareMenuTest : public test::TempHomeTest {
protected:
    ShareMenuTest()
    {
        video = QDir(home.documents()).filePath(QStringLiteral("Exports/Dayloom 1.mp4"));
        test::writeBytes(video, "video");
    }

    QString video;
    UrlRecorder recorder;
    test::LogCapture log;
};

TEST_F(ShareMenuTest, CopyPutsTheFileOnTheClipboardAsAFile)
{
    const QUrl url = QUrl::fromLocalFile(video);
    std::unique_ptr<QMimeData> data(fileClipboardData(video));
    EXPECT_EQ(data->urls(), QList<QUrl>{url});
    EXPECT_EQ(data->data(QStringLiteral("x-special/gnome-copied-files")), QByteArray("copy\n") + url.toEncoded());
    EXPECT_TRUE(url.toEncoded().contains("Dayloom%201.mp4"));  // encoded, as file managers expect
    EXPECT_EQ(data->text(), video);

    copyFileToClipboard(video);
    const QMimeData* onClipboard = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(onClipboard);
    EXPECT_EQ(onClipboard->urls(), QList<QUrl>{url});
    EXPECT_TRUE(onClipboard->hasFormat(QStringLiteral("x-special/gnome-copied-files")));
}

TEST_F(ShareMenuTest, OpenInVideoPlayerHandsTheFileToTheDesktop)
{
    EXPECT_TRUE(openInDefaultApplication(video));
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(video)});
}

TEST_F(ShareMenuTest, WithoutASessionBusShowInFilesOpensTheFolder)
{
    showInFileManager(video, &recorder, QDBusConnection(QStringLiteral("no such bus")));
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(video).absolutePath())});
}

TEST_F(ShareMenuTest, ShowInFilesAsksTheFileManagerToSelectTheFile)
{
    PrivateBus bus;
    if (!bus.available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QDBusConnection service = bus.connect(QStringLiteral("share-test-service"));
    ASSERT_TRUE(service.isConnected());
    FakeFileManager fileManager;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

    QSignalSpy shown(&fileManager, &FakeFileManager::itemsShown);
    showInFileManager(video, &recorder, bus.connect(QStringLiteral("share-test-client")));
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(video).toString()});
    EXPECT_FALSE(QSignalSpy(&recorder, &UrlRecorder::openedUrl).wait(200));
    EXPECT_TRUE(recorder.opened.isEmpty());
}

TEST_F(ShareMenuTest, WithoutAFileManagerServiceShowInFilesOpensTheFolder)
{
    PrivateBus bus;
    if (!bus.available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QSignalSpy opened(&recorder, &UrlRecorder::openedUrl);
    showInFileManager(video, &recorder, bus.connect(QStringLiteral("share-test-client")));
    ASSERT_TRUE(opened.wait(10000));
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(video).absolutePath())});
}

TEST_F(ShareMenuTest, TheMenuOffersTheThreeWaysAndEachActs)
{
    ShareMenu menu(video);
    menu.setBus(QDBusConnection(QStringLiteral("no such bus")));
    QStringList texts;
    for (QAction* action : menu.actions()) {
        texts << action->text();
        EXPECT_FALSE(action->text().isEmpty());
    }
    ASSERT_EQ(texts, (QStringList{"Open in Video Player", "Show in Files", "Copy"}));
    menu.actions()[0]->trigger();
    menu.actions()[1]->trigger();
    EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl::fromLocalFile(video), QUrl::fromLocalFile(QFileInfo(video).absolutePath())}));
    QGuiApplication::clipboard()->clear();
    menu.actions()[2]->trigger();
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData());
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile(video)});
}

}  // namespace
}  // namespace dayloom

#include "share_menu_test.moc"
