#pragma once
// The monitor's HTTP server: one request per connection, answered and then closed (HTTP/1.0 and
// HTTP/1.1 alike), read only. What a request is answered with is the handler's business; without
// one every request gets the fixed page. Clients are held to limits: the size of a request, the
// time to send it, the time to take the answer, and how many are served at once.
#include "core/HttpRequest.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <functional>

class QTcpServer;

namespace monitor {

// What one client may take: anything beyond a small request, a few clients at once, a request
// that does not arrive in time or an answer not taken in time is cut off.
struct THttpPageLimits
{
    qint64 maxRequestBytes = 16 * 1024; // the head and any body together
    int maxConnections = 16;
    int maxConnectionMs = 10000; // from the connection to the end of the request
    int maxResponseMs = 60000;   // from the request to the last byte of the answer taken
};

struct THttpResponse
{
    int status = 200;
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // further header lines
};

// The bytes of a response to request: the status line in the request's HTTP version,
// Content-Type, Content-Length, "Connection: close", the further headers, and the body unless
// the method was HEAD.
QByteArray HttpResponseBytes(const THttpResponse& response, const THttpRequest& request);
QByteArray HttpReasonPhrase(int status);

class THttpPageServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<THttpResponse(const THttpRequest& request)>;

    explicit THttpPageServer(QObject* parent = nullptr, THttpPageLimits limits = THttpPageLimits());
    ~THttpPageServer() override;

    // The answers; an empty handler answers every request with the fixed page.
    void SetHandler(Handler handler);
    // At most this many clients at once (1 and more); takes effect for new connections.
    void SetMaxConnections(int count);

    // Listens on address:port (an address that is not an IP address is refused). False with the
    // reason in error when the port cannot be bound; a running server is stopped first.
    bool Start(const QString& address, uint16_t port, QString& error);
    // Stops listening and drops every client.
    void Stop();
    bool Running() const;
    uint16_t Port() const;
    int OpenConnections() const { return m_open; }

private:
    void accept();
    void serve(class THttpClient* client);
    void dropped();

    THttpPageLimits m_limits;
    Handler m_handler;
    QTcpServer* m_listener = nullptr;
    QList<QPointer<QObject>> m_clients; // the clients being served
    int m_open = 0;
};

} // namespace monitor
