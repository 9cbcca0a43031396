#pragma once
// What carries the link's frames to a controller and its answers back: the serial port, the
// gateway connection, or (in tests) a simulated bus in process. The link holds one at a time and
// keeps the rules common to all of them (frames, result codes, time-outs, retries) to itself.
#include "link/LinkSettings.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace conf {

class Carrier
{
public:
    virtual ~Carrier() = default;

    // Opens the way to the bus with the base time-out; may adopt settings the other end imposes
    // (the gateway's baud, time-out and attempts). A carrier that fails to open is left closed.
    virtual bool open(TCommSetup& setup, uint32_t baseTimeOut) = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // The total wait for an answer and for a request to go out, and the answer's own line time
    // within the first.
    virtual bool setTimeOuts(TCommSetup& setup, uint32_t rxTimeOut, uint32_t txTimeOut,
                             uint32_t rxLineTime) = 0;
    // Puts a request frame on its way; false when it could not be sent.
    virtual bool send(const TCommSetup& setup, const QByteArray& frame) = 0;
    // The answer to the last request as its bytes; empty when none came in time.
    virtual QByteArray receive(const TCommSetup& setup) = 0;
    // What went wrong in the last call that failed, in words ("cannot connect to ...: connection
    // refused"); empty when the carrier has nothing to add to the result code.
    virtual QString errorText() const { return QString(); }
};

// Makes the carrier a link uses; empty means the carrier CommSetup.Type names.
using CarrierFactory = std::function<std::unique_ptr<Carrier>(const TCommSetup& setup)>;

} // namespace conf
