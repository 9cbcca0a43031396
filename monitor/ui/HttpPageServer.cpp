#include "ui/HttpPageServer.h"

#include "core/HttpPage.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace monitor {

namespace {

// Accepts connections for the HTTP server within the limits: every client's bytes are counted
// before the server reads them, and a client past a limit is dropped.
class TLimitedTcpServer : public QTcpServer
{
public:
    explicit TLimitedTcpServer(const THttpPageLimits& limits) : m_limits(limits) {}

protected:
    void incomingConnection(qintptr descriptor) override
    {
        auto* socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        if (m_open >= m_limits.maxConnections) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        ++m_open;
        connect(socket, &QObject::destroyed, this, [this] { --m_open; });
        // Connected before the server's own reader, so the count sees every byte first.
        auto received = std::make_shared<qint64>(0);
        connect(socket, &QIODevice::readyRead, socket, [this, socket, received] {
            *received += socket->bytesAvailable();
            if (*received > m_limits.maxRequestBytes)
                socket->abort();
        });
        QTimer::singleShot(m_limits.maxConnectionMs, socket, [socket] { socket->abort(); });
        addPendingConnection(socket);
    }

private:
    THttpPageLimits m_limits;
    int m_open = 0;
};

} // namespace

THttpPageServer::THttpPageServer(QObject* parent, THttpPageLimits limits) : QObject(parent), m_limits(limits)
{}

THttpPageServer::~THttpPageServer()
{
    Stop();
}

bool THttpPageServer::Start(const QString& address, uint16_t port, QString& error)
{
    Stop();
    QHostAddress host;
    if (!host.setAddress(address.trimmed())) {
        error = QStringLiteral("HTTP: not an IP address: ") + address;
        return false;
    }
    // Our own listening socket, bound before the server takes it: its error says why a port
    // cannot be used, and binding it works the same across Qt releases.
    auto socket = std::make_unique<TLimitedTcpServer>(m_limits);
    if (!socket->listen(host, port)) {
        error = QStringLiteral("HTTP port %1: %2").arg(port).arg(socket->errorString());
        return false;
    }
    m_server = std::make_unique<QHttpServer>();
    m_server->setMissingHandler([](const QHttpServerRequest&, QHttpServerResponder&& responder) {
        responder.write(HttpPageBody(), HttpPageContentType());
    });
    // The server owns the socket whatever its release does with bound sockets.
    socket->setParent(m_server.get());
    m_socket = socket.release();
    m_server->bind(m_socket);
    return true;
}

void THttpPageServer::Stop()
{
    if (m_socket)
        m_socket->close();
    m_socket = nullptr;
    m_server.reset();
}

bool THttpPageServer::Running() const
{
    return m_socket && m_socket->isListening();
}

uint16_t THttpPageServer::Port() const
{
    return Running() ? m_socket->serverPort() : 0;
}

} // namespace monitor
