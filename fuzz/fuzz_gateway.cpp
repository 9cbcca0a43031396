// Arbitrary client bytes through the gateway's line handling: split into lines at CR LF as the
// sessions do, parsed, settings applied, a reply formed for the frames. Nothing may crash.
#include "gateway/AnswerFramer.h"
#include "gateway/ClientSettings.h"
#include "gateway/GatewayLine.h"
#include <cstddef>
#include <cstdint>

using namespace gateway;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    ClientSettings settings;
    // The first two bytes choose the gateway's own attempt count and its maximum, so that every
    // way the two meet is taken (an own count above the maximum included).
    SettingLimits limits;
    if (size >= 2) {
        limits.minRetries = data[0] % 16;
        limits.maxRetries = 1 + data[1] % 12;
    }
    qsizetype pos = 0;
    while (pos <= input.size()) {
        qsizetype end = input.indexOf("\r\n", pos);
        if (end < 0)
            end = input.size();
        const QByteArray line = input.mid(pos, end - pos);
        pos = end + 2;
        const ParsedLine parsed = GatewayLine::parse(line);
        for (const SettingItem& item : parsed.settings) {
            // Whatever is asked, the attempts in force stay within 1 ... the maximum.
            if (settings.apply(item, limits) && item.key == "RET" &&
                (settings.retries < 1 || settings.retries > limits.maxRetries))
                __builtin_trap();
        }
        (void)settings.reply();
        (void)settings.line.transmitMs(line.size());
        QList<ReplyItem> items;
        for (const QByteArray& frame : parsed.frames) {
            // The frame itself stands in for an answer from the bus.
            AnswerFramer framer(64);
            framer.reset(AnswerFramer::protocolOf(frame));
            framer.feed(frame);
            items.append(
                {frame, framer.complete(), framer.complete() ? framer.answer() : QByteArray("TimeOut")});
        }
        (void)GatewayLine::formatReply(items);
        (void)GatewayLine::printable(line);
    }
    return 0;
}
