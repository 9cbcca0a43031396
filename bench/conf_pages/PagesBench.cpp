// Whole-memory read through kiln-gateway --simulate on loopback (pages per second, CPU time per
// page in this process and in the gateway), and 256 pages over a pseudo-terminal with kiln-sim's
// line-time model at 57600 baud, as a ratio to the physical time of their frames on the line.
#include "engine/PageTransfers.h"
#include "support/ScriptedOperator.h"
#include "support/KilnPrograms.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <ctime>

using namespace conf;

namespace {

double processCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// utime + stime of another process, from /proc (Linux); -1 elsewhere.
double otherCpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return (fields[11].toDouble() + fields[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

struct Run
{
    double seconds = 0;
    double cpu = 0;
    bool ok = false;
};

Run readPages(ConfState& state, uint16_t first, uint16_t count)
{
    ScriptedOperator op;
    PageTransfers transfers(state, op);
    QElapsedTimer wall;
    const double cpu0 = processCpuSeconds();
    wall.start();
    transfers.ReadPages(first, first, count, 256);
    Run r;
    r.seconds = double(wall.nsecsElapsed()) / 1e9;
    r.cpu = processCpuSeconds() - cpu0;
    r.ok = !state.OperationFailed;
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("KILN_BUILD_DIR"))
        qputenv("KILN_BUILD_DIR", KILN_BUILD_DIR_DEFAULT);

    // 1. The whole memory through the gateway and the simulator.
    {
        kilntest::RunningProgram gateway;
        const quint16 port = kilntest::startSimulatedGateway(gateway);
        if (port == 0) {
            std::fprintf(stderr, "kiln-gateway did not start\n");
            return 1;
        }
        ConfState state;
        state.CommSetup.Type = 1;
        state.CommSetup.TCPHost = QStringLiteral("127.0.0.1");
        state.CommSetup.TCPPort = QString::number(port);
        const qint64 gatewayPid = gateway.process().processId();
        const double gatewayCpu0 = otherCpuSeconds(gatewayPid);
        const Run r = readPages(state, 0, 4096);
        const double gatewayCpu = otherCpuSeconds(gatewayPid) - gatewayCpu0;
        std::printf("whole memory through gateway and simulator (4096 pages): %s\n", r.ok ? "ok" : "FAILED");
        std::printf(
            "  %.2f s, %.0f pages/s, configurator CPU %.1f us/page, gateway+simulator CPU %.1f us/page\n",
            r.seconds, 4096 / r.seconds, r.cpu * 1e6 / 4096, gatewayCpu * 1e6 / 4096);
    }

    // 2. 256 pages over a pseudo-terminal at 57600 baud with the line-time model.
    {
        kilntest::RunningProgram sim;
        const QString pty =
            sim.start(kilntest::builtProgram(QStringLiteral("devices/simulator/kiln-sim")),
                      {QStringLiteral("--pty"), QStringLiteral("--baud"), QStringLiteral("57600")});
        if (pty.isEmpty()) {
            std::fprintf(stderr, "kiln-sim did not start\n");
            return 1;
        }
        ConfState state;
        state.CommSetup.Type = 0;
        state.CommSetup.COMPort = pty;
        state.CommSetup.Baud = QStringLiteral("57600");
        state.CommSetup.TimeOut = 200;
        const Run r = readPages(state, 0, 256);
        // 11 bits per character: the 11-character request and the 539-character answer.
        const double line = 256 * (11.0 + 539.0) * 11.0 / 57600.0;
        std::printf("256 pages over a pseudo-terminal at 57600 baud (line-time model): %s\n",
                    r.ok ? "ok" : "FAILED");
        std::printf(
            "  %.2f s against %.2f s of frames on the line: ratio %.2f (default pauses: %u ms before send, "
            "%u ms before receive)\n",
            r.seconds, line, r.seconds / line, unsigned(state.CommSetup.WaitBeforeSend),
            unsigned(state.CommSetup.WaitBeforeReceive));
    }
    return 0;
}
