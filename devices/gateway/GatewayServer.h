#pragma once
// The gateway's TCP service: accepts clients where it was told to listen, within the client limit
// and the allowed networks, and gives each a session in front of the one bus queue.
#include "gateway/GatewayConfig.h"
#include <QHash>
#include <QObject>
#include <QTcpServer>

namespace gateway {

class BusBackend;
class BusQueue;
class ClientSession;

class GatewayServer : public QObject
{
    Q_OBJECT
public:
    GatewayServer(const GatewayConfig& config, BusBackend* backend, QObject* parent = nullptr);
    ~GatewayServer() override;

    // Port 0 takes a free port; port() tells which.
    bool listen(const QHostAddress& address, quint16 port, QString* error);
    quint16 port() const { return m_server.serverPort(); }
    QHostAddress address() const { return m_server.serverAddress(); }
    int clientCount() const { return int(m_sessions.size()); }
    BusQueue* queue() const { return m_queue; }

private:
    void onNewConnection();
    bool isAllowed(const QHostAddress& peer) const;

    GatewayConfig m_config;
    QTcpServer m_server;
    BusQueue* m_queue;
    QHash<quint64, ClientSession*> m_sessions;
    quint64 m_nextId = 1;
};

} // namespace gateway
