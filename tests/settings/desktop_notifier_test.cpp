/*
 * Tests DesktopNotifier against a fake org.freedesktop.Notifications service. The service runs on
 * a private D-Bus session bus started for each test, so no real notification daemon is involved.
 * The fake records each Notify call and returns ids from 42 upward. The notifier is expected to
 * emit shown once the call is answered and to relay only ActionInvoked signals that carry its own
 * notification id. When no service owns the name, it emits failed with the summary instead.
 */
#include "platform/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusMetaType>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace dayloom;

namespace {

// A notification service that records what it is asked to show.
class FakeNotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown {
        QString summary, body;
        QStringList actions;
    };
    QList<Shown> shown;

public slots:
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int)
    {
        shown.append({summary, body, actions});
        // The first call returns 41 + 1 = 42, the id that the action test later sends as the
        // notifier's own.
        return uint(41 + shown.size());
    }

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);
};

// A private session bus for one test.
class PrivateBus {
public:
    PrivateBus()
    {
        // The daemon prints its address on the first line of its output. If it does not start, the
        // address stays empty and isConnected fails the test.
        daemon_.start(QStringLiteral(DBUS_DAEMON), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                    QStringLiteral("--print-address=1")});
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        // Named connections are closed before the daemon is killed, so none stay registered after
        // the bus is gone.
        for (const QString& name : names_)
            QDBusConnection::disconnectFromBus(name);
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    QDBusConnection connect(const QString& name)
    {
        // The name is recorded so the destructor can disconnect it.
        names_ << name;
        return QDBusConnection::connectToBus(address_, name);
    }

private:
    QProcess daemon_;
    QString address_;
    QStringList names_;
};

}  // namespace

TEST(DesktopNotifier, ShowsThroughTheServiceAndRelaysItsOwnAction)
{
    PrivateBus bus;
    QDBusConnection server = bus.connect(QStringLiteral("server"));
    ASSERT_TRUE(server.isConnected());
    FakeNotificationService service;
    // Slots and signals are both exported, so Notify can be called and ActionInvoked reaches the
    // client.
    ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
    ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.Notifications")));

    DesktopNotifier notifier(bus.connect(QStringLiteral("client")));
    QSignalSpy shown(&notifier, &DesktopNotifier::shown);
    QSignalSpy action(&notifier, &DesktopNotifier::actionInvoked);
    notifier.notify(QStringLiteral("Time for today's photo"), QStringLiteral("Keep your 3-day streak going."),
                    QStringLiteral("take-photo"), QStringLiteral("Take Photo"));
    ASSERT_TRUE(shown.wait(5000));
    ASSERT_EQ(service.shown.size(), 1);
    EXPECT_EQ(service.shown[0].summary, QStringLiteral("Time for today's photo"));
    EXPECT_EQ(service.shown[0].body, QStringLiteral("Keep your 3-day streak going."));
    // The actions list holds both the key and its label.
    EXPECT_TRUE(service.shown[0].actions.contains(QStringLiteral("take-photo")));
    EXPECT_TRUE(service.shown[0].actions.contains(QStringLiteral("Take Photo")));

    // Another application's notification is not ours; ours comes through.
    emit service.ActionInvoked(7, QStringLiteral("take-photo"));
    // Id 7 belongs to no notification from this notifier, and only id 42 is relayed, so exactly
    // one action arrives.
    emit service.ActionInvoked(42, QStringLiteral("take-photo"));
    ASSERT_TRUE(action.wait(5000));
    ASSERT_EQ(action.count(), 1);
    EXPECT_EQ(action[0][0].toString(), QStringLiteral("take-photo"));
}

TEST(DesktopNotifier, FailsWhenNoServiceAnswers)
{
    PrivateBus bus;
    DesktopNotifier notifier(bus.connect(QStringLiteral("lonely")));
    QSignalSpy failed(&notifier, &DesktopNotifier::failed);
    notifier.notify(QStringLiteral("t"), QString(), QStringLiteral("k"), QStringLiteral("K"));
    ASSERT_TRUE(failed.wait(5000));
    // The failure reports the summary of the notification that could not be shown.
    EXPECT_EQ(failed[0][0].toString(), QStringLiteral("t"));
}

#include "desktop_notifier_test.moc"
