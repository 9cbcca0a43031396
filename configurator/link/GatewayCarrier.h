#pragma once
// The gateway connection as the link's carrier: one "BODY=" line per request and the answer taken
// from its reply line; the gateway makes the attempts on the bus and says how many.
#include "link/Carrier.h"
#include "link/GatewayClient.h"

namespace conf {

class GatewayCarrier : public Carrier
{
public:
    bool open(TCommSetup& setup, uint32_t baseTimeOut) override;
    void close() override;
    bool isOpen() const override;
    bool setTimeOuts(TCommSetup& setup, uint32_t rxTimeOut, uint32_t txTimeOut, uint32_t rxLineTime) override;
    bool send(const TCommSetup& setup, const QByteArray& frame) override;
    QByteArray receive(const TCommSetup& setup) override;
    QString errorText() const override { return m_client.lastError(); }

    GatewayClient& client() { return m_client; }

private:
    GatewayClient m_client;
};

} // namespace conf
