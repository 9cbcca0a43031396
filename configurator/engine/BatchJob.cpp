#include "engine/BatchJob.h"

#include "common/IniFile.h"
#include "engine/CodeSlots.h"
#include "engine/LanguageTransfers.h"
#include "engine/PageTransfers.h"
#include "engine/ParamCommands.h"
#include "engine/ParamTransfers.h"
#include "engine/ScheduleTransfers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace conf {

namespace {

const char* const kSections[BatchJob::GroupCount] = {"Parameters", "Schedule", "CodeA", "CodeB", "Lang1",
                                                     "Lang2",      "Lang3",    "Lang4", "Lang5", "Hist"};
const char* const kCaptions[BatchJob::GroupCount] = {"Parameters", "Schedule",   "Code A",     "Code B",
                                                     "Language 1", "Language 2", "Language 3", "Language 4",
                                                     "Language 5", "History"};

bool checked(const QString& value)
{
    return value.startsWith(QLatin1Char('1'));
}

uint16_t pageCount(uint16_t first, uint16_t last)
{
    return last >= first ? static_cast<uint16_t>(last - first + 1) : 0;
}

} // namespace

QString BatchJob::SectionName(int group)
{
    return group >= 0 && group < GroupCount ? QLatin1String(kSections[group]) : QString();
}

QString BatchJob::Caption(int group)
{
    return group >= 0 && group < GroupCount ? QLatin1String(kCaptions[group]) : QString();
}

static void loadIni(BatchJob& job, const common::IniFile& ini)
{
    for (int g = 0; g < BatchJob::GroupCount; ++g) {
        BatchGroup& group = job.groups[g];
        group = BatchGroup{};
        const QString section = BatchJob::SectionName(g);
        if (!ini.sectionExists(section))
            continue;
        group.Read = checked(ini.readString(section, QStringLiteral("Read")));
        group.Write = checked(ini.readString(section, QStringLiteral("Write")));
        // The boxes exclude each other: checking Write after Read leaves Write alone.
        if (group.Write)
            group.Read = false;
        group.FileName = ini.readString(section, QStringLiteral("FileName"));
        // History is only ever read, and into no file.
        if (g == BatchJob::Hist) {
            group.Write = false;
            group.FileName.clear();
        }
    }
}

void BatchJob::LoadFromData(const QByteArray& bytes)
{
    common::IniFile ini;
    ini.loadFromData(bytes);
    loadIni(*this, ini);
}

bool BatchJob::Load(const QString& fileName, QString* error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // A batch file is a few hundred bytes; anything much larger is not one.
    const QByteArray bytes = file.read(1 << 20);
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        return false;
    }
    LoadFromData(bytes);
    folder = QFileInfo(fileName).absolutePath();
    return true;
}

QByteArray BatchJob::ToData() const
{
    common::IniFile ini;
    for (int g = 0; g < GroupCount; ++g) {
        const QString section = SectionName(g);
        ini.writeString(section, QStringLiteral("Read"),
                        groups[g].Read ? QStringLiteral("1") : QStringLiteral("0"));
        ini.writeString(section, QStringLiteral("Write"),
                        groups[g].Write ? QStringLiteral("1") : QStringLiteral("0"));
        ini.writeString(section, QStringLiteral("FileName"), groups[g].FileName);
    }
    return ini.toData();
}

bool BatchJob::Save(const QString& fileName, QString* error) const
{
    common::IniFile ini;
    ini.loadFromData(ToData());
    common::IniFile out(fileName);
    // Start from the batch's own text: whatever the old file held is replaced.
    for (const QString& s : out.sections())
        out.eraseSection(s);
    for (const QString& s : ini.sections())
        for (const QString& k : ini.keys(s))
            out.writeString(s, k, ini.readString(s, k));
    return out.save(error);
}

QString BatchJob::FilePath(int group) const
{
    const QString name = groups[group].FileName.trimmed();
    if (name.isEmpty() || QDir::isAbsolutePath(name) || folder.isEmpty())
        return name;
    return QDir(folder).filePath(name);
}

bool BatchJob::GroupEnabled(const TConfig& config, int group)
{
    switch (group) {
    case Sched:
        return config.EnableSchedule;
    case Lang1:
        return config.EnableLang1;
    case Lang2:
        return config.EnableLang2;
    case Lang3:
        return config.EnableLang3;
    case Lang4:
        return config.EnableLang4;
    case Lang5:
        return config.EnableLang5;
    case Hist:
        return config.EnableHistory;
    default:
        return group >= 0 && group < GroupCount;
    }
}

// --- The run

BatchRunner::BatchRunner(ConfState& state, Operator& op) : m_state(state), m_op(op) {}

bool BatchRunner::endsRun(int group)
{
    if (!m_state.OperationFailed)
        return false;
    m_failedGroup = group;
    return true;
}

