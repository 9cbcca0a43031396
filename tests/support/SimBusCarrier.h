#pragma once
// A simulated bus in process as the configurator link's carrier: request frames go straight into
// the simulator's bus and its answers come back without a gateway, a port or a process, so engine
// operations run against simulated controllers in a test of their own.
#include "link/Carrier.h"
#include "simulator/SimBus.h"

#include <QList>
#include <functional>
#include <memory>

namespace kilntest {

class SimBusCarrier : public conf::Carrier
{
public:
    // Decides, from a request frame, whether its answer is lost on the line (a fault of a test).
    using Mute = std::function<bool(const QByteArray& frame)>;

    explicit SimBusCarrier(std::shared_ptr<sim::SimBus> bus, Mute mute = {});

    // A factory for ConfState::Carriers or a DeviceLink: every link opens a carrier on the same bus.
    static conf::CarrierFactory factory(std::shared_ptr<sim::SimBus> bus, Mute mute = {});
    // A mute that loses every answer to a request for one of the pages (page read or write, or a
    // KD-770 schedule request) while the predicate allows.
    static Mute mutePages(QList<int> pages);

    bool open(conf::TCommSetup& setup, uint32_t baseTimeOut) override;
    void close() override;
    bool isOpen() const override;
    bool setTimeOuts(conf::TCommSetup& setup, uint32_t rxTimeOut, uint32_t txTimeOut,
                     uint32_t rxLineTime) override;
    bool send(const conf::TCommSetup& setup, const QByteArray& frame) override;
    QByteArray receive(const conf::TCommSetup& setup) override;

private:
    std::shared_ptr<sim::SimBus> m_bus;
    Mute m_mute;
    bool m_open = false;
    uint32_t m_rxTimeOut = 0;
    QByteArray m_answer;
};

} // namespace kilntest
