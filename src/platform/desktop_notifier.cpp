/*
 * Shows desktop notifications through org.freedesktop.Notifications over D-Bus and reports the
 * actions chosen on them. notify() sends an asynchronous Notify call. When the reply arrives, the
 * returned id and the action key go into ownActions_. The ActionInvoked handler looks ids up there
 * and the NotificationClosed handler removes them, so only this notifier's notifications that are
 * still open produce actionInvoked.
 */
#include "platform/desktop_notifier.h"

#include <QCoreApplication>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace dayloom {

NotificationsInterface::NotificationsInterface(const QDBusConnection& connection, QObject* parent)
    : QDBusAbstractInterface(QLatin1String(kService), QLatin1String(kPath), kService, connection, parent)
{
}

DesktopNotifier::DesktopNotifier(const QDBusConnection& connection, QObject* parent)
    : QObject(parent), interface_(std::make_unique<NotificationsInterface>(connection))
{
    connect(interface_.get(), &NotificationsInterface::ActionInvoked, this, [this](uint id, const QString& key) {
        // The service tells every client about every notification: answer only our own. A
        // click on the notification itself ("default") means its one action.
        const auto own = ownActions_.constFind(id);
        if (own != ownActions_.cend() && (key == *own || key == QLatin1String("default")))
            emit actionInvoked(*own);
    });
    connect(interface_.get(), &NotificationsInterface::NotificationClosed, this,
            [this](uint id, uint) { ownActions_.remove(id); });
}

DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::notify(const QString& title, const QString& body, const QString& actionKey,
                             const QString& actionLabel)
{
    // "default" is also what the service sends when the notification itself is clicked.
    const QStringList actions{QStringLiteral("default"), actionLabel, actionKey, actionLabel};
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("dayloom")},
                            {QStringLiteral("category"), QStringLiteral("reminder")}};
    // A replaces id of 0 asks for a new notification, and an expiry of -1 leaves the timeout to
    // the server.
    const QDBusPendingCall call = interface_->asyncCall(QStringLiteral("Notify"), QCoreApplication::applicationName(),
                                                        uint(0), QStringLiteral("dayloom"), title, body, actions,
                                                        hints, int(-1));
    auto* watcher = new QDBusPendingCallWatcher(call, this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, title, body, actionKey](QDBusPendingCallWatcher* finished) {
        // The watcher is parented to this notifier and deletes itself once the reply is handled.
        finished->deleteLater();
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            emit failed(title, body, reply.error().message());
            return;
        }
        // The id is known only from the reply, so the key is recorded only after the server has
        // answered.
        ownActions_.insert(reply.value(), actionKey);
        emit shown();
    });
}

}  // namespace dayloom
