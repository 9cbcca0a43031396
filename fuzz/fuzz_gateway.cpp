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
    const SettingLimits limits;
    qsizetype pos = 0;
    while (pos <= input.size()) {
        qsizetype end = input.indexOf("\r\n", pos);
        if (end < 0)
            end = input.size();
        const QByteArray line = input.mid(pos, end - pos);
        pos = end + 2;
        const ParsedLine parsed = GatewayLine::parse(line);
        for (const SettingItem& item : parsed.settings)
            settings.apply(item, limits);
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
