#pragma once
// One device on the simulated line: its bus address and, for the maker's frame protocol, the
// answer packet to a request packet whose check byte was right.
#include <QByteArray>
#include <optional>

namespace sim {

class SimClock;

enum class DeviceType { Controller, Rx88, Master, EiBisynch };

// The device error codes, sent as the command byte of an answer.
enum DeviceError : quint8 {
    NoError = 0xB0,
    BadCode = 0xB1,  // unknown command, attribute or register
    BadValue = 0xB2, // a value the device refuses
    BadCsm = 0xB3,   // the request's check byte is wrong
    BadForm = 0xB4,  // the request has the wrong length for its command
    ReadOnly = 0xB5, // a write to something that can only be read
};

class SimDevice
{
public:
    SimDevice(DeviceType type, int address, const SimClock& clock);
    virtual ~SimDevice();
    SimDevice(const SimDevice&) = delete;
    SimDevice& operator=(const SimDevice&) = delete;

    DeviceType type() const { return m_type; }
    int address() const { return m_address; }
    // The master unit this device sits behind (its address), 0 when it is on the line itself.
    int masterAddress() const { return m_master; }
    void setMasterAddress(int address) { m_master = address; }

    // The answer packet (without its check byte) to a request packet (without its check byte), or
    // nothing when the device stays silent. Devices that do not speak the frame protocol stay silent.
    virtual std::optional<QByteArray> handlePacket(const QByteArray& packet);

    // [code, the request's second byte]: the answer of a refused request.
    static QByteArray errorAnswer(DeviceError code, const QByteArray& request);

protected:
    const SimClock& m_clock;

private:
    DeviceType m_type;
    int m_address;
    int m_master = 0;
};

} // namespace sim
