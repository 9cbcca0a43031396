#pragma once
// Half-duplex RS-485 adapters whose transmitter hangs on RTS: the serial driver raises RTS while a
// frame goes out and drops it once the last stop bit has left, so the line is free for the answer.
// Linux only (TIOCSRS485); elsewhere the adapter has to switch by itself.
#include <QString>
#include <QtGlobal>

namespace common {

// Asks the driver of the open port behind handle (a file descriptor) to drive RTS for the
// transmitter. False with *error (may be null) when the driver cannot: most USB adapters switch in
// hardware and refuse the request, which is no fault of the port.
bool switchTransmitterOnRts(qintptr handle, QString* error);

} // namespace common
