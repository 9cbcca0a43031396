#pragma once
// What a person types as a parameter's value, checked before it reaches the image or the
// controller: the number must fit the field its VAR describes (size and sign, and what the
// display type can show again), a choice must be one of the VAR's texts. The parameter list and
// kdtool refuse the same texts with the same words.
#include "model/UProtocol.h"

#include <QString>
#include <cstdint>

namespace conf {

struct ParamValue
{
    int32_t value = 0; // the value to store or send, when the text was taken
    QString refusal;   // why the text was refused ("van opsega 0 ... 255"); empty when taken
    bool ok() const { return refusal.isEmpty(); }
};

// The smallest and largest value a VAR's field holds, in stored units (before the decimals of
// "f" and the offset of "u" are applied).
struct ParamRange
{
    int64_t min = 0;
    int64_t max = 0;
};
ParamRange StoredRange(const TCommands& var);

// The value of a text for the VAR at index (any display type but "p", whose text is stored as it
// stands and is always taken).
ParamValue ValueFromText(const TProtocol& protocol, TNoCommands index, const QString& text);

} // namespace conf
