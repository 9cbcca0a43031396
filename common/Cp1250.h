#pragma once
// Windows code page 1250 (Central European), the 8-bit text of the suite's settings, description,
// value, batch and archive files. Our own table, so that the conversion is the same on every Qt
// build (Qt's own windows-1250 decoder exists only where Qt was built with ICU).
#include <QByteArray>
#include <QString>

namespace common {

namespace Cp1250 {

// Every byte maps to one character. The five bytes the code page leaves undefined (0x81, 0x83,
// 0x88, 0x90, 0x98) map to the C1 control characters of the same number, so that any file
// read and written again keeps its bytes.
QString toUnicode(const QByteArray& bytes);

// Characters outside the code page become '?'.
QByteArray fromUnicode(const QString& text);

// The character of one byte.
char16_t charOf(unsigned char byte);

} // namespace Cp1250

} // namespace common
