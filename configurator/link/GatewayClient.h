#pragma once
// GatewayClient: the configurator's TCP connection to the gateway that owns the controller bus:
// the greeting, the time-out line and one "BODY=" request with its reply line at a time. Every
// wait is bounded, so a dead or silent gateway ends in a failure instead of a hang.
#include "link/LinkSettings.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>

class QTcpSocket;

namespace conf {

class GatewayClient
{
public:
    // Added to every derived wait: the gateway and the network get a few seconds of their own.
    static constexpr int MarginMs = 3000;
    // A reply line longer than this is refused (and the connection's input dropped).
    static constexpr int MaxLineLength = 65536;

    GatewayClient();
    ~GatewayClient();
    GatewayClient(const GatewayClient&) = delete;
    GatewayClient& operator=(const GatewayClient&) = delete;

    // Connects to setup.TCPHost : setup.TCPPort (created on the calling thread), sends the
    // greeting with the base time-out and adopts the reply's BAUD/TOUT/RET into setup. False when
    // the port is not a number, the connection fails or no reply line comes in time.
    bool connectTo(TCommSetup& setup, uint32_t baseTimeOut);

    // Sends "TOUT=rxTimeOut TOUTT=txTimeOut" and reads the reply (see AdoptTimeOutReply); rx is the
    // answer's own line time within rxTimeOut.
    bool setTimeOuts(TCommSetup& setup, uint32_t rxTimeOut, uint32_t txTimeOut, uint32_t rx);

    // Drops any reply still waiting from an earlier request, then writes the "BODY=" line.
    bool sendFrame(const QByteArray& frame);

    // Reads reply lines until one answers the frame last sent (a line echoing another frame is
    // a late reply to an earlier request and is skipped) and returns its "ANSWER=" text. Empty
    // when the reply has no answer ("ERROR=" replies), no reply comes in time or reading fails.
    QByteArray readAnswer();

    // Closes the connection; the result is whether it is still connected (false).
    bool disconnect();
    bool isConnected() const;

    // How long a reply to a "BODY=" line is awaited: the gateway's own attempts times the answer
    // and transmit time-outs, plus the margin.
    int answerWaitMs() const;

    // The last reply line read (for diagnostics and tests).
    const QByteArray& lastReply() const { return lastReply_; }
    // What went wrong last, in words ("cannot connect to 127.0.0.1:9099: connection refused",
    // "the gateway closed the connection" ...); empty after a success.
    const QString& lastError() const { return lastError_; }

private:
    bool writeLine(const QByteArray& line);
    bool readLine(QByteArray& line, int waitMs);
    // Why a line did not come: the connection closed, or the wait of waitMs ended.
    void noLine(const char* what, int waitMs);

    std::unique_ptr<QTcpSocket> socket_;
    QByteArray pending_;
    QByteArray lastFrame_;
    QByteArray lastReply_;
    QString lastError_;
    uint32_t rxTimeOut_ = 0;
    uint32_t txTimeOut_ = 0;
    uint32_t gatewayAttempts_ = 1;
};

} // namespace conf
