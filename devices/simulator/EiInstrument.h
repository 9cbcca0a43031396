#pragma once
// An outside instrument speaking EI-Bisynch (a temperature controller with two loops): parameters
// by two-letter mnemonic and optional channel digit, reads answered with the value and its block
// check, writes acknowledged (ACK) or refused (NAK).
#include "simulator/SimDevice.h"
#include "simulator/VariableTable.h"

namespace sim {

class EiInstrument : public SimDevice
{
public:
    EiInstrument(int address, const SimClock& clock);

    // What follows the four address digits of a read (channel and mnemonic, without ENQ): the
    // answer STX, channel, mnemonic, data, ETX, BCC; EOT for an unknown parameter.
    QByteArray handleRead(const QByteArray& request);
    // What follows the address digits of a write (STX ... ETX BCC): ACK or NAK.
    QByteArray handleWrite(const QByteArray& request);

    const VariableTable& variables() const { return m_vars; }
    // The value text of a parameter as the instrument sends it.
    QByteArray valueText(const SimVariable& v) const;
    static quint8 bcc(const QByteArray& bytes);

private:
    const SimVariable* find(char channel, char m1, char m2) const;
    std::optional<qint64> liveValue(const SimVariable& v) const;
    VariableTable m_vars;
    qint64 m_changedAt[2] = {0, 0}; // simulated ms of the last set point change per loop
    int m_fromPv[2] = {215, 198};   // process value at that moment, tenths
};

} // namespace sim
