#include "gateway/GatewayServer.h"
#include "gateway/BusBackend.h"
#include "gateway/BusQueue.h"
#include "gateway/ClientSession.h"
#include "gateway/GatewayLog.h"
#include <QTcpSocket>
#include <QTimer>

namespace gateway {

GatewayServer::GatewayServer(const GatewayConfig& config, BusBackend* backend, QObject* parent)
    : QObject(parent), m_config(config), m_queue(new BusQueue(backend, config.maxQueued, this))
{
    connect(&m_server, &QTcpServer::newConnection, this, &GatewayServer::onNewConnection);
}

GatewayServer::~GatewayServer()
{
    m_server.close();
    // Sessions are children; they cancel their requests in the queue, which is a child too and
    // must outlive them.
    for (ClientSession* s : std::as_const(m_sessions))
        delete s;
    m_sessions.clear();
}

bool GatewayServer::listen(const QHostAddress& address, quint16 port, QString* error)
{
    if (!m_server.listen(address, port)) {
        if (error)
            *error = m_server.errorString();
        return false;
    }
    return true;
}

bool GatewayServer::isAllowed(const QHostAddress& peer) const
{
    if (m_config.allowed.isEmpty())
        return true;
    // An IPv4 client on a dual-stack socket shows up as ::ffff:a.b.c.d.
    bool ok = false;
    const quint32 v4 = peer.toIPv4Address(&ok);
    const QHostAddress plain = ok ? QHostAddress(v4) : peer;
    for (const auto& net : m_config.allowed)
        if (plain.isInSubnet(net) || peer.isInSubnet(net))
            return true;
    return false;
}

void GatewayServer::onNewConnection()
{
    while (QTcpSocket* socket = m_server.nextPendingConnection()) {
        const QString peer =
            QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        QByteArray refusal;
        if (!isAllowed(socket->peerAddress())) {
            GatewayLog::warning(
                QStringLiteral("connection from %1 refused: not in the allowed networks").arg(peer));
            refusal = "ERROR=NotAllowed\r\n";
        } else if (clientCount() >= m_config.maxClients) {
            GatewayLog::warning(QStringLiteral("connection from %1 refused: %2 clients already")
                                    .arg(peer)
                                    .arg(clientCount()));
            refusal = "ERROR=TooManyClients\r\n";
        }
        if (!refusal.isEmpty()) {
            socket->write(refusal);
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(5000, socket, &QObject::deleteLater);
            continue;
        }
        const quint64 id = m_nextId++;
        auto* session = new ClientSession(id, socket, m_queue, m_config, this);
        m_sessions.insert(id, session);
        connect(session, &ClientSession::closed, this,
                [this](quint64 closedId) { m_sessions.remove(closedId); });
    }
}

} // namespace gateway
