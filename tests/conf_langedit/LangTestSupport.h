#pragma once
// Language slots for the tests of the language window: a slot of each layout with a header, a
// read-only and a user glyph, display texts in several languages and, on the KD-520, two bitmaps.
#include "common/CodePage.h"
#include "link/LinkSettings.h"
#include "model/LanguageTable.h"
#include "model/MemoryImage.h"

#include <QByteArray>
#include <QString>

namespace conf::langtest {

inline QByteArray sampleSlot(unsigned unit, int slot, int length = 7168)
{
    QByteArray s(length, '\xFF');
    auto put = [&s](int at, const QByteArray& bytes) { s.replace(at, bytes.size(), bytes); };
    put(0, QByteArray::fromHex("0001") + char(0) + char(slot));
    put(4, QByteArray("LANG") + char('0' + slot) + ' ' + '\0');
    put(11, QByteArray("Jan 02 2026\0", 12));
    const int glyphs = LanguageTable::GlyphPositions(unit);
    for (int g = 0; g < glyphs; ++g)
        put(23 + 9 * g, QByteArray(9, '\0'));
    // Glyph 0: defined and read-only (the firmware's own); glyph 1: a user glyph.
    put(23, QByteArray::fromHex("81183C66667E666600"));
    put(32, QByteArray::fromHex("80182418243C424200"));
    const common::CodePage cp1251 = *common::CodePage::byNumber(1251);
    const common::CodePage cp1250 = *common::CodePage::byNumber(1250);
    QByteArray block;
    for (const QByteArray& text :
         {QByteArray("Meni"), QByteArray("Start"), QByteArray("Stop"), QByteArray("Temperatura"),
          cp1251.encodeOrQuestionMark(QStringLiteral("Сушка")),
          cp1250.encodeOrQuestionMark(QStringLiteral("Sušenje ćđž")), QByteArray("Vlaga %")})
        block += text + '\0';
    block += '\0';
    put(int(LanguageTable::StringStart(unit)), block);
    if (unit == 520) {
        // 12 x 10 (2 bytes a row) and 16 x 8, then erased flash ends the chain.
        QByteArray first = QByteArray::fromHex("0C0A");
        for (int row = 0; row < 10; ++row)
            first += row % 2 ? QByteArray::fromHex("AAA0") : QByteArray::fromHex("FFF0");
        QByteArray second = QByteArray::fromHex("1008");
        for (int row = 0; row < 8; ++row)
            second += QByteArray::fromHex("8001").replace(0, 1, QByteArray(1, char(0x80 >> row)));
        put(6400, first + second);
    }
    return s;
}

// Puts the slot's bytes over its pages, sealed, as a slot file load would.
inline void putSlot(MemoryImage& image, const TBlockSetup& block, int slot, const QByteArray& bytes)
{
    const uint16_t firsts[] = {block.MinLang1, block.MinLang2, block.MinLang3, block.MinLang4,
                               block.MinLang5};
    const uint16_t first = firsts[slot - 1];
    for (qsizetype i = 0; i < bytes.size(); ++i)
        image.SetImageByte(uint16_t(first + i / 256), uint16_t(i % 256), uint8_t(bytes[i]));
    image.SealPages(first, 0, uint32_t(bytes.size()), uint16_t(block.SizeLangBlok + 7));
    image.MarkReceived(first, uint32_t((bytes.size() + 255) / 256));
}

// The controller bytes (264 a page) of count pages.
inline QByteArray rawPages(const MemoryImage& image, uint16_t first, int count)
{
    QByteArray out;
    for (int p = 0; p < count; ++p)
        out += image.SlotBytes(uint16_t(first + p)).left(MemoryImage::kDevicePageSize);
    return out;
}

} // namespace conf::langtest
