#pragma once
// One connected client: reads its lines one at a time, applies its settings, queues its device
// requests and writes one reply line per request line, in order. A client that breaks the limits
// is told why and disconnected; one that vanishes leaves its queued requests behind it.
#include "gateway/ClientSettings.h"
#include "gateway/GatewayConfig.h"
#include "gateway/GatewayLine.h"
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

namespace gateway {

class BusQueue;

class ClientSession : public QObject
{
    Q_OBJECT
public:
    ClientSession(quint64 id, QTcpSocket* socket, BusQueue* queue, const GatewayConfig& config,
                  QObject* parent = nullptr);
    ~ClientSession() override;

    quint64 id() const { return m_id; }
    QString peer() const { return m_peer; }
    const ClientSettings& settings() const { return m_settings; }

Q_SIGNALS:
    // The connection is over; the session deletes itself later.
    void closed(quint64 id);

private:
    void onReadyRead();
    void processLines();
    void handleLine(const QByteArray& line);
    void onResult(int index, int generation, bool answered, const QByteArray& text);
    void sendReply(const QByteArray& line);
    void refuse(const QByteArray& word, const QString& why);
    void onDisconnected();
    QString tag() const;

    quint64 m_id;
    QPointer<QTcpSocket> m_socket;
    QPointer<BusQueue> m_queue;
    const GatewayConfig& m_config;
    ClientSettings m_settings;
    QString m_peer;
    QByteArray m_in;
    bool m_busy = false;
    bool m_closing = false;
    bool m_processScheduled = false;
    int m_generation = 0;
    QList<ReplyItem> m_items;
    int m_outstanding = 0;
};

} // namespace gateway
