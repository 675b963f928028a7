/*
 * Tests the share actions for an exported video: copying it to the clipboard as a file, opening it
 * in the default player, and showing it in a file manager over D-Bus, with opening its folder as
 * the fallback. UrlRecorder takes over file URLs so that openings are recorded and not launched,
 * FakeFileManager answers FileManager1 calls on a bus that PrivateBus starts, and NoDesktop points
 * PATH at an empty folder so no program can open anything. The NoHandlerTest cases check that each
 * failure is reported once through ShareActions::failed, also after the menu has gone, and that
 * the exit status of a fake xdg-open script decides success.
 */
#include "export/share_menu.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/test_images.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include "support/qt_wait.h"
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace dayloom {
namespace {

// Stands in for the desktop's URL opener: records what would have been opened.
class UrlRecorder : public QObject {
    Q_OBJECT

public:
    // Registering for the "file" scheme sends every QDesktopServices::openUrl of a local file to
    // open() instead of the desktop, for as long as this object lives.
    UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // Unsetting on destruction matters: later tests that expect no handler, as the NoHandlerTest
    // cases do, must find none.
    ~UrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // Every URL in the order it was opened; repeats are kept.
    QList<QUrl> opened;

signals:
    // Lets tests wait with QSignalSpy for an opening that comes later, such as the fallback that
    // follows a D-Bus reply.
    void openedUrl();

public slots:
    // Invoked by name through the handler registration, so it must stay a slot called "open" that
    // takes a QUrl.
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
    // URIs from every ShowItems call, appended in arrival order.
    QStringList shown;

signals:
    void itemsShown();

public slots:
    // Exported with ExportAllSlots, so this slot's name and argument types make up the D-Bus
    // method that the client calls.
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
    // Starts a separate dbus-daemon and takes the first line it prints as the bus address; if the
    // program is missing, does not start within five seconds or prints nothing, address_ stays
    // empty and available() is false, so tests skip.
    PrivateBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        process_.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!process_.waitForStarted(5000))
            return;
        // The loop body is empty on purpose: it waits until a whole line is buffered and gives up
        // when no data comes for five seconds.
        while (!process_.canReadLine() && process_.waitForReadyRead(5000)) {
        }
        address_ = QString::fromUtf8(process_.readLine()).trimmed();
    }
    // Both named connections are dropped before the daemon is killed, because Qt hands back a
    // cached connection for a name that already exists, and a later test would otherwise get this
    // dead one.
    ~PrivateBus()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("share-test-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("share-test-service"));
        process_.kill();
        process_.waitForFinished(5000);
    }

    bool available() const { return !address_.isEmpty(); }
    // Because connections are cached by name, the two ends of a test use different names,
    // "share-test-service" and "share-test-client".
    QDBusConnection connect(const QString& name) const { return QDBusConnection::connectToBus(address_, name); }

private:
    QProcess process_;
    QString address_;
};

class ShareMenuTest : public test::TempHomeTest {
protected:
    ShareMenuTest()
    {
        // The file name contains a space, so the tests also cover percent-encoding of the path.
        video = QDir(home.documents()).filePath(QStringLiteral("Exports/Dayloom 1.mp4"));
        test::writeBytes(video, "video");
    }

    QString video;
    // As a member, the recorder is built with each fixture, so every ShareMenuTest runs with file
    // URLs captured.
    UrlRecorder recorder;
    test::LogCapture log;
};

TEST_F(ShareMenuTest, CopyPutsTheFileOnTheClipboardAsAFile)
{
    const QUrl url = QUrl::fromLocalFile(video);
    std::unique_ptr<QMimeData> data(fileClipboardData(video));
    EXPECT_EQ(data->urls(), QList<QUrl>{url});
    // The GNOME copied-files format is the word "copy", a newline, then the encoded URL.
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
    // A connection to an unknown name is not connected, which counts as having no session bus; the
    // folder opens at once, so the test needs no wait.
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
    // The D-Bus call completes later, so the test waits up to five seconds for the fake to receive
    // it.
    ASSERT_TRUE(shown.wait(5000));
    EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(video).toString()});
    // A short wait shows that no folder fallback follows a successful call.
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
    // With a bus but no FileManager1 service, the folder opens only after the error reply arrives,
    // hence the longer wait.
    ASSERT_TRUE(opened.wait(10000));
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(video).absolutePath())});
}

