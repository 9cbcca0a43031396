#include "link/DeviceLink.h"

#include "link/Frames.h"

#include <QThread>

namespace conf {

DeviceLink::DeviceLink(TCommSetup& setup, TConfig& config)
    : setup_(setup), config_(config), port_(std::make_unique<ComPort>()),
      gateway_(std::make_unique<GatewayClient>())
{}

DeviceLink::~DeviceLink()
{
    port_->CloseComPort();
    gateway_->disconnect();
}

uint32_t DeviceLink::BaseTimeOut() const
{
    return setup_.EnableKD ? 2u * setup_.TimeOut : setup_.TimeOut;
}

bool DeviceLink::isConnected() const
{
    switch (carrier_) {
    case Carrier::Serial:
        return port_->isOpen();
    case Carrier::Gateway:
        return gateway_->isConnected();
    case Carrier::None:
        break;
    }
    return false;
}

bool DeviceLink::Connect()
{
    bool ok = false;
    const uint32_t base = BaseTimeOut();
    if (setup_.Type == 0) {
        carrier_ = Carrier::Serial;
        ok = port_->OpenComPort(setup_.COMPort, setup_.BufferSize);
        port_->setRepeatLimit(setup_.RepeatWait);
        if (ok)
            ok = port_->ConfigureComPort(BaudFromName(setup_.Baud), ParityFromName(QStringLiteral("EVEN")),
                                         StopBitsFromName(QStringLiteral("1")),
                                         DataBitsFromName(QStringLiteral("8")), true, base, true);
    } else if (setup_.Type == 1) {
        carrier_ = Carrier::Gateway;
        ok = gateway_->connectTo(setup_, base);
    }
    if (!ok)
        Disconnect(); // a half-opened port must not linger into the next Connect
    setup_.RetryCount = setup_.Retrying;
    setup_.Connected = ok;
    return ok;
}

bool DeviceLink::Disconnect()
{
    port_->CloseComPort();
    gateway_->disconnect();
    carrier_ = Carrier::None;
    setup_.Connected = false;
    return false;
}

bool DeviceLink::SetTimeOuts(uint32_t rxChars, uint32_t txChars)
{
    const int baud = BaudFromName(setup_.Baud);
    const uint32_t rx = LineTimeMs(rxChars, baud);
    const uint32_t tx = LineTimeMs(txChars, baud);
    const uint32_t base = BaseTimeOut();
    setup_.RetryCount = setup_.Retrying;
    bool ok = false;
    if (carrier_ == Carrier::Serial)
        ok = port_->SetComTimeouts(base + rx, base + tx);
    else if (carrier_ == Carrier::Gateway)
        ok = gateway_->setTimeOuts(setup_, base + rx, base + tx, rx);
    if (!ok)
        Disconnect(); // the next Connect starts from a closed link
    return ok;
}

QByteArray DeviceLink::BuildFrame(const TPacket& packet) const
{
    return conf::BuildFrame(packet, setup_);
}

uint8_t DeviceLink::SendFrame(const QByteArray& frame)
{
    if (frame.isEmpty())
        return LinkCode::Transmit;
    if (carrier_ == Carrier::Serial) {
        if (setup_.WaitBeforeSend > 0)
            QThread::msleep(setup_.WaitBeforeSend);
        return port_->WriteComPort(frame) ? LinkCode::Ok : LinkCode::Transmit;
    }
    if (carrier_ == Carrier::Gateway)
        return gateway_->sendFrame(frame) ? LinkCode::Ok : LinkCode::Transmit;
    return LinkCode::Transmit;
}

QByteArray DeviceLink::ReadAnswer()
{
    lastAnswer_.clear();
    if (carrier_ == Carrier::Serial) {
        if (setup_.WaitBeforeReceive > 0)
            QThread::msleep(setup_.WaitBeforeReceive);
        lastAnswer_ = port_->ReadComPort();
    } else if (carrier_ == Carrier::Gateway) {
        lastAnswer_ = gateway_->readAnswer();
    }
    return lastAnswer_;
}

uint8_t DeviceLink::ReceivePacket(TPacket& answer)
{
    const QByteArray text = ReadAnswer();
    if (text.isEmpty()) {
        answer.Len = 0;
        return LinkCode::TimeOut;
    }
    return DecodeAnswer(text, answer);
}

uint8_t DeviceLink::DecodeAnswer(const QByteArray& text, TPacket& packet) const
{
    return conf::DecodeAnswer(text, setup_, packet);
}

QString DeviceLink::CommErrorText(uint8_t code)
{
    return conf::CommErrorText(code);
}

DeviceLink::ExchangeResult DeviceLink::Exchange(const TPacket& request, TPacket& answer,
                                                const AnswerCheck& check, const AttemptObserver& observer)
{
    ExchangeResult result;
    setup_.RetryCount = setup_.Retrying;
    const QByteArray frame = BuildFrame(request);
    for (;;) {
        ++result.attempts;
        uint8_t code = SendFrame(frame);
        if (code == LinkCode::Ok)
            code = ReceivePacket(answer);
        if (code == LinkCode::Ok && check)
            code = check(answer);
        if (code == LinkCode::Ok) {
            setup_.RetryCount = setup_.Retrying;
            result.code = LinkCode::Ok;
            return result;
        }
        // 8 bits wide on purpose: a Retrying of 0 wraps here and allows 256 attempts.
        const bool last = setup_.RetryCount == 1;
        --setup_.RetryCount;
        result.code = code;
        const bool goOn = observer ? observer(FailedAttempt{result.attempts, code, last}) : true;
        if (last || !goOn) {
            result.stopped = !last;
            setup_.RetryCount = setup_.Retrying;
            return result;
        }
    }
}

} // namespace conf
