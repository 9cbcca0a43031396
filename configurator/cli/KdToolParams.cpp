#include "cli/KdToolParams.h"

#include "common/DataPaths.h"

#include "cli/ConsoleOperator.h"
#include "engine/PageTransfers.h"
#include "engine/ParamCommands.h"
#include "engine/ParamTransfers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace conf {

namespace {

int usageError(QTextStream& err, const QString& why)
{
    err << "kdtool: " << why << "\n(kdtool --help shows the usage)\n" << Qt::flush;
    return 2;
}

// A VAR with this command byte is never read or written singly.
constexpr uint8_t kNotSingly = 255;

QString varText(const TProtocol& protocol, TNoCommands i, bool fromBuffer)
{
    return ParamCommands::VarText(protocol, i, fromBuffer);
}

class ParamsRun
{
public:
    ParamsRun(ConfState& state, ConsoleOperator& op, QTextStream& out, QTextStream& err)
        : m_state(state), m_op(op), m_out(out), m_err(err), m_params(state, op), m_pages(state, op)
    {}

    int run(const ParamsRequest& r)
    {
        const TBlockSetup& b = m_state.BlockSetup;
        if (r.block >= 0 && (r.block < b.MinP || r.block > b.MaxP))
            return usageError(m_err, QStringLiteral("--block wants %1 ... %2").arg(b.MinP).arg(b.MaxP));
        m_first = r.block >= 0 ? uint16_t(r.block) : b.MinP;
        m_last = r.block >= 0 ? uint16_t(r.block) : b.MaxP;
        m_state.OperationFailed = false;
        if (r.command == QLatin1String("param")) {
            if (r.block < 0)
                return usageError(m_err, QStringLiteral("param wants --block N"));
            if (r.verb == QLatin1String("get") && r.arguments.size() == 1)
                return get(r.arguments[0]);
            if (r.verb == QLatin1String("set") && r.arguments.size() == 2)
                return set(r.arguments[0], r.arguments[1]);
            return usageError(m_err, QStringLiteral("param get NAME or param set NAME VALUE"));
        }
        if (r.verb == QLatin1String("read") && r.arguments.size() <= 1)
            return read(r.singly, r.arguments.value(0));
        if (r.verb == QLatin1String("compare") && r.arguments.size() == 1)
            return compare(r.singly, r.arguments[0]);
        if (r.verb == QLatin1String("write") && r.arguments.size() == 1)
            return write(r.singly, r.arguments[0]);
        return usageError(m_err, QStringLiteral("params read [FILE.bin], params compare FILE.bin or "
                                                "params write FILE.bin"));
    }

private:
    uint16_t count() const { return static_cast<uint16_t>(m_last - m_first + 1); }

    // Every VAR of the run's blocks, in the order of the description.
    template <class F> void forEachVar(F f) const
    {
        const TProtocol& protocol = m_state.Protocol;
        for (uint32_t b = m_first; b <= m_last; ++b) {
            for (int k = 1;; ++k) {
                const TNoCommands i = protocol.SectionItem(static_cast<uint16_t>(b), k);
                if (i < 1)
                    break;
                f(static_cast<uint16_t>(b), k, i);
            }
        }
    }

    // After a VAR-by-VAR read, the VARs that are never read singly hold no value of the device.
    void printImage(bool singly = false)
    {
        m_op.flush();
        forEachVar([this, singly](uint16_t, int, TNoCommands i) {
            const bool unread = singly && m_state.Protocol.item(i).Command == kNotSingly;
            m_out << m_state.Protocol.ItemName(i) << " = "
                  << (unread ? QStringLiteral("(not read)") : varText(m_state.Protocol, i, false)) << '\n';
        });
        m_out << Qt::flush;
    }

    bool anyError() const
    {
        bool error = false;
        forEachVar([&](uint16_t, int, TNoCommands i) {
            error = error || (m_state.Protocol.item(i).Error && m_state.Protocol.item(i).Command != 255);
        });
        return error;
    }

    int read(bool singly, const QString& file)
    {
        if (singly) {
            for (uint32_t b = m_first; b <= m_last && !m_state.OperationFailed; ++b)
                m_params.ReadBlockOneByOne(static_cast<uint16_t>(b));
        } else if (m_first == m_state.BlockSetup.MinP && m_last == m_state.BlockSetup.MaxP) {
            m_params.ReadAllByCommand();
        } else {
            m_params.ReadBlockByCommand(m_first);
        }
        const bool failed = m_state.OperationFailed || anyError();
        printImage(singly);
        if (!file.isEmpty() && m_pages.SaveBlocks(file, m_first, count()) <= 0)
            return 1;
        return failed ? 1 : 0;
    }

