#pragma once
// The byte encoding of every device frame: a byte travels as two characters, 0x30 plus its high
// nibble and 0x30 plus its low nibble ("0".."9", ":", ";", "<", "=", ">", "?"). It is not hex.
#include <QByteArray>
#include <cstdint>

namespace common {

// The two characters that carry the byte.
QByteArray ByteToChars(uint8_t b);

// Appends the two characters of the byte to the frame.
void AppendByteChars(QByteArray& frame, uint8_t b);

// The byte carried by the characters at position and position + 1 (0-based): the low four bits of
// each character. A position past the end of the text counts as a character 0x30.
uint8_t CharsToByte(const QByteArray& text, qsizetype position);

} // namespace common