TEST_F(ShareMenuTest, TheMenuOffersTheThreeWaysAndEachActs)
{
    ShareMenu menu(video);
    // An unconnected bus makes Show in Files take the immediate folder fallback, so the effects of
    // a trigger can be checked on the next line.
    menu.setBus(QDBusConnection(QStringLiteral("no such bus")));
    QStringList texts;
    for (QAction* action : menu.actions()) {
        texts << action->text();
        EXPECT_FALSE(action->text().isEmpty());
    }
    // The order is part of the contract, because the lines below trigger the actions by index 0, 1
    // and 2.
    ASSERT_EQ(texts, (QStringList{"Open in Video Player", "Show in Files", "Copy"}));
    menu.actions()[0]->trigger();
    menu.actions()[1]->trigger();
    EXPECT_EQ(recorder.opened, (QList<QUrl>{QUrl::fromLocalFile(video), QUrl::fromLocalFile(QFileInfo(video).absolutePath())}));
    // Clearing first proves that the URL comes from this trigger and not from an earlier test.
    QGuiApplication::clipboard()->clear();
    menu.actions()[2]->trigger();
    ASSERT_TRUE(QGuiApplication::clipboard()->mimeData());
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(), QList<QUrl>{QUrl::fromLocalFile(video)});
}

// A desktop with no way to open anything: no URL handler in the application, and a PATH where
// neither xdg-open nor any browser can be found, which is what Qt looks for (tests run without a
// desktop, so this is their natural state; the PATH makes sure of it on any machine).
class NoDesktop {
public:
    NoDesktop()
        : savedPath_(qgetenv("PATH")), savedBrowser_(qgetenv("BROWSER")), savedDefault_(qgetenv("DEFAULT_BROWSER"))
    {
        // With PATH pointing at an empty temporary folder, no program can be found by name.
        qputenv("PATH", emptyFolder_.path().toUtf8());
        qunsetenv("BROWSER");
        qunsetenv("DEFAULT_BROWSER");
    }
    ~NoDesktop()
    {
        qputenv("PATH", savedPath_);
        restore("BROWSER", savedBrowser_);
        restore("DEFAULT_BROWSER", savedDefault_);
    }

private:
    // An empty saved value is restored as unset, so a variable that was set to an empty string
    // comes back unset.
    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    QTemporaryDir emptyFolder_;
    QByteArray savedPath_, savedBrowser_, savedDefault_;
};

class NoHandlerTest : public test::TempHomeTest {
protected:
    NoHandlerTest()
    {
        video = QDir(home.documents()).filePath(QStringLiteral("Exports/Dayloom 1.mp4"));
        test::writeBytes(video, "video");
    }

    QString video;
    // Member order matters: bus is built before desktop empties PATH, because dbus-daemon is
    // looked up on PATH; destruction runs in reverse, so PATH is restored before the bus goes.
    PrivateBus bus;  // started while dbus-daemon can still be found
    NoDesktop desktop;
    test::LogCapture log;
};

TEST(ShareMessages, SayWhatIsMissingAndWhereTheVideoIs)
{
    EXPECT_EQ(noVideoPlayerMessage(QStringLiteral("/home/me/Exports/clip.mp4")),
              QStringLiteral("No video player is set up to open MP4 videos. The video is saved as “/home/me/Exports/clip.mp4”."));
    EXPECT_EQ(noFileManagerMessage(QStringLiteral("/home/me/Exports/clip.mp4")),
              QStringLiteral("No file manager could show the video. It is saved as “/home/me/Exports/clip.mp4”."));
}

