// Arbitrary schedule pages and cell texts: showing a page, storing a typed text and sealing must
// never crash or touch bytes outside the cell, and entering what the grid shows never changes the
// page (every shown number reads back as the bytes it came from).
#include "model/MemoryImage.h"
#include "model/ScheduleTable.h"

#include <QLocale>
#include <cstdint>
#include <cstdlib>

using namespace conf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 3)
        return 0;
    static MemoryImage image;
    constexpr uint16_t page = 20;
    const uint16_t verConf = data[0] & 1 ? 35 : 20;
    const int column = data[1] % ScheduleTable::kColumns;
    const int row = data[2] % ScheduleTable::kRows;
    QLocale::setDefault(data[0] & 2 ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c());
    data += 3;
    size -= 3;
    const size_t pageBytes = size < 256 ? size : 256;
    QByteArray slot(MemoryImage::kSlotSize, char(0xFF));
    for (size_t i = 0; i < pageBytes; ++i)
        slot[qsizetype(i)] = static_cast<char>(data[i]);
    image.SetSlotBytes(page, slot);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + pageBytes),
                                           static_cast<qsizetype>(size - pageBytes));

    ScheduleTable::Cells cells;
    ScheduleTable::PrepareTitles(cells, verConf);
    ScheduleTable::Show(image, page, verConf, cells);
    ScheduleTable::Steps(image, page, verConf);

    // Entering every shown text again leaves the page as it is.
    for (int c = 1; c <= ScheduleTable::kSteps; ++c) {
        for (int r = 1; r < ScheduleTable::kRows; ++r) {
            if (!ScheduleTable::IsStoringCell(c, r, verConf) || (c == 13 && r == 1 && verConf >= 23))
                continue;
            const QByteArray before = image.SlotBytes(page);
            const ScheduleTable::StoreResult result =
                ScheduleTable::StoreCell(image, page, verConf, c, r, cells[size_t(c)][size_t(r)]);
            if (result.outcome != ScheduleTable::Store::Stored || image.SlotBytes(page) != before)
                std::abort();
        }
    }

    // A typed text changes at most the cell's two bytes, and sealing makes the check byte hold.
    const QByteArray before = image.SlotBytes(page);
    const ScheduleTable::StoreResult result = ScheduleTable::StoreCell(image, page, verConf, column, row, text);
    const QByteArray after = image.SlotBytes(page);
    int changed = 0;
    for (int i = 0; i < MemoryImage::kSlotSize; ++i)
        changed += before[i] != after[i];
    if (changed > 2 || (result.outcome != ScheduleTable::Store::Stored && changed != 0))
        std::abort();
    ScheduleTable::Seal(image, page, 106);
    unsigned sum = 35;
    for (uint16_t i = 0; i <= 106; ++i)
        sum += image.ImageByte(page, i);
    if (sum % 256 != 0)
        std::abort();
    ScheduleTable::Show(image, page, verConf, cells);
    return 0;
}
