// The whole service visit as a service engineer runs it: one batch reading the parameters, the
// schedules, code slots A and B, the five language slots and the history of a KD-520 with
// `kdtool batch`, at 57,600 baud,
//  1. through kiln-gateway --serial in front of kiln-sim on a pseudo-terminal (kiln-sim keeps the
//     line's pace), and
//  2. through kiln-gateway --simulate --baud 57600 (the simulated bus keeps the line's pace).
// Each run's wall time is set against the line time of the frames that crossed the line (11 bits
// per character, request and answer characters counted by the gateway): goal at most 1.1 times.
// `bench_conf_batch quick` reads only the parameters, schedules and language 1 (a minute, not 15).
#include "engine/BatchJob.h"
#include "support/KilnPrograms.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>

using namespace conf;

namespace {

constexpr int kBaud = 57600;
constexpr double kGoal = 1.1;

struct Visit
{
    bool ok = false;
    double seconds = 0;
    double lineSeconds = 0;
    quint64 chars = 0;
    QString detail;
};

// kdtool batch against the gateway on port; the gateway is stopped after it to read its totals.
Visit runVisit(kilntest::RunningProgram& gateway, quint16 port, const QString& batchFile)
{
    Visit v;
    QElapsedTimer wall;
    wall.start();
    const kilntest::ProgramRun r =
        kilntest::runProgram(kilntest::builtProgram(QStringLiteral("configurator/cli/kdtool")),
                             {QStringLiteral("batch"), batchFile, QStringLiteral("--gateway"),
                              QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--model"),
                              QStringLiteral("520"), QStringLiteral("--baud"), QString::number(kBaud),
                              QStringLiteral("--on-error"), QStringLiteral("cancel")},
                             3600000);
    v.seconds = double(wall.nsecsElapsed()) / 1e9;
    gateway.stop();
    const QString log = QString::fromLocal8Bit(gateway.process().readAllStandardError());
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("characters out (\\d+), in (\\d+)")).match(log);
    if (r.exitCode != 0 || !m.hasMatch()) {
        v.detail = r.out.right(400) + r.err.right(400) + log.right(400);
        return v;
    }
    v.chars = m.captured(1).toULongLong() + m.captured(2).toULongLong();
    v.lineSeconds = double(v.chars) * 11.0 / kBaud;
    v.ok = true;
    return v;
}

void report(const char* what, const Visit& v)
{
    if (!v.ok) {
        std::printf("%s: FAILED\n%s\n", what, qPrintable(v.detail));
        return;
    }
    const double ratio = v.seconds / v.lineSeconds;
    std::printf("%s\n  %.1f s against %.1f s of frames on the line (%llu characters): ratio %.3f, goal at "
                "most %.1f%s\n",
                what, v.seconds, v.lineSeconds, static_cast<unsigned long long>(v.chars), ratio, kGoal,
                ratio <= kGoal ? "" : "  (MISSED)");
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("KILN_BUILD_DIR"))
        qputenv("KILN_BUILD_DIR", KILN_BUILD_DIR_DEFAULT);
    const bool quick = argc > 1 && qstrcmp(argv[1], "quick") == 0;
    QTemporaryDir dir;
    BatchJob job;
    for (int g = 0; g < BatchJob::GroupCount; ++g) {
        const bool wanted = !quick || g == BatchJob::Param || g == BatchJob::Sched || g == BatchJob::Lang1;
        // History is only read, into no file.
        job.groups[size_t(g)] = {wanted, false,
                                 g == BatchJob::Hist ? QString()
                                                     : BatchJob::SectionName(g) + QStringLiteral(".bin")};
    }
    const QString batchFile = dir.filePath(QStringLiteral("visit.ini"));
    if (!job.Save(batchFile)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(batchFile));
        return 1;
    }
    std::printf("The service visit (%s) read by kdtool batch at %d baud\n",
                quick ? "parameters, schedules, language 1" : "every area, history included", kBaud);

    {
        kilntest::RunningProgram sim;
        const QString pty =
            sim.start(kilntest::builtProgram(QStringLiteral("devices/simulator/kiln-sim")),
                      {QStringLiteral("--pty"), QStringLiteral("--baud"), QString::number(kBaud)});
        kilntest::RunningProgram gateway;
        const QString first =
            gateway.start(kilntest::builtProgram(QStringLiteral("devices/gateway/kiln-gateway")),
                          {QStringLiteral("--serial"), pty, QStringLiteral("--port"), QStringLiteral("0")});
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(":(\\d+)\\s*$")).match(first);
        if (pty.isEmpty() || !m.hasMatch()) {
            std::fprintf(stderr, "kiln-sim or kiln-gateway did not start\n");
            return 1;
        }
        report("1. kiln-gateway --serial in front of kiln-sim --pty --baud 57600:",
               runVisit(gateway, quint16(m.captured(1).toUInt()), batchFile));
    }
    {
        kilntest::RunningProgram gateway;
        const QString first =
            gateway.start(kilntest::builtProgram(QStringLiteral("devices/gateway/kiln-gateway")),
                          {QStringLiteral("--simulate"), QStringLiteral("--baud"), QString::number(kBaud),
                           QStringLiteral("--port"), QStringLiteral("0")});
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(":(\\d+)\\s*$")).match(first);
        if (!m.hasMatch()) {
            std::fprintf(stderr, "kiln-gateway did not start\n");
            return 1;
        }
        report("2. kiln-gateway --simulate --baud 57600:",
               runVisit(gateway, quint16(m.captured(1).toUInt()), batchFile));
    }
    return 0;
}
