#pragma once
// Answers whole requests of the maker's frame protocol: decodes the nibble characters, checks the
// check byte, hands the packet to the addressed device (through its master unit when the request
// is relayed) and frames the answer.
#include "simulator/SimDevice.h"

#include <QByteArray>
#include <memory>
#include <optional>
#include <vector>

namespace sim {

class FrameHandler
{
public:
    // devices: the bus's devices; mask: ORed into an address to give its address character.
    // silentOnError: a refused request gets no answer instead of a device error.
    FrameHandler(const std::vector<std::unique_ptr<SimDevice>>& devices, const int& mask,
                 const bool& silentOnError);

    // frame: SOH, address character, nibble characters, EOT. The answer frame, or nothing when
    // nobody answers.
    std::optional<QByteArray> answer(const QByteArray& frame) const;

private:
    SimDevice* deviceAt(quint8 addressChar, int master) const;
    std::optional<QByteArray> relay(SimDevice* master, quint8 addressChar, const QByteArray& decoded) const;

    const std::vector<std::unique_ptr<SimDevice>>& m_devices;
    const int& m_mask;
    const bool& m_silentOnError;
};

} // namespace sim
