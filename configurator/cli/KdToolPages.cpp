#include "cli/KdToolPages.h"

#include "cli/KdToolFiles.h"
#include "engine/PageTransfers.h"
#include "model/MemoryImage.h"

#include <QFileInfo>
#include <optional>

namespace conf {

namespace {

constexpr int kSkippedPages = 3;

struct Slot
{
    uint16_t first = 0;
    uint32_t stamp = 0;
    uint32_t length = 0;
    uint16_t size = 256;
};

std::optional<Slot> slotOf(const QString& name, const TBlockSetup& b)
{
    if (name.compare(QLatin1String("A"), Qt::CaseInsensitive) == 0)
        return Slot{b.MinCode1, b.OffsetCodeInfo, b.LenCode, b.SizeCodeBlok};
    if (name.compare(QLatin1String("B"), Qt::CaseInsensitive) == 0)
        return Slot{b.MinCode2, b.OffsetCodeInfo, b.LenCode, b.SizeCodeBlok};
    const uint16_t lang[] = {b.MinLang1, b.MinLang2, b.MinLang3, b.MinLang4, b.MinLang5};
    bool ok = false;
    const int n = name.toInt(&ok);
    if (ok && n >= 1 && n <= 5)
        return Slot{lang[n - 1], 0, b.LenLang, b.SizeLangBlok};
    return std::nullopt;
}

// The image file of read, compare and write; empty (after the usage error) when not one.
QString imageFile(const KdToolCommand& c)
{
    if (c.options.arguments.size() != 1) {
        c.usageError(c.options.command + QStringLiteral(" wants one image file"));
        return QString();
    }
    return c.options.arguments[0];
}

// Loads an image file by its shape: a whole image into slots 0 ... 4095 (the run takes its pages
// from their own slots), a range file into the run's slots. Nothing, told on stderr, when the
// file is missing or fits neither shape; else the shape.
std::optional<FileShape> loadByShape(const KdToolCommand& c, PageTransfers& transfers, const QString& file)
{
    const KdToolOptions& o = c.options;
    const QFileInfo info(file);
    if (!info.isFile()) {
        c.op.TellCause(QStringLiteral("no image file ") + file);
        return std::nullopt;
    }
    const std::optional<FileShape> shape = ShapeOf(info.size(), o.first, o.count);
    if (!shape) {
        c.op.TellCause(ShapeMismatchText(file, info.size(), o.first, o.count));
        return std::nullopt;
    }
    const bool loaded = *shape == FileShape::Whole ? transfers.OpenBlocks(file, 0, kWholePages) > 0
                                                   : transfers.OpenBlocks(file, o.first, o.count) > 0;
    return loaded ? shape : std::nullopt;
}

// The exit status of a page run: 1 when it failed, 3 when it went through but skipped pages
// (listed on stdout), else 0.
int runStatus(const KdToolCommand& c, const PageTransfers& transfers)
{
    if (!transfers.skippedPages().isEmpty()) {
        c.op.AddLogLine(QStringLiteral("Skipped pages: ") + PageListText(transfers.skippedPages()));
        c.op.flush();
    }
    if (c.state.OperationFailed)
        return 1;
    return transfers.skippedPages().isEmpty() ? 0 : kSkippedPages;
}

} // namespace

int RunReadPages(const KdToolCommand& c)
{
    const QString file = imageFile(c);
    if (file.isEmpty())
        return 2;
    const KdToolOptions& o = c.options;
    // Whether the image can be saved is found out before the first request, not after the run.
    const QFileInfo info(file);
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir() || !folder.isWritable() || (info.exists() && !info.isFile())) {
        c.op.TellCause(!folder.isDir() ? QStringLiteral("the folder %1 does not exist").arg(folder.filePath())
                       : !folder.isWritable()
                           ? QStringLiteral("cannot write in the folder %1").arg(folder.filePath())
                           : QStringLiteral("%1 is not a file").arg(file));
        return 1;
    }
    // A run of the whole memory, or a run into an existing whole image (its other pages kept),
    // saves a whole image; any other run saves a range file.
    const bool wholeRun = o.first == 0 && o.count == kWholePages;
    const bool intoWhole =
        !wholeRun && info.isFile() && ShapeOf(info.size(), o.first, o.count) == FileShape::Whole;
    const uint16_t saveFirst = wholeRun || intoWhole ? 0 : o.first;
    const uint16_t saveCount = wholeRun || intoWhole ? uint16_t(kWholePages) : o.count;

    PageTransfers transfers(c.state, c.op);
    if (intoWhole && transfers.OpenBlocks(file, 0, kWholePages) <= 0)
        return 1;
    c.op.AddLogLine(QStringLiteral("Read EEPROM : svi blokovi"));
    transfers.ReadPages(o.first, o.target, o.count, c.state.BlockSetup.SizeCodeBlok);

