#pragma once
// Request packets for page, attribute and value exchanges, and the checks of their answers, which
// move page data between the packets and the image's PageBuffer. Results are the link's codes:
// 0 success, 2 checksum, 3 size, 4 command, 5 attribute or page.
#include "link/Packet.h"

#include <QString>
#include <cstdint>

namespace conf {

class MemoryImage;

// command, page high, page low; with data, PageBuffer bytes 0 ... lastIndex follow.
TPacket MakePagePacket(const MemoryImage& image, uint16_t page, uint8_t command, bool withData,
                       uint16_t lastIndex);
// command, attribute; with data, PageBuffer bytes 0 ... lastIndex follow.
TPacket MakeAttrPacket(const MemoryImage& image, uint8_t command, uint8_t attribute, bool withData,
                       uint16_t lastIndex);
// command, attribute, then the value's low 16 bits when the template's Len is 2, all 32 bits when
// it is 4, nothing otherwise.
TPacket MakeValuePacket(const TPacket& templ, uint8_t command, uint8_t attribute, uint32_t value);

// Checks command, page and (with data) Len = n + 12, then copies the n + 8 page bytes to PageBuffer.
uint8_t CheckPageAnswer(const TPacket& answer, MemoryImage& image, uint16_t page, uint8_t command,
                        bool withData, uint16_t n);
// Checks command, attribute and (with data) Len = n + 3, then copies n + 4 bytes from Data[2] on.
uint8_t CheckAttrAnswer(const TPacket& answer, MemoryImage& image, uint8_t command, uint8_t attribute,
                        bool withData, uint16_t n);
// A 16-bit (Len 5) or 32-bit (Len 7) value answer.
uint8_t ParseValueAnswer(const TPacket& answer, uint32_t& value, uint8_t command, uint8_t attribute);
// A zero-terminated text answer (code page 1250 characters appended to text).
uint8_t ParseTextAnswer(const TPacket& answer, QString& text, uint8_t command, uint8_t attribute);

} // namespace conf
