// Arbitrary bytes as a gateway reply line: reading its items must end, each item moving the
// position forward, and the settings lookups must stay inside the line.
#include "core/GatewayMessages.h"

#include <cstdint>
#include <cstdlib>

using namespace monitor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray reply(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    if (IsSettingsReply(reply)) {
        for (const char* key : kSettingsKeys)
            TokenAt(reply, FindAfter(key, reply));
    }
    int position = 1;
    while (position <= reply.size()) {
        QByteArray echo, value;
        const int before = position;
        if (!ParseGatewayReply(reply, echo, value, position))
            break;
        if (position <= before || echo.size() > reply.size() || value.size() > reply.size())
            abort();
    }
    return 0;
}
