/*
 * Keeps one running process per user through a local socket named by the user's key. claim first
 * tries to connect: a listener that answers is sent an activate message and this process should
 * stop. Otherwise this process removes any stale socket and listens, and each later launch's
 * message emits activationRequested.
 */
#include "app/single_instance.h"

#include "platform/log.h"

#include <QLocalSocket>

#include <unistd.h>

namespace dayloom {
namespace {

// The trailing newline ends the message; the receiving side only checks that "activate" appears in
// what it reads.
constexpr char kActivate[] = "activate\n";

}  // namespace

SingleInstance::SingleInstance(QString key, QObject* parent) : QObject(parent), key_(std::move(key))
{
    connect(&server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_.nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Each connection is answered once: whatever its first read holds, the server then
                // disconnects, and the socket deletes itself on disconnection.
                if (socket->readAll().contains("activate"))
                    emit activationRequested();
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

QString SingleInstance::defaultKey()
{
    // The key carries the user's id, so each user has an instance of their own; for example, user
    // id 1000 gets "dayloom-1000".
    return QStringLiteral("dayloom-%1").arg(::getuid());
}

bool SingleInstance::claim()
{
    QLocalSocket socket;
    socket.connectToServer(key_);
    // An instance that answers within half a second gets the activate message, and up to a second
    // for it to be written, before this launch gives way.
    if (socket.waitForConnected(500)) {
        socket.write(kActivate);
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
        return false;
    }
    // Nobody answers: a socket left by a crashed instance is stale.
    QLocalServer::removeServer(key_);
    // UserAccessOption restricts the socket to the same user.
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    // Without the socket this instance still runs; later launches just cannot find it.
    if (!server_.listen(key_))
        logLine(QStringLiteral("Could not listen for other launches: ") + server_.errorString());
    return true;
}

}  // namespace dayloom
