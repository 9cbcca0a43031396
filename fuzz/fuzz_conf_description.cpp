// Arbitrary bytes as a parameter description: loading, looking up and converting every item
// must never crash or touch memory outside the image.
#include "model/MemoryImage.h"
#include "model/UProtocol.h"

#include <cstdint>

using namespace conf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static MemoryImage image;
    // Loading clears every item first, so one description object serves all inputs.
    static TProtocol protocol(image);
    protocol.LoadFromData(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    // Only the items the input described: the rest are the same empty item every time, and
    // converting all 501 for every input leaves no time for inputs.
    for (int i = 0; i < TProtocol::kItems; ++i) {
        const auto index = static_cast<TNoCommands>(i);
        if (protocol.item(index).Kind == 0)
            continue;
        const int32_t value = protocol.ImageValue(index);
        const QString text = protocol.ValueToText(index, value, QStringLiteral("x"));
        protocol.TextToValue(index, text);
        protocol.BufferText(index);
        protocol.SectionItem(protocol.ItemPage(index), i % 7);
    }
    for (uint16_t page = 0; page < 8; ++page)
        protocol.InitPage(page);
    // What is shown reads back as the same value (whole numbers and decimals alike).
    for (int i = 0; i < TProtocol::kItems; ++i) {
        const auto index = static_cast<TNoCommands>(i);
        const TCommands& c = protocol.item(index);
        if (c.Kind != 2 || c.Type != TProtocol::TypeF || c.Error || c.Decimals > 4)
            continue;
        const int32_t value = protocol.ImageValue(index);
        const QString text = protocol.ValueToText(index, value);
        if (text == QLatin1String("error"))
            continue;
        bool ok = false;
        const int32_t back = protocol.TextToValue(index, text, &ok);
        if (!ok || static_cast<uint16_t>(back) != static_cast<uint16_t>(value))
            abort();
    }
    return 0;
}
