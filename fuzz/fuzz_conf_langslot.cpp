// Arbitrary language slot bytes: the header, glyph, string block and bitmap chain walkers stay
// inside the bytes, every string found ends in a zero, every bitmap's pixels lie inside the bytes,
// and an edit of every string followed by leaving the slot leaves its pages sealed. The first byte
// picks the model.
#include "model/LanguageTable.h"
#include "model/MemoryImage.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace conf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const unsigned units[] = {520, 310, 160, 48, 245, 770};
    const unsigned unit = units[data[0] % 6];
    const bool lowChain = data[0] & 0x80; // a chain near the start, so that short inputs reach it
    const QByteArrayView slot(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    (void)LanguageTable::Version(slot);
    (void)LanguageTable::Revision(slot);
    if (LanguageTable::NameBytes(slot).size() > 7 || LanguageTable::DateBytes(slot).size() > 12)
        std::abort();
    // Every glyph is read; the text of a few is made (the text is the same whatever the bytes).
    for (int g = 0; g < LanguageTable::GlyphPositions(unit); ++g) {
        const LangGlyph glyph = LanguageTable::Glyph(slot, g);
        if (g < 4 && glyph.rowsText().size() != 39)
            std::abort();
    }

    const QList<LangString> strings = LanguageTable::WalkStrings(slot, LanguageTable::StringStart(unit));
    for (const LangString& s : strings)
        if (s.offset + s.length >= uint64_t(slot.size()) || slot[qsizetype(s.offset + s.length)] != 0)
            std::abort();
    const uint32_t chainStart = lowChain ? 16 : 6400;
    for (const LangBitmap& b : LanguageTable::WalkBitmaps(slot, chainStart)) {
        if (b.offset + 2 + uint64_t(b.bytesPerRow()) * uint64_t(b.height) > uint64_t(slot.size()))
            std::abort();
        // The corners of every row: the last byte of a row is the one that could lie outside.
        for (int y = 0; y < b.height; ++y) {
            (void)LanguageTable::BitmapPixel(slot, b, 0, y);
            (void)LanguageTable::BitmapPixel(slot, b, b.width - 1, y);
        }
    }

    // The same bytes as slot 1 of an image: edit and leave it.
    static MemoryImage image;
    TBlockSetup block;
    // A slot as long as the input's whole pages (at most the usual 7168 bytes): short inputs stay fast.
    block.LenLang = uint16_t(std::min<size_t>(7168, std::max<size_t>(256, (size + 254) / 256 * 256)));
    for (uint32_t i = 0; i < block.LenLang; ++i)
        image.SetImageByte(uint16_t(block.MinLang1 + i / 256), uint16_t(i % 256),
                           i < uint32_t(slot.size()) ? uint8_t(slot[qsizetype(i)]) : MemoryImage::kErased);
    LanguageEditor editor(image, block, unit);
    for (const LangString& s : editor.strings(1))
        editor.setString(1, s, QByteArray("typed text"));
    editor.togglePixel(1, 3, 1, 1);
    const bool left = editor.leaveSlot(1, QDate(2026, 2, 3), QLocale::c());
    if (left && !image.CheckPages(block.MinLang1, 0, block.LenLang, block.SizeLangBlok))
        std::abort();
    return 0;
}
