#pragma once
// Text-to-number conversions used by the configurator and the monitor alike. They never fail:
// text that is not a number gives 0, and every result keeps only the bits of its documented width.
#include <QString>
#include <cstdint>

namespace common {

// The decimal number in the text (blanks around it and a sign allowed), low 8 bits; 0 when the
// text is not a decimal number.
uint8_t StrToByte(const QString& text);

// Up to the first four characters, upper-cased, read as hexadecimal digits; a character that is
// not a hexadecimal digit counts as the digit 0. "12" gives 0x12, "12345" gives 0x1234.
uint16_t HexToWord(const QString& text);

// Parts separated by blanks or full stops, each a decimal byte (StrToByte), shifted in from the
// right into 32 bits: "1.2.3" gives 0x010203. Runs of separators count as one.
uint32_t DottedToInt(const QString& text);

// Every decimal digit of the text read as one decimal number, other characters skipped:
// "12:30" gives 1230. Wraps modulo 2^32 like the 32-bit counter it feeds.
uint32_t DigitsToInt(const QString& text);

// A number shown to a person: the default QLocale()'s decimal separator, never digit grouping
// (grouping reads back wrong where the group and decimal signs trade places between locales).
QString DecimalToText(double value, int decimals);

// Reads what DecimalToText shows, or the same number written with a full stop as the decimal
// separator; text with digit grouping is not a number. ok (when given) tells which.
double TextToDecimal(const QString& text, bool* ok = nullptr);

} // namespace common
