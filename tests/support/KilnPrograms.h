#pragma once
// The suite's own programs (kiln-gateway, kiln-sim, kdtool ...) started for one test on loopback
// or a pseudo-terminal, and stopped when the test ends. Every wait is bounded.
#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>

namespace kilntest {

// A program of the build tree, by its path under the build folder ("devices/gateway/kiln-gateway").
inline QString builtProgram(const QString& relative)
{
    return QDir(qEnvironmentVariable("KILN_BUILD_DIR")).filePath(relative);
}

class RunningProgram
{
public:
    RunningProgram() = default;
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    ~RunningProgram() { stop(); }

    // Starts the program and returns its first line on stdout (empty when none came in 10 s).
    QString start(const QString& path, const QStringList& args)
    {
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start(path, args);
        if (!m_process.waitForStarted(10000))
            return QString();
        QDeadlineTimer deadline(10000);
        while (!m_process.canReadLine() && !deadline.hasExpired() && m_process.state() == QProcess::Running)
            m_process.waitForReadyRead(int(std::max<qint64>(deadline.remainingTime(), 1)));
        return m_process.canReadLine() ? QString::fromLocal8Bit(m_process.readLine()).trimmed() : QString();
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    QProcess& process() { return m_process; }
    // What the program wrote on stderr so far (for failure messages).
    QByteArray errors() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
};

// A program run to its end: exit status (-1 when it crashed or did not end in time) and output.
struct ProgramRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Waits for a started program (or one that has ended already) to end; killed after timeoutMs.
inline ProgramRun finishProgram(QProcess& p, int timeoutMs = 120000)
{
    ProgramRun r;
    if (p.state() != QProcess::NotRunning && !p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

inline ProgramRun runProgram(const QString& path, const QStringList& args, int timeoutMs = 120000)
{
    QProcess p;
    p.start(path, args);
    return finishProgram(p, timeoutMs);
}

// kiln-gateway --simulate on a free loopback port; the port, or 0 when it did not start.
inline quint16 startSimulatedGateway(RunningProgram& gateway, const QStringList& extraArgs = {})
{
    const QString first = gateway.start(builtProgram(QStringLiteral("devices/gateway/kiln-gateway")),
                                        QStringList{QStringLiteral("--simulate"), QStringLiteral("--port"),
                                                    QStringLiteral("0"), QStringLiteral("--quiet")} +
                                            extraArgs);
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(":(\\d+)\\s*$")).match(first);
    return m.hasMatch() ? static_cast<quint16>(m.captured(1).toUInt()) : 0;
}

} // namespace kilntest
