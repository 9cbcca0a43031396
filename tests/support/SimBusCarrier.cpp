#include "support/SimBusCarrier.h"

#include <utility>

namespace kilntest {

SimBusCarrier::SimBusCarrier(std::shared_ptr<sim::SimBus> bus) : m_bus(std::move(bus)) {}

conf::CarrierFactory SimBusCarrier::factory(std::shared_ptr<sim::SimBus> bus)
{
    return [bus](const conf::TCommSetup&) { return std::make_unique<SimBusCarrier>(bus); };
}

bool SimBusCarrier::open(conf::TCommSetup&, uint32_t baseTimeOut)
{
    m_open = m_bus && m_bus->configOk();
    m_rxTimeOut = baseTimeOut;
    m_answer.clear();
    return m_open;
}

void SimBusCarrier::close()
{
    m_open = false;
    m_answer.clear();
}

bool SimBusCarrier::isOpen() const
{
    return m_open;
}

bool SimBusCarrier::setTimeOuts(conf::TCommSetup&, uint32_t rxTimeOut, uint32_t, uint32_t)
{
    m_rxTimeOut = rxTimeOut;
    return m_open;
}

bool SimBusCarrier::send(const conf::TCommSetup&, const QByteArray& frame)
{
    if (!m_open)
        return false;
    // As on a line: an answer still waiting from an earlier request is dropped.
    m_answer.clear();
    for (const sim::SimReply& reply : m_bus->feed(frame)) {
        // An answer later than the wait for it is one the link never sees.
        if (reply.delayMs <= static_cast<int>(m_rxTimeOut))
            m_answer += reply.bytes;
    }
    return true;
}

QByteArray SimBusCarrier::receive(const conf::TCommSetup&)
{
    return std::exchange(m_answer, {});
}

} // namespace kilntest
