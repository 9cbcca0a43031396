#pragma once
// Request frames and answer decoding of the device frame protocol, direct or relayed through a
// master unit, for the addresses in the link settings.
//
// Request, direct:  SOH, address character, packet bytes and check byte as character pairs, EOT.
// Request, relayed: SOH, master's address character, pair 0xFF, pair of the controller's address
//                   character, packet pairs with check pair, pair (address character XOR 0xFF), EOT.
// Answer, direct:   anything, STX, address character, answer pairs with check pair, ETX.
// Answer, relayed:  anything, STX, master's address character, pair 0xFF, pair of the controller's
//                   address, answer pairs with check pair, one trailer pair, ETX.
#include "link/LinkSettings.h"
#include "link/Packet.h"

#include <QByteArray>

namespace conf {

namespace FrameChar {
constexpr char SOH = 0x01;
constexpr char STX = 0x02;
constexpr char ETX = 0x03;
constexpr char EOT = 0x04;
constexpr char CR = 0x0D;
constexpr uint8_t RelayMark = 0xFF;
} // namespace FrameChar

// Address OR mask: the raw character in the address position.
uint8_t ControllerAddressChar(const TCommSetup& setup);
uint8_t MasterAddressChar(const TCommSetup& setup);

// The request frame of the packet (its check byte appended on a copy), direct or relayed as
// setup.EnableKD says. Empty when the packet has no room for its check byte.
QByteArray BuildFrame(const TPacket& packet, const TCommSetup& setup);

// Decodes an answer text into the packet (answer bytes and their check byte; Len counts them).
// Codes: 0 intact; 1 no ETX; 7 no STX before the first ETX or fewer than three characters between
// them (for a relayed answer also: no answer pair between the relay header and the trailer);
// 6 wrong address character, master address or relay mark; 8 more bytes than a packet holds;
// 2 the decoded bytes do not XOR to 0. A relayed answer comes out in the same shape as a direct one.
uint8_t DecodeAnswer(const QByteArray& text, const TCommSetup& setup, TPacket& packet);

} // namespace conf
