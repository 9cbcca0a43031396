#include "ui/HttpPageServer.h"

#include "core/HttpPage.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerResponder>
#include <QTcpServer>

namespace monitor {

THttpPageServer::THttpPageServer(QObject* parent) : QObject(parent) {}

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
    auto socket = std::make_unique<QTcpServer>();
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
