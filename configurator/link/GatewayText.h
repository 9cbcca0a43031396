#pragma once
// The text lines exchanged with the gateway: the lines the configurator sends and the reading of
// the gateway's replies. Lines are bytes; device frames travel inside them unchanged.
#include "link/LinkSettings.h"

#include <QByteArray>
#include <cstdint>

namespace conf {

// The value after the first occurrence of key (which includes its "="), up to the next blank or
// the end of the text; empty when the key is absent.
QByteArray GetKeyValue(const QByteArray& text, const QByteArray& key);

// Searches key from position (0-based), then "END" after it; succeeds only when both are found
// with at least one character between them. The value is the text between them less a CR right
// before "END". position moves right after that "END" when a CR stood before it, else one
// character further (past the blank that separates the next item).
bool ExtractBetween(const QByteArray& text, const QByteArray& key, QByteArray& value, qsizetype& position);

// The frames-carrying items of a reply line: the echo of the request ("BODY=") and the device's
// answer ("ANSWER="). False, both empty, when either is missing ("ERROR=" replies, for one).
bool SplitAnswerReply(const QByteArray& line, QByteArray& echo, QByteArray& answer);

// "USER=Configurator BAUD=<Baud> PARITY=EVEN DATAB=8 STOPB=1 TOUT=<base> RET=1".
QByteArray GreetingLine(const TCommSetup& setup, uint32_t baseTimeOut);

// Adopts the gateway's settings from its greeting reply: "BAUD=" replaces Baud; "TOUT=" replaces
// TimeOut, halved when relaying; "RET=" replaces Retrying. A value that is not a number counts as
// 1; a time-out stays within 1 ... 65535 ms; Retrying keeps the low 8 bits (0 allows 256 attempts).
void AdoptGreetingReply(const QByteArray& reply, TCommSetup& setup);

// "TOUT=<rxTimeOut> TOUTT=<txTimeOut>".
QByteArray TimeOutLine(uint32_t rxTimeOut, uint32_t txTimeOut);

// Reads the time-out reply: "TOUT=" sets TimeOut to the value less rx (the answer's own line
// time), halved when relaying, at least 1; "TOUTT=" is accepted and not stored. True when the
// reply named either key.
bool AdoptTimeOutReply(const QByteArray& reply, uint32_t rx, TCommSetup& setup);

// "BODY=<frame>END " (the caller ends the line).
QByteArray BodyLine(const QByteArray& frame);

// The number in a reply value: decimal digits only; `fallback` for anything else.
uint64_t ReplyNumber(const QByteArray& value, uint64_t fallback);

} // namespace conf