    bool load(const QString& file)
    {
        return ParamCommands(m_state, m_op).OpenParamFile(file, m_first, m_last) > 0;
    }

    int compare(bool singly, const QString& file)
    {
        if (!load(file))
            return 1;
        const bool equal =
            ParamCommands(m_state, m_op).CompareBlocks(m_first, m_last, singly, [this](uint16_t block) {
                printCompared(block);
            });
        return equal ? 0 : 1;
    }

    // The controller's values (PageBuffer) of one block; a differing one shows the file's too.
    void printCompared(uint16_t block)
    {
        m_op.flush();
        const TProtocol& protocol = m_state.Protocol;
        for (int k = 1;; ++k) {
            const TNoCommands i = protocol.SectionItem(block, k);
            if (i < 1)
                break;
            const QString device = varText(protocol, i, true);
            const QString image = varText(protocol, i, false);
            m_out << protocol.ItemName(i) << " = " << device;
            if (device != image)
                m_out << "   <> " << image;
            m_out << '\n';
        }
        m_out << Qt::flush;
    }

    int write(bool singly, const QString& file)
    {
        if (!load(file))
            return 1;
        if (!singly) {
            if (m_first == m_state.BlockSetup.MinP && m_last == m_state.BlockSetup.MaxP)
                m_params.WriteAllByCommand();
            else
                m_params.WriteBlockByCommand(m_first);
            printImage();
            return m_state.OperationFailed ? 1 : 0;
        }
        const bool all =
            ParamCommands(m_state, m_op)
                .WriteBlocksSingly(m_first, m_last, [this](const QString& name, const QString& text) {
                    m_op.flush();
                    m_out << name << " = " << text << '\n' << Qt::flush;
                });
        return all ? 0 : 1;
    }

    // The row of a VAR in its block's list; 0 when the block has no VAR of that name.
    int rowOf(const QString& name) const
    {
        const TProtocol& protocol = m_state.Protocol;
        for (int k = 1;; ++k) {
            const TNoCommands i = protocol.SectionItem(m_first, k);
            if (i < 1)
                return 0;
            if (protocol.ItemName(i) == name)
                return k;
        }
    }

    int get(const QString& name)
    {
        const int row = rowOf(name);
        if (row == 0)
            return usageError(m_err, QStringLiteral("block %1 has no parameter %2").arg(m_first).arg(name));
        const QString text = m_params.ReadCurrentParam(m_first, row, name);
        m_op.flush();
        if (text.isNull() || m_state.Protocol.item(m_state.Protocol.SectionItem(m_first, row)).Error)
            return 1;
        m_out << name << " = " << text << '\n' << Qt::flush;
        return 0;
    }

    int set(const QString& name, const QString& value)
    {
        const int row = rowOf(name);
        if (row == 0)
            return usageError(m_err, QStringLiteral("block %1 has no parameter %2").arg(m_first).arg(name));
        const bool sent = m_params.WriteCurrentParam(m_first, row, name, value);
        m_op.flush();
        if (!sent)
            return 1;
        m_out << name << " = " << value << '\n' << Qt::flush;
        return 0;
    }

    ConfState& m_state;
    ConsoleOperator& m_op;
    QTextStream& m_out;
    QTextStream& m_err;
    ParamTransfers m_params;
    PageTransfers m_pages;
    uint16_t m_first = 0;
    uint16_t m_last = 0;
};

} // namespace

QString FindExampleDescription(unsigned unit)
{
    if (!TConfig::isKnownUnit(unit))
        return QString();
    const QString model = unit == 48 ? QStringLiteral("TRV-48") : QStringLiteral("KD-%1").arg(unit);
    const QString relative = model + QLatin1Char('/') + model + QStringLiteral(".prt");
    const QString chosen = qEnvironmentVariable("KILN_EXAMPLES_DIR");
    if (!chosen.isEmpty() && QFileInfo(QDir(chosen).filePath(relative)).isFile())
        return QDir::cleanPath(QDir(chosen).filePath(relative));
    // Beside the program (the build tree), then the installed share folder.
    const QString found = common::findDataFile(QStringLiteral("examples/") + relative);
    return QFileInfo(found).isFile() ? QDir::cleanPath(found) : QString();
}

int RunParamsCommand(ConfState& state, ConsoleOperator& op, const ParamsRequest& request, QTextStream& out,
                     QTextStream& err)
{
    return ParamsRun(state, op, out, err).run(request);
}

} // namespace conf
