// Arbitrary bytes as a parameter description: loading, looking up and converting every item
// must never crash or touch memory outside the image.
#include "model/MemoryImage.h"
#include "model/UProtocol.h"

#include <cstdint>

using namespace conf;
using namespace common;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MemoryImage image;
    TProtocol protocol(image);
    protocol.LoadFromData(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    for (int i = 0; i < TProtocol::kItems; ++i) {
        const auto index = static_cast<TNoCommands>(i);
        const int32_t value = protocol.ImageValue(index);
        const QString text = protocol.ValueToText(index, value, QStringLiteral("x"));
        protocol.TextToValue(index, text);
        protocol.BufferText(index);
        protocol.SectionItem(protocol.ItemPage(index), i % 7);
    }
    for (uint16_t page = 0; page < 8; ++page)
        protocol.InitPage(page);
    return 0;
}
