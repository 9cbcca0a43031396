#pragma once
// A simulated bus in process as the configurator link's carrier: request frames go straight into
// the simulator's bus and its answers come back without a gateway, a port or a process, so engine
// operations run against simulated controllers in a test of their own.
#include "link/Carrier.h"
#include "simulator/SimBus.h"

#include <memory>

namespace kilntest {

class SimBusCarrier : public conf::Carrier
{
public:
    explicit SimBusCarrier(std::shared_ptr<sim::SimBus> bus);

    // A factory for ConfState::Carriers or a DeviceLink: every link opens a carrier on the same bus.
    static conf::CarrierFactory factory(std::shared_ptr<sim::SimBus> bus);

    bool open(conf::TCommSetup& setup, uint32_t baseTimeOut) override;
    void close() override;
    bool isOpen() const override;
    bool setTimeOuts(conf::TCommSetup& setup, uint32_t rxTimeOut, uint32_t txTimeOut,
                     uint32_t rxLineTime) override;
    bool send(const conf::TCommSetup& setup, const QByteArray& frame) override;
    QByteArray receive(const conf::TCommSetup& setup) override;

private:
    std::shared_ptr<sim::SimBus> m_bus;
    bool m_open = false;
    uint32_t m_rxTimeOut = 0;
    QByteArray m_answer;
};

} // namespace kilntest