TEST_F(NoHandlerTest, OpenInVideoPlayerWithoutAPlayerSaysSo)
{
    ShareActions actions(video);
    QSignalSpy failed(&actions, &ShareActions::failed);
    actions.openInVideoPlayer();
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.first().first().toString(), noVideoPlayerMessage(video));
    EXPECT_TRUE(failed.first().first().toString().startsWith(QStringLiteral("No video player is set up to open MP4 videos.")));
    // With no handler and no opener, the call without actions also reports failure.
    EXPECT_FALSE(openInDefaultApplication(video));

    // The same call with a handler in place opens the file and says nothing: the alert comes from
    // the missing handler, not from the call.
    UrlRecorder recorder;
    // With a recorder registered the same call succeeds, and the failure count stays at one.
    actions.openInVideoPlayer();
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(video)});
    EXPECT_EQ(failed.count(), 1);
}

TEST_F(NoHandlerTest, ShowInFilesWithoutABusOrAFolderOpenerSaysSo)
{
    ShareActions actions(video);
    actions.setBus(QDBusConnection(QStringLiteral("no such bus")));
    QSignalSpy failed(&actions, &ShareActions::failed);
    QSignalSpy finished(&actions, &ShareActions::showInFilesFinished);
    // With no bus the outcome is known at once, so both signals have fired before showInFiles
    // returns.
    actions.showInFiles();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.first().first().toBool());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.first().first().toString(), noFileManagerMessage(video));

    UrlRecorder recorder;  // a folder opener now: the folder opens, nothing is said
    actions.showInFiles();
    ASSERT_EQ(finished.count(), 2);
    EXPECT_TRUE(finished.last().first().toBool());
    EXPECT_EQ(failed.count(), 1);
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(QFileInfo(video).absolutePath())});
}

TEST_F(NoHandlerTest, ShowInFilesWithoutAFileManagerServiceOrAFolderOpenerSaysSo)
{
    if (!bus.available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    ShareActions actions(video);
    actions.setBus(bus.connect(QStringLiteral("share-test-client")));
    QSignalSpy failed(&actions, &ShareActions::failed);
    QSignalSpy finished(&actions, &ShareActions::showInFilesFinished);
    actions.showInFiles();
    // Failure is reported only when the error reply arrives, so nothing has fired yet.
    EXPECT_EQ(failed.count(), 0);  // the bus answers later
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(finished.first().first().toBool());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.first().first().toString(), noFileManagerMessage(video));
}

TEST_F(NoHandlerTest, AFileManagerThatTakesTheFileIsASuccess)
{
    if (!bus.available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QDBusConnection service = bus.connect(QStringLiteral("share-test-service"));
    FakeFileManager fileManager;
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                       QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    ShareActions actions(video);
    actions.setBus(bus.connect(QStringLiteral("share-test-client")));
    QSignalSpy failed(&actions, &ShareActions::failed);
    QSignalSpy finished(&actions, &ShareActions::showInFilesFinished);
    actions.showInFiles();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.first().first().toBool());
    EXPECT_EQ(failed.count(), 0);
    EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(video).toString()});
}

TEST_F(NoHandlerTest, TheMenuReportsEachFailureAlsoAfterItHasGone)
{
    if (!bus.available())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QStringList reported;
    // The reporter receives each message in place of an alert and captures reported by reference.
    auto menu = std::make_unique<ShareMenu>(video, nullptr, [&](const QString& message) { reported << message; });
    menu->setBus(bus.connect(QStringLiteral("share-test-client")));
    // The QPointer turns null when the ShareActions object is destroyed, which lets the test watch
    // it outlive the menu and then go.
    QPointer<ShareActions> actions = menu->shareActions();
    ASSERT_TRUE(actions);
    QSignalSpy finished(actions.data(), &ShareActions::showInFilesFinished);
    menu->actions()[0]->trigger();
    EXPECT_EQ(reported, QStringList{noVideoPlayerMessage(video)});
    menu->actions()[1]->trigger();
    // The menu is destroyed while the D-Bus call is pending; the actions object must survive to
    // deliver the second message.
    menu.reset();  // the menu closes before the bus answers
    ASSERT_TRUE(actions);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(reported, (QStringList{noVideoPlayerMessage(video), noFileManagerMessage(video)}));
    // QTRY_VERIFY runs the event loop until the actions object has been destroyed.
    QTRY_VERIFY(!actions);  // and the actions go once answered
}

