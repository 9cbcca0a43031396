// Arbitrary language slot bytes and layouts: the slot row's check and header must never crash or
// read outside the slot, sealed pages always pass the check, and the fields keep their lengths
// (6 or 28 characters at most, numbers of 16 bits, no control characters).
#include "model/LanguageSlot.h"
#include "model/MemoryImage.h"

#include <cstdint>
#include <cstdlib>

using namespace conf;

namespace {

bool printable(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0))
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    static MemoryImage image;
    image.ClearImage();
    TBlockSetup block;
    const unsigned units[] = {48, 135, 160, 245, 310, 520, 770};
    const unsigned unit = units[data[0] % 7];
    const bool seal = data[1] & 1;
    block.SizeLangBlok = uint16_t(64 + data[2] % 193); // pages hold the 4-byte stamp and more
    block.LenLang = uint16_t(1 + data[3] * 40);
    const int n = 1 + (data[1] >> 1) % 5;
    data += 4;
    size -= 4;
    image.LinearBuffer.assign(data, data + size);
    const uint16_t first = LanguageSlot::FirstPage(block, n);
    if (seal)
        image.LinearToPages(first, 0, uint32_t(size), block.LenLang, block.SizeLangBlok);
    else
        for (size_t i = 0; i < size && i < 28 * 1024; ++i)
            image.SetImageByte(uint16_t(first + i / 1024), uint16_t(i % 1024), data[i]);

    if (seal && !LanguageSlot::PagesValid(image, block, n))
        std::abort();
    const LanguageSlotFields f = LanguageSlot::Fields(image, block, unit, n);
    if (f.id == QLatin1String("error") && f.version.isEmpty())
        return 0;
    const int maxId = unit == 770 ? 28 : 6;
    bool ok = true;
    if (unit != 770 && (f.version.toUInt(&ok) > 65535 || !ok || f.revision.toUInt(&ok) > 65535 || !ok))
        std::abort();
    if (f.id.size() > maxId || f.date.size() > 12 || !printable(f.id) || !printable(f.date) ||
        !printable(f.version))
        std::abort();
    return 0;
}
