// Arbitrary history areas in the three record formats: the newest-first walk visits each valid
// slot at most once and only valid ones, a record gives its format's cell count and every listed
// row the grid's width, the listing and the saved file never crash, and the chart's run has one
// value per time in every curve. A flag seals every slot so that the walk sees long rings.
#include "model/HistoryListing.h"
#include "model/HistoryRecord.h"
#include "model/HistoryRun.h"
#include "model/MemoryImage.h"

#include <QLocale>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace conf;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    static MemoryImage image;
    constexpr uint16_t minHist = 841;
    const uint8_t selector = data[0];
    const int format = selector % 3;
    const bool seal = data[0] & 0x10;
    const int pages = 1 + data[1] % 8;
    static int german = -1; // setting the default locale is costly: only when it changes
    if (german != ((selector & 0x20) != 0)) {
        german = (selector & 0x20) != 0;
        QLocale::setDefault(german ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c());
    }
    data += 2;
    size -= 2;

    const int slotCount = pages * HistoryReader::kRecordsPerPage;
    std::vector<uint8_t> record(HistoryReader::kRecordSize);
    for (int index = 0; index < slotCount; ++index) {
        for (int i = 0; i < HistoryReader::kRecordSize; ++i) {
            const size_t at = size_t(index) * HistoryReader::kRecordSize + size_t(i);
            record[size_t(i)] = at < size ? data[at] : MemoryImage::kErased;
        }
        if (seal) {
            record[65] = 0;
            record[65] = HistoryChecksum(record.data(), HistoryReader::kRecordSize);
        }
        const auto page = static_cast<uint16_t>(minHist + index / 4);
        for (int i = 0; i < HistoryReader::kRecordSize; ++i)
            image.SetImageByte(page, static_cast<uint16_t>((index % 4) * 66 + i), record[size_t(i)]);
    }

    HistoryReader reader(image, minHist, static_cast<uint16_t>(minHist + pages));
    const std::vector<int> order = reader.NewestFirst(format);
    if (int(order.size()) > slotCount)
        std::abort();
    std::vector<bool> seen(size_t(slotCount), false);
    const qsizetype cells = format == 2 ? 11 : 37;
    for (const int index : order) {
        if (index < 0 || index >= slotCount || seen[size_t(index)] ||
            !reader.DecodeHistoryRecord(index, format))
            std::abort();
        seen[size_t(index)] = true;
    }
    // Rejected slotCount still give a full row of cells.
    reader.DecodeHistoryRecord(0, format);
    if (reader.HistoryRowCells().cells.size() != cells)
        std::abort();

    HistoryFilter filter;
    filter.batch = selector % 3;
    const HistoryList list = ListHistory(reader, format, format == 2 ? nullptr : &filter);
    if (list.rows.size() > qsizetype(order.size()))
        std::abort();
    for (const QStringList& row : list.rows) {
        if (row.size() != kHistoryColumns) // the grid's width, whatever the format
            std::abort();
    }
    HistoryFileText(HistoryTitles(format), list.rows);

    // The chart's run: every curve has one value per time, marks lie within the run.
    const QList<int> runs = HistoryRunNumbers(reader, format);
    const HistoryRun run = ExtractHistoryRun(reader, format, runs.isEmpty() ? 0 : runs.first());
    if (run.times.size() > order.size())
        std::abort();
    for (const HistoryRunCurve& curve : run.curves) {
        if (curve.values.size() != run.times.size())
            std::abort();
    }
    for (const HistoryRunMark& mark : run.marks) {
        if (mark.time < run.times.front() || mark.time > run.times.back())
            std::abort();
    }
    return 0;
}
