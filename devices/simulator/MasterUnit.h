#pragma once
// The master unit that relays requests to controllers behind it. The relaying itself is done by
// the line (it knows every device); the unit answers only its own identification and version.
#include "simulator/SimDevice.h"

namespace sim {

class MasterUnit : public SimDevice
{
public:
    static constexpr int UnitType = 1;
    MasterUnit(int address, const SimClock& clock);
    std::optional<QByteArray> handlePacket(const QByteArray& packet) override;
};

} // namespace sim
