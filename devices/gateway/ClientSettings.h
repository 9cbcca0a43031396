#pragma once
// The line and time-out settings one client has asked for ("BAUD=", "TOUT=", "RET=" ...), with the
// gateway's bounds applied, and the settings reply that names the values in force.
#include "gateway/GatewayLine.h"
#include <QByteArray>
#include <QString>

namespace gateway {

// How the serial line is set for a request: baud rate and character framing.
struct LineSettings
{
    enum class Parity { None, Even, Odd, Mark, Space };
    enum class StopBits { One, OneAndHalf, Two };
    qint32 baud = 57600;
    Parity parity = Parity::Even;
    int dataBits = 8;
    StopBits stopBits = StopBits::One;

    bool operator==(const LineSettings&) const = default;
    // "57600 8E1"
    QString describe() const;
    // Bits on the line per character: start, data, parity, stop (1.5 stop bits count as 2).
    int bitsPerChar() const;
    // Milliseconds the given number of characters take on the line, rounded up.
    int transmitMs(qsizetype chars) const;

    static bool parseParity(const QByteArray& text, Parity* out);
    static bool parseStopBits(const QByteArray& text, StopBits* out);
};

// Bounds on what a client may ask for, so that one client cannot hold the bus for long.
struct SettingLimits
{
    int maxTimeOutMs = 30000;
    int maxRetries = 10;
    // The gateway's own attempts per request: a client's "RET=" may ask for more (up to
    // maxRetries), never for fewer, so a line that loses answers is ridden out here.
    int minRetries = 1;
    // All attempts of one request together, whatever "TOUT=" and "RET=" say.
    int maxHoldMs = 10000;
};

struct ClientSettings
{
    QByteArray user;
    LineSettings line;
    int timeOutMs = 500;         // "TOUT=": wait for a complete answer, per attempt
    int transmitTimeOutMs = 500; // "TOUTT=": wait for the request to leave the gateway
    int retries = 3;             // "RET=": attempts per request (the gateway's own at least)

    // Takes one settings item. A value that is not valid for its key leaves the setting as it
    // was and gives false; numbers beyond the limits are brought within them.
    bool apply(const SettingItem& item, const SettingLimits& limits);
    // "BAUD=57600 TOUT=100 TOUTT=100 RET=1"
    QByteArray reply() const;
};

} // namespace gateway
