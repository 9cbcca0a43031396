#pragma once
// The monitor's lines to and from the gateway: settings items ("BAUD=57600 "), device items
// ("BODY=" frame "END ") or bare frames, and the reply parser. Lines are bytes, never converted.
#include <QByteArray>
#include <QString>

namespace monitor {

constexpr int kMaxMessageLength = 255; // characters of one message before its CR LF
constexpr int kMaxUserName = 20;

// The keys of a settings message, in the order they are sent.
inline constexpr const char* kSettingsKeys[] = {
    "USER=", "BAUD=", "PARITY=", "DATAB=", "STOPB=", "TOUT=", "RET="};

// "KEY=value " (key with its "=").
QByteArray SettingsItem(const char* key, const QString& value);
// "BODY=" frame "END ", or the bare frame for a gateway spoken to without wrapping (SimplCom).
QByteArray DeviceItem(const QByteArray& frame, bool simplCom);
// The log-on name of the current user, at most 20 characters.
QString GatewayUserName();

// True when the reply carries at least one settings key; such a line holds no device answers.
bool IsSettingsReply(const QByteArray& reply);

// Position (1-based) just after the first occurrence of key in the first 255 characters of
// text; 0 when absent.
int FindAfter(const QByteArray& key, const QByteArray& text);
// The characters from position (1-based) up to the next blank or the end, within the first 255.
QByteArray TokenAt(const QByteArray& text, int position);

// Reads the next reply item from position (1-based; updated): a device item gives its echo and
// its answer or error word, a line without "BODY=" gives an empty echo and the error text. False
// when there is no further item to read (the line is empty, or an item lacks "END" or a key).
bool ParseGatewayReply(const QByteArray& reply, QByteArray& echo, QByteArray& value, int& position);

} // namespace monitor
