// Arbitrary bytes as a gateway reply line: reading keys, the "BODY=" / "ANSWER=" items and the
// settings of greeting and time-out replies never crashes, item searches always move forward,
// and adopted time-outs stay usable.
#include "link/GatewayText.h"

#include <cstdint>
#include <cstdlib>

using namespace conf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray line(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    for (const char* key : {"BAUD=", "TOUT=", "TOUTT=", "RET=", "ERROR=", "ANSWER="}) {
        const QByteArray v = GetKeyValue(line, key);
        if (v.size() > line.size() || v.contains(' '))
            abort();
    }

    // Walk every item the way several answers in one line would be read.
    qsizetype position = 0;
    QByteArray value;
    for (int guard = 0; guard <= line.size(); ++guard) {
        const qsizetype before = position;
        if (!ExtractBetween(line, guard % 2 ? "ANSWER=" : "BODY=", value, position))
            break;
        if (position <= before || position > line.size() + 1 || value.size() > line.size())
            abort();
    }

    // A CR alone before "END" counts as a character between the key and "END" but is not part of
    // the value, so a split may succeed with both parts empty; it never yields more than the line.
    QByteArray echo, answer;
    if (SplitAnswerReply(line, echo, answer) && echo.size() + answer.size() > line.size())
        abort();

    for (bool relay : {false, true}) {
        TCommSetup setup;
        setup.EnableKD = relay;
        AdoptGreetingReply(line, setup);
        if (setup.TimeOut == 0)
            abort();
        AdoptTimeOutReply(line, 103, setup);
        if (setup.TimeOut == 0)
            abort();
    }
    return 0;
}
