#include "simulator/EiHandler.h"

#include "simulator/EiInstrument.h"

namespace sim {

EiHandler::EiHandler(std::function<EiInstrument*(int address)> instrumentAt)
    : m_instrumentAt(std::move(instrumentAt))
{}

std::optional<QByteArray> EiHandler::answer(const SimRequest& request) const
{
    // EOT, group digit twice, unit digit twice: the framer let only digits through.
    const QByteArray& frame = request.bytes;
    const int address = (frame.at(1) - '0') * 10 + (frame.at(3) - '0');
    EiInstrument* dev = m_instrumentAt(address);
    if (!dev || frame.at(1) != frame.at(2) || frame.at(3) != frame.at(4))
        return std::nullopt;
    const QByteArray answer = request.kind == SimRequest::Kind::EiWrite
                                  ? dev->handleWrite(frame.mid(5))
                                  : dev->handleRead(frame.mid(5).chopped(1)); // without the ENQ
    if (answer.isEmpty())
        return std::nullopt;
    return answer;
}

} // namespace sim
