#include "model/LanguageSlot.h"

#include "common/Cp1250.h"
#include "model/MemoryImage.h"

namespace conf {

namespace {

constexpr unsigned kKd770 = 770;

// Bytes from..from+length-1 up to the first zero byte, as code page 1250 text. Control
// characters would make an invisible or broken field; they show as '?'.
QString textField(const QByteArray& header, int from, int length)
{
    QByteArray bytes = header.mid(from, length);
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    QString text = common::Cp1250::toUnicode(bytes);
    for (QChar& c : text) {
        if (c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() < 0xA0))
            c = QLatin1Char('?');
    }
    return text;
}

unsigned wordAt(const QByteArray& header, int offset)
{
    return (unsigned(uint8_t(header.at(offset))) << 8) | uint8_t(header.at(offset + 1));
}

} // namespace

uint16_t LanguageSlot::FirstPage(const TBlockSetup& block, int n)
{
    const uint16_t first[kSlots] = {block.MinLang1, block.MinLang2, block.MinLang3, block.MinLang4,
                                    block.MinLang5};
    return n >= 1 && n <= kSlots ? first[n - 1] : 0;
}

uint16_t LanguageSlot::PageCount(const TBlockSetup& block)
{
    const uint32_t size = block.SizeLangBlok ? block.SizeLangBlok : 256;
    return static_cast<uint16_t>((uint32_t(block.LenLang) + size - 1) / size);
}

bool LanguageSlot::Enabled(const TConfig& config, int n)
{
    const bool enabled[kSlots] = {config.EnableLang1, config.EnableLang2, config.EnableLang3,
                                  config.EnableLang4, config.EnableLang5};
    return n >= 1 && n <= kSlots && enabled[n - 1];
}

bool LanguageSlot::PagesValid(const MemoryImage& image, const TBlockSetup& block, int n)
{
    if (n < 1 || n > kSlots || block.SizeLangBlok == 0 || block.SizeLangBlok > 256)
        return false;
    // CheckPages counts SizeLangBlok + 8 bytes per page; handing it the slot's pages in those
    // units makes it look at every page of the slot, not only the first LenLang / 264 of them.
    const uint32_t perPage = uint32_t(block.SizeLangBlok) + 8;
    return image.CheckPages(FirstPage(block, n), 0, uint32_t(PageCount(block)) * perPage, block.SizeLangBlok);
}

LanguageSlotFields LanguageSlot::DecodeHeader(const QByteArray& bytes, unsigned unit)
{
    QByteArray header = bytes.left(kHeaderBytes);
    if (header.size() < kHeaderBytes)
        header.append(QByteArray(kHeaderBytes - header.size(), '\0'));
    LanguageSlotFields f;
    if (unit == kKd770) {
        f.version = textField(header, 0, 4);
        f.date = textField(header, 5, 11);
        f.id = textField(header, 20, 28);
        return f;
    }
    f.version = QString::number(wordAt(header, 0));
    f.revision = QString::number(wordAt(header, 2));
    f.id = textField(header, 4, 6);
    f.date = textField(header, 11, 12);
    return f;
}

LanguageSlotFields LanguageSlot::Fields(const MemoryImage& image, const TBlockSetup& block, unsigned unit,
                                        int n)
{
    if (!PagesValid(image, block, n))
        return LanguageSlotFields{QStringLiteral("error"), {}, {}, {}};
    const uint16_t first = FirstPage(block, n);
    // The header lies in the first page when pages hold at least 48 data bytes; smaller pages
    // are followed into the next ones.
    QByteArray header;
    for (int i = 0; i < kHeaderBytes; ++i) {
        const uint32_t page = first + uint32_t(i) / block.SizeLangBlok;
        header.append(char(image.ImageByte(uint16_t(page), uint16_t(i % block.SizeLangBlok))));
    }
    return DecodeHeader(header, unit);
}

} // namespace conf
