// One page read (request 11 characters, answer 539) over a pseudo-terminal with kiln-sim modelling
// the line at 57600 baud, against the physical time of the two frames: (11 + 539) x 11 bits.
// The "ratio" counter is measured time / line time. Run from the build folder, or set KILN_SIM.
//
//   bench_conf_link [--benchmark_min_time=5s]
#include "link/DeviceLink.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <benchmark/benchmark.h>
#include <cstdio>

using namespace conf;

namespace {

constexpr int kBaud = 57600;
constexpr double kLineMs = (11.0 + 539.0) * 11.0 * 1000.0 / kBaud; // 105.03 ms

QString simPath()
{
    const QString env = qEnvironmentVariable("KILN_SIM");
    if (!env.isEmpty())
        return env;
    return QDir(QCoreApplication::applicationDirPath()).filePath("../../devices/simulator/kiln-sim");
}

// kiln-sim on a pseudo-terminal for the whole run.
class Simulator
{
public:
    QString start(const QStringList& args)
    {
        p_.start(simPath(), args);
        if (!p_.waitForStarted(10000))
            return QString();
        QDeadlineTimer deadline(10000);
        while (!p_.canReadLine() && !deadline.hasExpired() && p_.state() == QProcess::Running)
            p_.waitForReadyRead(100);
        return QString::fromLocal8Bit(p_.readLine()).trimmed();
    }
    ~Simulator()
    {
        p_.terminate();
        if (!p_.waitForFinished(5000))
            p_.kill();
        p_.waitForFinished(5000);
    }

private:
    QProcess p_;
};

// Arguments: pauses of the link (0: none, 1: the defaults WaitBeforeSend 10 ms, WaitBeforeReceive
// 1 ms), line model (1: kiln-sim --baud 57600, 0: answers at once).
void BM_PageExchangeOverPty(benchmark::State& state)
{
    const bool pauses = state.range(0) != 0;
    const bool lineModel = state.range(1) != 0;
    Simulator sim;
    QStringList args{"--pty"};
    if (lineModel)
        args << "--baud" << QString::number(kBaud);
    const QString pty = sim.start(args);
    if (!pty.startsWith('/')) {
        state.SkipWithError("kiln-sim did not start (set KILN_SIM)");
        return;
    }
    TCommSetup setup;
    TConfig config;
    setup.Type = 0;
    setup.COMPort = pty;
    if (!pauses) {
        setup.WaitBeforeSend = 0;
        setup.WaitBeforeReceive = 0;
    }
    DeviceLink link(setup, config);
    if (!link.Connect() || !link.SetTimeOuts(config.LenByteGet, config.LenBytePut)) {
        state.SkipWithError("the link did not open");
        return;
    }
    const TPacket request = TPacket::of({241, 0, 10});
    int failures = 0;
    QElapsedTimer clock;
    clock.start();
    for (auto _ : state) {
        TPacket answer;
        const auto r = link.Exchange(request, answer);
        failures += r.attempts - (r.code == 0 ? 1 : 0);
        if (r.code != 0 || answer.Len != 268) {
            state.SkipWithError("page read failed");
            break;
        }
    }
    const double perExchangeMs =
        double(clock.nsecsElapsed()) / 1e6 / double(std::max<int64_t>(state.iterations(), 1));
    link.Disconnect();
    state.counters["line_ms"] = kLineMs;
    state.counters["ratio"] = perExchangeMs / kLineMs;
    state.counters["failed_attempts"] = failures;
}

} // namespace

BENCHMARK(BM_PageExchangeOverPty)
    ->ArgNames({"pauses", "line_model"})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3.0);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