bool BatchRunner::readGroup(int group, const QString& file)
{
    const TBlockSetup& b = m_state.BlockSetup;
    m_state.OperationFailed = false;
    bool ok = true;
    switch (group) {
    case BatchJob::Param: {
        ParamTransfers(m_state, m_op).ReadAllByCommand();
        break;
    }
    case BatchJob::Sched: {
        ScheduleTransfers schedules(m_state, m_op);
        schedules.ReadAll();
        break;
    }
    case BatchJob::CodeA:
    case BatchJob::CodeB:
        ok = CodeSlots(m_state, m_op).ReadCode(group - BatchJob::CodeA + 1);
        break;
    case BatchJob::Hist: {
        m_op.AddLogLine(QStringLiteral("Read istorija "));
        PageTransfers(m_state, m_op)
            .ReadPages(b.MinHist, b.MinHist, pageCount(b.MinHist, b.MaxHist), b.SizeHistBlok);
        break;
    }
    default: {
        LanguageTransfers lang(m_state, m_op);
        lang.writePause = writePause;
        ok = lang.Run(LanguageTransfers::Mode::Read, {group - BatchJob::Lang1 + 1});
        break;
    }
    }
    if (!ok)
        m_state.OperationFailed = true;
    if (m_state.OperationFailed) {
        // A failed read saves nothing.
        m_op.ShowMessage(QStringLiteral("Error in last operation !!!"), Operator::MessageKind::Error);
        return false;
    }
    if (file.isEmpty() || group == BatchJob::Hist)
        return true;
    bool saved = false;
    switch (group) {
    case BatchJob::Param:
        saved = PageTransfers(m_state, m_op).SaveBlocks(file, b.MinP, pageCount(b.MinP, b.MaxP)) > 0;
        break;
    case BatchJob::Sched:
        saved = PageTransfers(m_state, m_op).SaveBlocks(file, b.MinRCl, pageCount(b.MinRCl, b.MaxRCn)) > 0;
        break;
    case BatchJob::CodeA:
    case BatchJob::CodeB:
        saved = CodeSlots(m_state, m_op).SaveCode(group - BatchJob::CodeA + 1, file);
        break;
    default:
        saved = LanguageTransfers(m_state, m_op).Save(file, group - BatchJob::Lang1 + 1);
        break;
    }
    if (!saved) {
        // A backup that did not reach its file is a failed step: the run must not report success.
        m_state.OperationFailed = true;
        m_op.ShowMessage(QStringLiteral("Error in last operation !!!"), Operator::MessageKind::Error);
        return false;
    }
    return true;
}

bool BatchRunner::writeGroup(int group, const QString& file)
{
    const TBlockSetup& b = m_state.BlockSetup;
    m_state.OperationFailed = false;
    bool loaded = false;
    bool ok = true;
    switch (group) {
    case BatchJob::Param:
        loaded = ParamCommands(m_state, m_op).OpenParamsFile(file) > 0;
        if (loaded)
            ParamTransfers(m_state, m_op).WriteAllByCommand();
        break;
    case BatchJob::Sched:
        loaded = PageTransfers(m_state, m_op).OpenBlocks(file, b.MinRCl, pageCount(b.MinRCl, b.MaxRCn)) > 0;
        if (loaded) {
            ScheduleTransfers schedules(m_state, m_op);
            if (writePause)
                schedules.pageWritePause = writePause;
            schedules.WriteAll();
        }
        break;
    case BatchJob::CodeA:
    case BatchJob::CodeB: {
        const int slot = group - BatchJob::CodeA + 1;
        CodeSlots code(m_state, m_op);
        code.writePause = writePause;
        // A file that does not load skips the write; the load told why.
        if (!code.OpenCode(slot, file))
            return true;
        loaded = true;
        if (showCodeInfo)
            showCodeInfo(slot);
        ok = code.WriteCode(slot);
        break;
    }
    default: {
        const int slot = group - BatchJob::Lang1 + 1;
        LanguageTransfers lang(m_state, m_op);
        lang.writePause = writePause;
        if (!lang.Open(file, slot))
            return true;
        loaded = true;
        if (showLanguageInfo)
            showLanguageInfo(slot);
        ok = lang.Run(LanguageTransfers::Mode::Write, {slot});
        break;
    }
    }
    // Parameters and schedules that did not load are not sent: the image would hold whatever it
    // held before, not the file's contents.
    if (!loaded || !ok)
        m_state.OperationFailed = true;
    if (m_state.OperationFailed) {
        m_op.ShowMessage(QStringLiteral("Error in last operation !!!"), Operator::MessageKind::Error);
        return false;
    }
    return true;
}

BatchRunner::Result BatchRunner::Run(const BatchJob& job)
{
    m_failedGroup = -1;
    // A Write without a file would end the run halfway, after earlier groups changed the
    // controller; it is found before the first group starts, so the device is left untouched.
    for (int g = 0; g < BatchJob::GroupCount; ++g) {
        if (BatchJob::GroupEnabled(m_state.Config, g) && g != BatchJob::Hist && job.groups[g].Write &&
            job.FilePath(g).isEmpty()) {
            m_op.ShowMessage(QStringLiteral("Missing File"), Operator::MessageKind::Error);
            m_failedGroup = g;
            return Result::MissingFile;
        }
    }
    Result result = Result::Done;
    for (int g = 0; g < BatchJob::GroupCount && result == Result::Done; ++g) {
        if (!BatchJob::GroupEnabled(m_state.Config, g))
            continue;
        const BatchGroup& group = job.groups[g];
        const QString file = job.FilePath(g);
        if (group.Read) {
            if (running)
                running(g);
            readGroup(g, file);
            if (endsRun(g)) {
                result = Result::Failed;
                break;
            }
        }
        if (group.Write && g != BatchJob::Hist) {
            if (running)
                running(g);
            writeGroup(g, file);
            if (endsRun(g))
                result = Result::Failed;
        }
    }
    if (running)
        running(-1);
    return result;
}

} // namespace conf