TEST_F(NoHandlerTest, WithoutAReporterTheMenuOpensAnAlertOverItsWindow)
{
    QWidget window;
    window.show();
    // No reporter is given, so the failure is shown in a QMessageBox named "shareErrorAlert" that
    // is a child of window; window also owns the menu.
    auto* menu = new ShareMenu(video, &window);
    menu->actions()[0]->trigger();
    QMessageBox* alert = window.findChild<QMessageBox*>(QStringLiteral("shareErrorAlert"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), noVideoPlayerMessage(video));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Error"));
    EXPECT_TRUE(alert->isVisible());
    alert->close();
}

// A stand-in for xdg-open: a shell script that writes its argument beside itself and then runs
// `body`.
QString fakeXdgOpen(const QTemporaryDir& folder, const QString& body)
{
    const QString path = folder.filePath(QStringLiteral("xdg-open"));
    // The script writes its first argument to a file named "argument" next to itself, then runs
    // body, whose exit status becomes the script's own.
    test::writeBytes(path, (QStringLiteral("#!/bin/sh\necho \"$1\" > '%1'\n%2\n").arg(folder.filePath(QStringLiteral("argument")), body)).toUtf8());
    // Execute permission for the owner is enough for the test process to start the script.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// Returns an empty string when the script never ran and so wrote no file.
QString argumentGiven(const QTemporaryDir& folder)
{
    QFile file(folder.filePath(QStringLiteral("argument")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

TEST(XdgOpenProgram, IsNotUsedWithoutARealDisplay)
{
    // Tests run on the offscreen platform, where QDesktopServices opens files.
    EXPECT_TRUE(xdgOpenProgram().isEmpty());
}

// On a desktop session xdg-open is there and starts, but ends with status 3 or 4 when no program
// takes the file: that is the alert's case too.
TEST_F(NoHandlerTest, AnXdgOpenThatFindsNoPlayerGivesTheAlert)
{
    QTemporaryDir bin;
    ShareActions actions(video);
    // Status 4 is one of the two no-handler statuses named above; the result is judged only when
    // the process ends.
    actions.setXdgOpen(fakeXdgOpen(bin, QStringLiteral("exit 4")));
    QSignalSpy failed(&actions, &ShareActions::failed);
    QSignalSpy finished(&actions, &ShareActions::openInVideoPlayerFinished);
    actions.openInVideoPlayer();
    EXPECT_EQ(failed.count(), 0);  // the answer comes when xdg-open ends
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(finished.first().first().toBool());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(failed.first().first().toString(), noVideoPlayerMessage(video));
    // Confirms that the video's path reached the script as its single argument.
    EXPECT_EQ(argumentGiven(bin), video);

    // A program that cannot be started at all says the same.
    actions.setXdgOpen(bin.filePath(QStringLiteral("missing-xdg-open")));
    // This path names no file, so the process cannot start, and that is reported as a failure too.
    actions.openInVideoPlayer();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_FALSE(finished.last().first().toBool());
    EXPECT_EQ(failed.count(), 2);
}

TEST_F(NoHandlerTest, AnXdgOpenThatSucceedsOrStaysWithItsPlayerSaysNothing)
{
    QTemporaryDir bin;
    ShareActions actions(video);
    QSignalSpy failed(&actions, &ShareActions::failed);
    QSignalSpy finished(&actions, &ShareActions::openInVideoPlayerFinished);
    actions.setXdgOpen(fakeXdgOpen(bin, QStringLiteral("exit 0")));
    actions.openInVideoPlayer();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.last().first().toBool());
    EXPECT_EQ(argumentGiven(bin), video);

    // Generic xdg-open waits for the player it started: still running after the wait is a success.
    actions.setXdgOpen(fakeXdgOpen(bin, QStringLiteral("exec /bin/sleep 2")), 200);
    // The script keeps running for two seconds; with the 200 ms wait given to setXdgOpen, a
    // process that is still alive when the wait ends counts as success.
    actions.openInVideoPlayer();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.last().first().toBool());
    EXPECT_EQ(failed.count(), 0);
}

}  // namespace
}  // namespace dayloom

#include "share_menu_test.moc"
