#pragma once
// The monitor's HTTP page server: answers every request, whatever its path or method, with the
// fixed page. A thin adapter over Qt HTTP Server, whose interface changes between Qt releases:
// the rest of the monitor sees only Start and Stop.
#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>

class QHttpServer;
class QTcpServer;

namespace monitor {

// What one client may take: the page is a few hundred bytes, so anything beyond a small
// request, a few clients at once, or a connection held open long is cut off.
struct THttpPageLimits
{
    qint64 maxRequestBytes = 16 * 1024;
    int maxConnections = 16;
    int maxConnectionMs = 10000;
};

class THttpPageServer : public QObject
{
    Q_OBJECT
public:
    explicit THttpPageServer(QObject* parent = nullptr, THttpPageLimits limits = THttpPageLimits());
    ~THttpPageServer() override;

    // Listens on address:port (an address that is not an IP address is refused). False with the
    // reason in error when the port cannot be bound; a running server is stopped first.
    bool Start(const QString& address, uint16_t port, QString& error);
    // Stops listening and drops every binding.
    void Stop();
    bool Running() const;
    uint16_t Port() const;

private:
    THttpPageLimits m_limits;
    std::unique_ptr<QHttpServer> m_server;
    QTcpServer* m_socket = nullptr; // a child of m_server
};

} // namespace monitor
