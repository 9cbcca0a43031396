#include "cli/KdToolSchedules.h"

#include "engine/PageTransfers.h"
#include "engine/ScheduleTransfers.h"
#include "model/MemoryImage.h"
#include "model/ScheduleTable.h"

#include <QFile>
#include <QFileInfo>

namespace conf {

namespace {

uint16_t areaCount(const TBlockSetup& b)
{
    return static_cast<uint16_t>(b.MaxRCn - b.MinRCl + 1);
}

bool isSchedulePage(const TBlockSetup& b, long page)
{
    return (page >= b.MinRCl && page <= b.MaxRCl) || (page >= b.MinRCn && page <= b.MaxRCn);
}

// The grid's rows as text: the title column left-aligned, the others right-aligned, each column as
// wide as its widest text.
QStringList gridRows(const ScheduleTable::Cells& cells)
{
    std::array<qsizetype, ScheduleTable::kColumns> widths{};
    for (int c = 0; c < ScheduleTable::kColumns; ++c)
        for (int r = 0; r < ScheduleTable::kRows; ++r)
            widths[size_t(c)] = std::max(widths[size_t(c)], cells[size_t(c)][size_t(r)].size());
    QStringList rows;
    for (int r = 0; r < ScheduleTable::kRows; ++r) {
        QString line;
        for (int c = 0; c < ScheduleTable::kColumns; ++c) {
            const QString& text = cells[size_t(c)][size_t(r)];
            const int width = int(widths[size_t(c)]);
            line += c == 0 ? text.leftJustified(width) : QStringLiteral("  ") + text.rightJustified(width);
        }
        rows << line;
    }
    return rows;
}

} // namespace

int RunSchedules(const KdToolCommand& c)
{
    const KdToolOptions& o = c.options;
    const QString verb = o.arguments.value(0);
    if (verb != QLatin1String("read") && verb != QLatin1String("compare") && verb != QLatin1String("write"))
        return c.usageError(QStringLiteral("schedules wants read, compare or write"));
    if (o.arguments.size() != 2)
        return c.usageError(QStringLiteral("schedules ") + verb +
                            QStringLiteral(" wants one schedules file"));
    const QString file = o.arguments[1];
    const TBlockSetup& b = c.state.BlockSetup;
    const bool ranged = o.scheduleFirst >= 0 || o.scheduleLast >= 0;
    const long first = o.scheduleFirst >= 0 ? o.scheduleFirst : b.MinRCl;
    const long last = o.scheduleLast >= 0 ? o.scheduleLast : b.MaxRCn;
    if (ranged && (first > last || !isSchedulePage(b, first) || !isSchedulePage(b, last)))
        return c.usageError(QStringLiteral("--first and --last want schedule pages %1 ... %2 or %3 ... %4, "
                                           "first not after last")
                                .arg(b.MinRCl)
                                .arg(b.MaxRCl)
                                .arg(b.MinRCn)
                                .arg(b.MaxRCn));

    PageTransfers files(c.state, c.op);
    ScheduleTransfers schedules(c.state, c.op);
    const uint16_t count = areaCount(b);
    if (verb == QLatin1String("read")) {
        // Schedules outside the range keep what the file held.
        if (ranged && QFileInfo::exists(file) && files.OpenBlocks(file, b.MinRCl, count) <= 0)
            return 1;
        if (ranged) {
            c.op.AddLogLine(QStringLiteral("Read režimi ") + QString::number(first) +
                            QStringLiteral(" ... ") + QString::number(last));
            schedules.ReadRange(static_cast<uint16_t>(first), static_cast<uint16_t>(last));
        } else {
            schedules.ReadAll();
        }
        if (c.state.OperationFailed)
            return 1;
        return files.SaveBlocks(file, b.MinRCl, count) > 0 ? 0 : 1;
    }
    if (files.OpenBlocks(file, b.MinRCl, count) <= 0)
        return 1;
    if (verb == QLatin1String("compare")) {
        schedules.CompareRange(static_cast<uint16_t>(first), static_cast<uint16_t>(last));
    } else if (ranged) {
        schedules.WriteRange(static_cast<uint16_t>(first), static_cast<uint16_t>(last));
    } else {
        schedules.WriteAll();
    }
    return c.state.OperationFailed ? 1 : 0;
}

int RunScheduleShow(const KdToolCommand& c)
{
    const KdToolOptions& o = c.options;
    if (o.arguments.value(0) != QLatin1String("show"))
        return c.usageError(QStringLiteral("schedule wants show"));
    if (o.arguments.size() != 2)
        return c.usageError(QStringLiteral("schedule show wants one image file"));
    const TBlockSetup& b = c.state.BlockSetup;
    if (o.page < 0 || !isSchedulePage(b, o.page))
        return c.usageError(QStringLiteral("--page wants a schedule page %1 ... %2 or %3 ... %4")
                                .arg(b.MinRCl)
                                .arg(b.MaxRCl)
                                .arg(b.MinRCn)
                                .arg(b.MaxRCn));
    const uint16_t verConf = o.verConf >= 0 ? static_cast<uint16_t>(o.verConf) : c.state.Config.VerConf;
    // A schedules file starts at the first classic schedule; --start names another first page (0 for
    // a whole-memory image).
    const long fileFirst = o.startGiven ? o.first : b.MinRCl;
    const QString fileName = o.arguments[1];
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        c.err << "kdtool: cannot open " << fileName << ": " << file.errorString() << '\n';
        return 1;
    }
    if (file.size() % MemoryImage::kSlotSize != 0) {
        c.err << "kdtool: " << fileName << " is not an image: its " << file.size()
              << " bytes are not whole pages of " << MemoryImage::kSlotSize << " bytes\n";
        return 1;
    }
    const qint64 slot = qint64(o.page) - fileFirst;
    if (slot < 0 || (slot + 1) * MemoryImage::kSlotSize > file.size()) {
        c.err << "kdtool: " << fileName << " does not hold page " << o.page << " (it holds pages "
              << fileFirst << " ... " << fileFirst + file.size() / MemoryImage::kSlotSize - 1 << ")\n";
        return 1;
    }
    file.seek(slot * MemoryImage::kSlotSize);
    const QByteArray bytes = file.read(MemoryImage::kSlotSize);
    if (bytes.size() != MemoryImage::kSlotSize) {
        c.err << "kdtool: cannot read " << fileName << ": " << file.errorString() << '\n';
        return 1;
    }
    MemoryImage image;
    const auto page = static_cast<uint16_t>(o.page);
    image.SetSlotBytes(page, bytes);
    ScheduleTable::Cells cells;
    ScheduleTable::PrepareTitles(cells, verConf);
    ScheduleTable::Show(image, page, verConf, cells);
    for (const QString& row : gridRows(cells))
        c.out << row << '\n';
    c.out.flush();
    return 0;
}

} // namespace conf
