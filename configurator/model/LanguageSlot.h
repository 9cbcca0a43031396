#pragma once
// A language slot of the memory image as the main window's slot rows show it: where the slot lies,
// whether its pages are whole (every check byte right, every stamp equal to the slot's first four
// bytes), and its header in the model's layout (the KD-770 has its own). GUI-free.
#include "link/LinkSettings.h"

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace conf {

class MemoryImage;

// The four fields of a slot row; an identifier "error" and three empty fields for a slot whose
// pages fail the check.
struct LanguageSlotFields
{
    QString id;
    QString version;
    QString revision;
    QString date;

    bool operator==(const LanguageSlotFields&) const = default;
};

class LanguageSlot
{
public:
    static constexpr int kSlots = 5;
    // Header bytes the decoders look at (the KD-770 name ends at byte 47).
    static constexpr int kHeaderBytes = 48;

    // First page of slot n (1 ... 5, MinLang1 ... MinLang5); 0 for any other n.
    static uint16_t FirstPage(const TBlockSetup& block, int n);
    // Pages of a slot: LenLang / SizeLangBlok rounded up (28 by default, 29 for 7200 bytes).
    static uint16_t PageCount(const TBlockSetup& block);
    // The slot's switch (EnableLang1 ... EnableLang5).
    static bool Enabled(const TConfig& config, int n);

    // True when every page of slot n has a matching check byte and carries the slot's first four
    // bytes as its stamp. Every page of the slot is checked, the last one of a slot whose length is
    // not a whole number of pages included.
    static bool PagesValid(const MemoryImage& image, const TBlockSetup& block, int n);

    // The fields of a header (the slot's first bytes) in the layout of the model.
    static LanguageSlotFields DecodeHeader(const QByteArray& header, unsigned unit);

    // What the slot row of slot n shows: the header when the pages pass the check, else "error".
    static LanguageSlotFields Fields(const MemoryImage& image, const TBlockSetup& block, unsigned unit,
                                     int n);
};

} // namespace conf
