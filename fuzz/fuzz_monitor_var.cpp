// Arbitrary bytes as a monitor protocol description: loading must never crash, and every
// variable it yields must convert, poll and build its frames within bounds.
#include "core/DeviceFrames.h"
#include "core/UCommands.h"

#include <cstdint>
#include <cstdlib>

using namespace monitor;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static TProtocol protocol; // 1024 slots: built once, every load clears it
    protocol.LoadFromText(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    if (protocol.Count > kMaxVariables)
        abort();
    const TLinkSettings link{1, 64, (size & 1) != 0, 2, 64};
    for (int i = 1; i <= protocol.Count; ++i) {
        const TCommands& v = protocol.Commands[i];
        const QString text = protocol.ValueToText(i, v.DefaultValue);
        protocol.TextToValue(i, text, v.DefaultValue);
        WriteRefusal(protocol, i, text);
        protocol.TextToValue(i, v.Items[0], v.MaxValue);
        protocol.IsDue(i);
        BuildReadRequest(protocol, i, link);
        BuildWriteRequest(protocol, i, text, link);
        int index = i;
        protocol.FindByCode(v.Code1, v.Code3, index);
        protocol.TableSize(v.Code1);
    }
    protocol.TakeNotices();
    return 0;
}
