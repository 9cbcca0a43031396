#pragma once
// The link's result codes and their fixed log texts. 0 is success; the transfers append the text
// of any other code to the last line of the status memo.
#include <QString>
#include <cstdint>

namespace conf {

namespace LinkCode {
constexpr uint8_t Ok = 0;
constexpr uint8_t FrameEnd = 1;   // the answer has no ETX
constexpr uint8_t Checksum = 2;   // the decoded bytes do not XOR to 0
constexpr uint8_t Size = 3;       // wrong answer length (answer checks)
constexpr uint8_t Command = 4;    // Data[0] is not the command sent (answer checks)
constexpr uint8_t Attribute = 5;  // attribute or page differs (answer checks)
constexpr uint8_t Address = 6;    // wrong address character, master address or relay mark
constexpr uint8_t FrameStart = 7; // no STX before the ETX, or too few characters between them
constexpr uint8_t Length = 8;
constexpr uint8_t Protocol = 9;
constexpr uint8_t TimeOut = 10;  // no answer text at all
constexpr uint8_t Transmit = 11; // the request frame was not written completely
} // namespace LinkCode

// The log text of a code; empty for 0 and for every code above 11.
QString CommErrorText(uint8_t code);

// What a transfer logs when Connect fails, and when SetTimeOuts fails.
inline QString OpenComPortErrorText()
{
    return QStringLiteral("Error: open com port !");
}
inline QString SetTimeOutErrorText()
{
    return QStringLiteral("Error: set time out !");
}

} // namespace conf