    QList<uint16_t> missing = transfers.skippedPages();
    for (uint32_t page = o.first + transfers.pagesDone(); page < uint32_t(o.first) + o.count; ++page)
        missing.append(static_cast<uint16_t>(page));
    if (missing.isEmpty()) {
        if (transfers.SaveBlocks(file, saveFirst, saveCount) <= 0)
            return 1;
        return c.state.OperationFailed ? 1 : 0;
    }
    // An image that lacks pages never replaces the file: it goes beside it, its missing pages erased.
    const qsizetype got = qsizetype(transfers.pagesDone()) - transfers.skippedPages().size();
    if (transfers.pagesDone() == 0)
        return 1; // not one page: the cause is told
    if (!transfers.skippedPages().isEmpty())
        c.op.AddLogLine(QStringLiteral("Skipped pages: ") + PageListText(transfers.skippedPages()));
    if (transfers.pagesDone() < o.count)
        c.op.AddLogLine(QStringLiteral("Not read: %1 ... %2")
                            .arg(o.first + transfers.pagesDone())
                            .arg(uint32_t(o.first) + o.count - 1));
    if (got <= 0)
        return 1; // nothing to save; the cause is told
    for (const uint16_t page : missing)
        c.state.PageImage.SetSlotBytes(page, QByteArray(MemoryImage::kSlotSize, char(MemoryImage::kErased)));
    const QString partial = file + QStringLiteral(".partial");
    if (transfers.SaveBlocks(partial, saveFirst, saveCount, false) <= 0)
        return 1;
    c.op.TellCause(QStringLiteral("%1 of the %2 pages are missing from the image (erased in it); it was "
                                  "saved as %3 and %4 was left as it was")
                       .arg(missing.size())
                       .arg(o.count)
                       .arg(partial, file));
    return c.state.OperationFailed ? 1 : kSkippedPages;
}

int RunComparePages(const KdToolCommand& c)
{
    const QString file = imageFile(c);
    if (file.isEmpty())
        return 2;
    const KdToolOptions& o = c.options;
    PageTransfers transfers(c.state, c.op);
    if (!loadByShape(c, transfers, file))
        return 1;
    transfers.compareGoesOn = o.compareAll;
    transfers.ComparePages(o.first, o.target, o.count, c.state.BlockSetup.SizeCodeBlok);
    if (o.compareAll && !transfers.differingPages().isEmpty())
        c.op.AddLogLine(QStringLiteral("Differing pages: ") + PageListText(transfers.differingPages()));
    return runStatus(c, transfers);
}

int RunWritePages(const KdToolCommand& c)
{
    const QString file = imageFile(c);
    if (file.isEmpty())
        return 2;
    const KdToolOptions& o = c.options;
    // A read that lacked pages saved its image under this name, the missing pages erased: sent to
    // a controller, they would overwrite what it holds there.
    if (file.endsWith(QLatin1String(".partial"))) {
        c.op.TellCause(file + QStringLiteral(" is the image of a read that lacked pages; it is not written"));
        return 1;
    }
    PageTransfers transfers(c.state, c.op);
    if (!loadByShape(c, transfers, file))
        return 1;
    c.op.AddLogLine(QStringLiteral("Write EEPROM : svi blokovi"));
    transfers.WritePages(o.first, o.target, o.count, c.state.BlockSetup.SizeCodeBlok);
    return runStatus(c, transfers);
}

int RunOpenSlot(const KdToolCommand& c)
{
    const KdToolOptions& o = c.options;
    const std::optional<Slot> s = slotOf(o.slot, c.state.BlockSetup);
    if (!s)
        return c.usageError(QStringLiteral("--slot wants A, B or 1 ... 5"));
    if (o.arguments.size() != 2)
        return c.usageError(o.command + QStringLiteral(" wants two files"));
    PageTransfers transfers(c.state, c.op);
    const QString image = o.arguments[1];
    std::optional<FileShape> shape = FileShape::Range; // a new image file: the run's slots
    if (QFileInfo::exists(image) && !(shape = loadByShape(c, transfers, image)))
        return 1;
    if (!transfers.OpenSlotFile(o.arguments[0], s->first, s->stamp, s->length, s->size))
        return 1;
    return (*shape == FileShape::Whole ? transfers.SaveBlocks(image, 0, kWholePages)
                                       : transfers.SaveBlocks(image, o.first, o.count)) > 0
               ? 0
               : 1;
}

int RunSaveSlot(const KdToolCommand& c)
{
    const KdToolOptions& o = c.options;
    const std::optional<Slot> s = slotOf(o.slot, c.state.BlockSetup);
    if (!s)
        return c.usageError(QStringLiteral("--slot wants A, B or 1 ... 5"));
    if (o.arguments.size() != 2)
        return c.usageError(o.command + QStringLiteral(" wants two files"));
    PageTransfers transfers(c.state, c.op);
    if (!loadByShape(c, transfers, o.arguments[0]))
        return 1;
    return transfers.SaveSlotFile(o.arguments[1], s->first, s->length, s->size) ? 0 : 1;
}

} // namespace conf
