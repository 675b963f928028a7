#pragma once

#include <QDBusAbstractInterface>
#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

namespace dayloom {

// org.freedesktop.Notifications as seen from here: the two signals Dayloom listens to. Declared
// as signals of the interface so Qt D-Bus relays them (the generated-proxy convention).
class NotificationsInterface : public QDBusAbstractInterface {
    Q_OBJECT

public:
    explicit NotificationsInterface(const QDBusConnection& connection, QObject* parent = nullptr);

    static constexpr char kService[] = "org.freedesktop.Notifications";
    static constexpr char kPath[] = "/org/freedesktop/Notifications";

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);
};

// Desktop notifications through the freedesktop notification service. Main thread only.
class DesktopNotifier : public QObject {
    Q_OBJECT

public:
    explicit DesktopNotifier(const QDBusConnection& connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~DesktopNotifier() override;

    // Shows a notification with one action button. The answer comes later: `shown`, or `failed`
    // with the notification's texts when no notification service answers, so the caller can show
    // them its own way.
    void notify(const QString& title, const QString& body, const QString& actionKey, const QString& actionLabel);

signals:
    void shown();
    void failed(const QString& title, const QString& body, const QString& error);
    // The user chose the action of a notification this notifier showed, or clicked it.
    void actionInvoked(const QString& actionKey);

private:
    std::unique_ptr<NotificationsInterface> interface_;
    QHash<uint, QString> ownActions_;  // the action key of each notification shown
};

}  // namespace dayloom
