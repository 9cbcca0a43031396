#include "cli/KdToolLang.h"
#include "cli/KdToolLangShow.h"

#include "engine/LanguageTransfers.h"
#include "model/LanguageSlot.h"

#include <QFileInfo>

namespace conf {

namespace {

struct LangRequest
{
    int slot = 0;
    QString file;
};

// The header of slot n as the image holds it now, as the main window's row shows it.
void printSlot(const KdToolCommand& c, int n)
{
    const LanguageSlotFields f =
        LanguageSlot::Fields(c.state.PageImage, c.state.BlockSetup, c.state.Config.Unit, n);
    c.out << "Language " << n << ": ID " << f.id << ", version " << f.version << ", revision " << f.revision
          << ", date " << f.date << '\n'
          << Qt::flush;
}

// The slot file loaded over the slot's pages; false, told on stderr, when there is no such file
// or it is empty (a slot of erased flash is nothing to compare or write).
bool loadFile(const KdToolCommand& c, const LangRequest& r)
{
    const QFileInfo info(r.file);
    if (!info.isFile()) {
        c.op.TellCause(QStringLiteral("no language file ") + r.file);
        return false;
    }
    if (info.size() == 0) {
        c.op.TellCause(r.file + QStringLiteral(" is empty"));
        return false;
    }
    return LanguageTransfers(c.state, c.op).Open(r.file, r.slot);
}

int langRead(const KdToolCommand& c, const LangRequest& r)
{
    // Whether the file can be saved is found out before the first request, not after the read.
    const QFileInfo info(r.file);
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir() || !folder.isWritable() || (info.exists() && !info.isFile())) {
        c.op.TellCause(QStringLiteral("cannot save %1 there").arg(r.file));
        return 1;
    }
    const TBlockSetup& b = c.state.BlockSetup;
    const uint16_t first = LanguageSlot::FirstPage(b, r.slot), pages = LanguageSlot::PageCount(b);
    LanguageTransfers(c.state, c.op).Run(LanguageTransfers::Mode::Read, {r.slot});
    // A slot with pages missing (skipped or never reached) never replaces the file.
    if (const uint32_t missing = c.state.PageImage.CountNotReceived(first, pages); missing > 0) {
        c.op.TellCause(QStringLiteral("%1 of the slot's %2 pages were not read; %3 was left as it was")
                           .arg(missing)
                           .arg(pages)
                           .arg(r.file));
        return 1;
    }
    if (!LanguageTransfers(c.state, c.op).Save(r.file, r.slot))
        return 1;
    printSlot(c, r.slot);
    return c.state.OperationFailed ? 1 : 0;
}

int langCompare(const KdToolCommand& c, const LangRequest& r)
{
    if (!loadFile(c, r))
        return 1;
    printSlot(c, r.slot);
    return LanguageTransfers(c.state, c.op).Run(LanguageTransfers::Mode::Compare, {r.slot}) ? 0 : 1;
}

int langWrite(const KdToolCommand& c, const LangRequest& r)
{
    // A longer file is not a language slot (a code slot file, an image): cut to the slot's length
    // it would still be written.
    const qint64 size = QFileInfo(r.file).size();
    if (size > c.state.BlockSetup.LenLang) {
        c.op.TellCause(QStringLiteral("%1 is %2 bytes; a language slot holds %3, nothing was written")
                           .arg(r.file)
                           .arg(size)
                           .arg(c.state.BlockSetup.LenLang));
        return 1;
    }
    if (!loadFile(c, r))
        return 1;
    printSlot(c, r.slot);
    return LanguageTransfers(c.state, c.op).Run(LanguageTransfers::Mode::Write, {r.slot}) ? 0 : 1;
}

struct LangVerb
{
    const char* name;
    int (*run)(const KdToolCommand&, const LangRequest&);
};

const LangVerb kVerbs[] = {
    {"read", langRead},
    {"compare", langCompare},
    {"write", langWrite},
};

} // namespace

int RunLang(const KdToolCommand& c)
{
    const KdToolOptions& o = c.options;
    const QString verb = o.arguments.value(0);
    if (verb == QLatin1String("show"))
        return RunLangShow(c);
    for (const LangVerb& v : kVerbs) {
        if (verb != QLatin1String(v.name))
            continue;
        bool ok = false;
        const int slot = o.slot.toInt(&ok);
        if (!ok || slot < 1 || slot > LanguageSlot::kSlots)
            return c.usageError(QStringLiteral("lang %1 wants --slot 1 ... 5").arg(verb));
        if (o.arguments.size() != 2)
            return c.usageError(QStringLiteral("lang %1 wants one language file").arg(verb));
        c.state.OperationFailed = false;
        return v.run(c, LangRequest{slot, o.arguments[1]});
    }
    return c.usageError(QStringLiteral("lang wants read, compare, write or show"));
}

} // namespace conf
