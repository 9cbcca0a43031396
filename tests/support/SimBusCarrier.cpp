#include "support/SimBusCarrier.h"

#include "common/FrameBytes.h"
#include "link/LinkSettings.h"

#include <utility>

namespace kilntest {

SimBusCarrier::SimBusCarrier(std::shared_ptr<sim::SimBus> bus, Mute mute)
    : m_bus(std::move(bus)), m_mute(std::move(mute))
{}

conf::CarrierFactory SimBusCarrier::factory(std::shared_ptr<sim::SimBus> bus, Mute mute)
{
    return [bus, mute](const conf::TCommSetup&) { return std::make_unique<SimBusCarrier>(bus, mute); };
}

SimBusCarrier::Mute SimBusCarrier::mutePages(QList<int> pages)
{
    return [pages](const QByteArray& frame) {
        // SOH, the address character, then the packet's bytes two characters each: the command, then
        // the page in two bytes (page commands) or in one (the KD-770's schedule commands).
        const auto byteAt = [&](int index) { return int(common::CharsToByte(frame, 2 + 2 * index)); };
        const conf::TConfig config;
        const int command = byteAt(0);
        int page = -1;
        if (command == config.ComGetEE || command == config.ComPutEE)
            page = (byteAt(1) << 8) | byteAt(2);
        else if (command == config.ComGetRezim || command == config.ComPutRezim)
            page = byteAt(1);
        return page >= 0 && pages.contains(page);
    };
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
    const bool lost = m_mute && m_mute(frame);
    for (const sim::SimReply& reply : m_bus->feed(frame)) {
        if (lost)
            break;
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
