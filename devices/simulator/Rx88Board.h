#pragma once
// The RX-88 input/output board: relay outputs, digital and analog inputs, two analog outputs, two
// energy counters and the calibration lines of its analog channels, as monitor variables.
#include "simulator/SimDevice.h"
#include "simulator/VariableTable.h"

namespace sim {

class Rx88Board : public SimDevice
{
public:
    static constexpr int BoardType = 20; // what variable 1 (and the type query) reads
    Rx88Board(int address, const SimClock& clock);

    std::optional<QByteArray> handlePacket(const QByteArray& packet) override;
    VariableTable& variables() { return m_vars; }
    const VariableTable& variables() const { return m_vars; }
    // The converter count of analog input 1 or 2 at this moment.
    int adc(int channel) const;
    // Analog input through its calibration line, tenths of a degree.
    int temperature(int channel) const;

private:
    std::optional<qint64> liveValue(const SimVariable& v) const;
    VariableTable m_vars;
};

} // namespace sim
