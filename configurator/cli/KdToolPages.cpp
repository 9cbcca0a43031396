#include "cli/KdToolPages.h"

#include "engine/PageTransfers.h"

#include <QFileInfo>
#include <optional>

namespace conf {

namespace {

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

} // namespace

int RunReadPages(const KdToolCommand& c)
{
    const QString file = imageFile(c);
    if (file.isEmpty())
        return 2;
    const KdToolOptions& o = c.options;
    PageTransfers transfers(c.state, c.op);
    c.op.AddLogLine(QStringLiteral("Read EEPROM : svi blokovi"));
    transfers.ReadPages(o.first, o.target, o.count, c.state.BlockSetup.SizeCodeBlok);
    if (c.state.OperationFailed)
        return 1;
    return transfers.SaveBlocks(file, o.first, o.count) > 0 ? 0 : 1;
}

int RunComparePages(const KdToolCommand& c)
{
    const QString file = imageFile(c);
    if (file.isEmpty())
        return 2;
    const KdToolOptions& o = c.options;
    PageTransfers transfers(c.state, c.op);
    if (transfers.OpenBlocks(file, o.first, o.count) <= 0)
        return 1;
    transfers.ComparePages(o.first, o.target, o.count, c.state.BlockSetup.SizeCodeBlok);
    return c.state.OperationFailed ? 1 : 0;
}

int RunWritePages(const KdToolCommand& c)
{
    const QString file = imageFile(c);
    if (file.isEmpty())
        return 2;
    const KdToolOptions& o = c.options;
    PageTransfers transfers(c.state, c.op);
    if (transfers.OpenBlocks(file, o.first, o.count) <= 0)
        return 1;
    c.op.AddLogLine(QStringLiteral("Write EEPROM : svi blokovi"));
    transfers.WritePages(o.first, o.target, o.count, c.state.BlockSetup.SizeCodeBlok);
    return c.state.OperationFailed ? 1 : 0;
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
    if (QFileInfo::exists(image) && transfers.OpenBlocks(image, o.first, o.count) <= 0)
        return 1;
    if (!transfers.OpenSlotFile(o.arguments[0], s->first, s->stamp, s->length, s->size))
        return 1;
    return transfers.SaveBlocks(image, o.first, o.count) > 0 ? 0 : 1;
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
    if (transfers.OpenBlocks(o.arguments[0], o.first, o.count) <= 0)
        return 1;
    return transfers.SaveSlotFile(o.arguments[1], s->first, s->length, s->size) ? 0 : 1;
}

} // namespace conf
