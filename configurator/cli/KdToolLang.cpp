#include "cli/KdToolLang.h"
#include "cli/KdToolLangShow.h"

#include "engine/LanguageTransfers.h"
#include "engine/PageTransfers.h"
#include "model/FileShapes.h"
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

AreaFile areaOf(const KdToolCommand& c, const LangRequest& r)
{
    return FileShapes::Language(c.state.BlockSetup, r.slot);
}

// The language file loaded over the slot's pages by the file rules of the slot; false, told on
// stderr, when it is missing or fits no shape (a text file, a code file, an image of another size).
bool loadFile(const KdToolCommand& c, const LangRequest& r)
{
    return PageTransfers(c.state, c.op).OpenAreaFile(areaOf(c, r), r.file).has_value();
}

int langRead(const KdToolCommand& c, const LangRequest& r)
{
    // Where the slot goes is settled before the first request: an existing file is replaced only
    // when it is a language file (a whole image or a file of the slot's pages gets them laid in).
    const AreaFile area = areaOf(c, r);
    const QFileInfo info(r.file);
    FileKind kind = FileKind::Linear;
    if (info.exists()) {
        const std::optional<FileKind> k =
            info.isFile() ? FileShapes::Classify(area, info.size()) : std::nullopt;
        if (!k) {
            c.op.TellCause(FileShapes::MismatchText(area, r.file, info.size()) +
                           QStringLiteral("; nothing was read"));
            return 1;
        }
        kind = *k;
    }
    const QFileInfo folder(info.absolutePath());
    if (!folder.isDir() || !folder.isWritable()) {
        c.op.TellCause(QStringLiteral("cannot save %1 there").arg(r.file));
        return 1;
    }
    c.adoptModel();
    const Outcome outcome = LanguageTransfers(c.state, c.op).Run(LanguageTransfers::Mode::Read, {r.slot});
    // A slot with pages missing (skipped or never reached) never replaces the file.
    if (!outcome.ok()) {
        const int status = c.finish(outcome);
        c.op.TellCause(QStringLiteral("%1 of the slot's %2 pages were not read; %3 was left as it was")
                           .arg(outcome.missing().size())
                           .arg(area.count)
                           .arg(r.file));
        return status;
    }
    if (!PageTransfers(c.state, c.op).SaveAreaFile(area, r.file, kind, {}, r.file))
        return 1;
    printSlot(c, r.slot);
    return c.finish(outcome);
}

int langCompare(const KdToolCommand& c, const LangRequest& r)
{
    if (!loadFile(c, r))
        return 1;
    c.adoptModel();
    printSlot(c, r.slot);
    return c.finish(LanguageTransfers(c.state, c.op).Run(LanguageTransfers::Mode::Compare, {r.slot}));
}

int langWrite(const KdToolCommand& c, const LangRequest& r)
{
    if (!loadFile(c, r))
        return 1;
    c.adoptModel();
    printSlot(c, r.slot);
    return c.finish(LanguageTransfers(c.state, c.op).Run(LanguageTransfers::Mode::Write, {r.slot}));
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
