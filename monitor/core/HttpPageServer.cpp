#include "core/HttpPageServer.h"

#include "core/HttpPage.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace monitor {

// One client: its bytes until the request is whole, then the answer, then the end.
class THttpClient : public QObject
{
public:
    THttpClient(QTcpSocket* socket, QObject* parent) : QObject(parent), socket(socket)
    {
        socket->setParent(this);
    }
    QTcpSocket* socket;
    QByteArray received;
    bool answered = false;
    QTimer deadline;
};

THttpPageServer::THttpPageServer(QObject* parent, THttpPageLimits limits) : QObject(parent), m_limits(limits)
{}

THttpPageServer::~THttpPageServer()
{
    Stop();
}

void THttpPageServer::SetHandler(Handler handler)
{
    m_handler = std::move(handler);
}

void THttpPageServer::SetMaxConnections(int count)
{
    m_limits.maxConnections = std::max(1, count);
}

bool THttpPageServer::Start(const QString& address, uint16_t port, QString& error)
{
    Stop();
    QHostAddress host;
    if (!host.setAddress(address.trimmed())) {
        error = QStringLiteral("HTTP: not an IP address: ") + address;
        return false;
    }
    auto* listener = new QTcpServer(this);
    // Clients past the limit are turned away by us, not left waiting in the backlog.
    listener->setMaxPendingConnections(std::max(1, m_limits.maxConnections));
    if (!listener->listen(host, port)) {
        error = QStringLiteral("HTTP port %1: %2").arg(port).arg(listener->errorString());
        delete listener;
        return false;
    }
    connect(listener, &QTcpServer::newConnection, this, &THttpPageServer::accept);
    m_listener = listener;
    return true;
}

void THttpPageServer::Stop()
{
    if (!m_listener)
        return;
    m_listener->close();
    for (const QPointer<QObject>& client : std::as_const(m_clients))
        delete client.data();
    m_clients.clear();
    delete m_listener;
    m_listener = nullptr;
    m_open = 0;
}

bool THttpPageServer::Running() const
{
    return m_listener && m_listener->isListening();
}

uint16_t THttpPageServer::Port() const
{
    return Running() ? m_listener->serverPort() : 0;
}

void THttpPageServer::accept()
{
    while (m_listener && m_listener->hasPendingConnections()) {
        QTcpSocket* socket = m_listener->nextPendingConnection();
        if (m_open >= m_limits.maxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++m_open;
        auto* client = new THttpClient(socket, this);
        m_clients.removeAll(nullptr);
        m_clients.append(client);
        connect(client, &QObject::destroyed, this, &THttpPageServer::dropped);
        // A client that does not finish its request in time (idle or slow) is dropped.
        client->deadline.setSingleShot(true);
        connect(&client->deadline, &QTimer::timeout, client, [client] {
            client->socket->abort();
            client->deleteLater();
        });
        client->deadline.start(m_limits.maxConnectionMs);
        connect(socket, &QTcpSocket::disconnected, client, [client] { client->deleteLater(); });
        connect(socket, &QTcpSocket::errorOccurred, client, [client] {
            if (!client->answered)
                client->deleteLater();
        });
        connect(socket, &QIODevice::readyRead, client, [this, client] { serve(client); });
        if (socket->bytesAvailable() > 0)
            serve(client);
    }
}

void THttpPageServer::dropped()
{
    --m_open;
}

void THttpPageServer::serve(THttpClient* client)
{
    QTcpSocket* socket = client->socket;
    if (client->answered) {
        socket->readAll(); // whatever comes after the request is not read as another one
        return;
    }
    client->received += socket->readAll();
    if (client->received.size() > m_limits.maxRequestBytes) {
        socket->abort();
        client->deleteLater();
        return;
    }
    THttpRequest request;
    qsizetype headLength = 0;
    const THttpParse parsed = ParseHttpRequest(client->received, request, headLength,
                                               std::min<qint64>(m_limits.maxRequestBytes, kMaxHttpHead));
    if (parsed == THttpParse::Incomplete)
        return;
    if (parsed == THttpParse::TooLarge) {
        socket->abort();
        client->deleteLater();
        return;
    }
    THttpResponse response;
    if (parsed == THttpParse::Bad) {
        request.version = "HTTP/1.1";
        request.method = "GET";
        response.status = 400;
        response.contentType = "text/plain; charset=utf-8";
        response.body = "Bad Request\n";
    } else {
        // A body is taken in whole before the answer, so that closing the connection does not
        // throw away an answer the client has not read yet.
        if (request.contentLength > m_limits.maxRequestBytes - headLength) {
            socket->abort();
            client->deleteLater();
            return;
        }
        if (client->received.size() - headLength < request.contentLength)
            return;
        if (m_handler) {
            response = m_handler(request);
        } else {
            response.contentType = HttpPageContentType();
            response.body = HttpPageBody();
        }
    }
    client->answered = true;
    client->received.clear();
    socket->write(HttpResponseBytes(response, request));
    // The answer must be taken within its time; then the connection ends, as announced.
    client->deadline.start(m_limits.maxResponseMs);
    socket->disconnectFromHost();
}

QByteArray HttpReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        return "Unknown";
    }
}

QByteArray HttpResponseBytes(const THttpResponse& response, const THttpRequest& request)
{
    QByteArray bytes = (request.http10() ? QByteArrayLiteral("HTTP/1.0 ") : QByteArrayLiteral("HTTP/1.1 ")) +
                       QByteArray::number(response.status) + ' ' + HttpReasonPhrase(response.status) + "\r\n";
    if (!response.contentType.isEmpty())
        bytes += "Content-Type: " + response.contentType + "\r\n";
    bytes += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    bytes += "Connection: close\r\n";
    for (const auto& header : response.headers)
        bytes += header.first + ": " + header.second + "\r\n";
    bytes += "\r\n";
    if (request.method != "HEAD")
        bytes += response.body;
    return bytes;
}

} // namespace monitor
