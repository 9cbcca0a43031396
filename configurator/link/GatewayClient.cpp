#include "link/GatewayClient.h"

#include "link/GatewayText.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <algorithm>

namespace conf {

GatewayClient::GatewayClient() = default;

GatewayClient::~GatewayClient()
{
    disconnect();
}

bool GatewayClient::isConnected() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

bool GatewayClient::connectTo(TCommSetup& setup, uint32_t baseTimeOut)
{
    disconnect();
    bool ok = false;
    const uint port = setup.TCPPort.trimmed().toUInt(&ok);
    if (!ok || port == 0 || port > 0xFFFF)
        return false;

    socket_ = std::make_unique<QTcpSocket>();
    socket_->connectToHost(setup.TCPHost, static_cast<quint16>(port));
    if (!socket_->waitForConnected(MarginMs + int(std::min<uint32_t>(baseTimeOut, 60000)))) {
        disconnect();
        return false;
    }
    rxTimeOut_ = txTimeOut_ = baseTimeOut;
    gatewayAttempts_ = 1;

    QByteArray reply;
    if (!writeLine(GreetingLine(setup, baseTimeOut)) ||
        !readLine(reply, MarginMs + int(std::min<uint32_t>(baseTimeOut, 60000)))) {
        disconnect();
        return false;
    }
    AdoptGreetingReply(reply, setup);
    if (reply.contains("RET="))
        gatewayAttempts_ = uint32_t(std::clamp<uint64_t>(ReplyNumber(GetKeyValue(reply, "RET="), 1), 1, 255));
    return isConnected();
}

bool GatewayClient::setTimeOuts(TCommSetup& setup, uint32_t rxTimeOut, uint32_t txTimeOut, uint32_t rx)
{
    if (!isConnected())
        return false;
    rxTimeOut_ = rxTimeOut;
    txTimeOut_ = txTimeOut;
    QByteArray reply;
    if (!writeLine(TimeOutLine(rxTimeOut, txTimeOut)) ||
        !readLine(reply, MarginMs + int(std::min<uint32_t>(rxTimeOut, 60000))))
        return false;
    return AdoptTimeOutReply(reply, rx, setup);
}

int GatewayClient::answerWaitMs() const
{
    const uint64_t perAttempt = uint64_t(rxTimeOut_) + txTimeOut_;
    return int(std::min<uint64_t>(perAttempt * gatewayAttempts_, 120000)) + MarginMs;
}

bool GatewayClient::sendFrame(const QByteArray& frame)
{
    if (!isConnected())
        return false;
    // Like the purge before a serial write: a reply that came after its wait ended must not be
    // taken for the answer to this request.
    pending_.clear();
    socket_->readAll();
    lastFrame_ = frame;
    return writeLine(BodyLine(frame));
}

QByteArray GatewayClient::readAnswer()
{
    QDeadlineTimer deadline(answerWaitMs());
    for (;;) {
        QByteArray line;
        if (!readLine(line, int(std::max<qint64>(deadline.remainingTime(), 0))))
            return QByteArray();
        QByteArray echo, answer;
        if (!SplitAnswerReply(line, echo, answer))
            return QByteArray();
        if (echo == lastFrame_ || lastFrame_.isEmpty())
            return answer;
        if (deadline.hasExpired())
            return QByteArray();
    }
}

bool GatewayClient::disconnect()
{
    if (socket_) {
        socket_->abort();
        socket_.reset();
    }
    pending_.clear();
    return false;
}

bool GatewayClient::writeLine(const QByteArray& line)
{
    if (!isConnected())
        return false;
    const QByteArray data = line + "\r\n";
    if (socket_->write(data) != data.size())
        return false;
    QDeadlineTimer deadline(MarginMs);
    while (socket_->bytesToWrite() > 0) {
        if (deadline.hasExpired() ||
            !socket_->waitForBytesWritten(int(std::max<qint64>(deadline.remainingTime(), 1))))
            return false;
    }
    return true;
}

bool GatewayClient::readLine(QByteArray& line, int waitMs)
{
    QDeadlineTimer deadline(std::max(waitMs, 0));
    for (;;) {
        const qsizetype lf = pending_.indexOf('\n');
        if (lf >= 0) {
            line = pending_.left(lf);
            pending_.remove(0, lf + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            lastReply_ = line;
            return true;
        }
        if (pending_.size() > MaxLineLength) {
            pending_.clear();
            return false;
        }
        if (!socket_)
            return false;
        if (socket_->bytesAvailable() > 0) {
            pending_ += socket_->read(MaxLineLength + 1 - pending_.size());
            continue;
        }
        if (socket_->state() != QAbstractSocket::ConnectedState || deadline.hasExpired())
            return false;
        socket_->waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
    }
}

} // namespace conf
