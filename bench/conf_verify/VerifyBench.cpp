// A page run of a KD-520 written through kiln-gateway --simulate at 57,600 baud (the simulated
// line keeps a real line's pace) with the model's own write pause, once trusting the controller's
// acknowledgements and once read back and compared; the time of each and, scaled, of a whole-memory
// write. Usage: bench_conf_verify [PAGES (default 128)] [BAUD (default 57600)]
#include "engine/PageTransfers.h"
#include "support/KilnPrograms.h"
#include "support/ScriptedOperator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace conf;

namespace {

struct Run
{
    double seconds = 0;
    bool ok = false;
};

Run writeRun(ConfState& state, uint16_t first, uint16_t count, bool verify)
{
    ScriptedOperator op;
    PageTransfers transfers(state, op);
    state.Config.VerifyWrites = verify;
    QElapsedTimer wall;
    wall.start();
    const Outcome outcome = transfers.WritePages(first, first, count, 256);
    return Run{double(wall.nsecsElapsed()) / 1e9, outcome.ok()};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("KILN_BUILD_DIR"))
        qputenv("KILN_BUILD_DIR", KILN_BUILD_DIR_DEFAULT);
    const QStringList args = app.arguments();
    const int pages = args.size() > 1 ? args[1].toInt() : 128;
    const QString baud = args.size() > 2 ? args[2] : QStringLiteral("57600");
    if (pages < 1 || pages > 4096) {
        std::fprintf(stderr, "usage: bench_conf_verify [PAGES 1..4096] [BAUD]\n");
        return 2;
    }

    kilntest::RunningProgram gateway;
    const quint16 port = kilntest::startSimulatedGateway(gateway, {"--baud", baud});
    if (port == 0) {
        std::fprintf(stderr, "kiln-gateway did not start\n");
        return 1;
    }
    ConfState state;
    state.CommSetup.Type = 1;
    state.CommSetup.TCPHost = QStringLiteral("127.0.0.1");
    state.CommSetup.TCPPort = QString::number(port);
    state.CommSetup.Baud = baud;
    state.Config.Unit = 520;

    // The pages written are the controller's own, read first (history pages: no code slot moves).
    const uint16_t first = 900;
    {
        ScriptedOperator op;
        if (!PageTransfers(state, op).ReadPages(first, first, uint16_t(pages), 256).ok()) {
            std::fprintf(stderr, "the first read failed\n");
            return 1;
        }
    }
    const Run plain = writeRun(state, first, uint16_t(pages), false);
    const Run verified = writeRun(state, first, uint16_t(pages), true);
    if (!plain.ok || !verified.ok) {
        std::fprintf(stderr, "a write failed\n");
        return 1;
    }
    const double scale = 4096.0 / pages;
    std::printf("write of %d pages at %s baud (KD-520, 100 ms write pause), kiln-gateway --simulate\n", pages,
                qPrintable(baud));
    std::printf("%-22s %10s %12s %22s\n", "", "seconds", "ms per page", "whole memory (4096), min");
    std::printf("%-22s %10.2f %12.1f %22.1f\n", "without verification", plain.seconds,
                plain.seconds * 1000 / pages, plain.seconds * scale / 60);
    std::printf("%-22s %10.2f %12.1f %22.1f\n", "with verification", verified.seconds,
                verified.seconds * 1000 / pages, verified.seconds * scale / 60);
    std::printf("verification costs %.0f %% of the write (goal: a read of the same pages, no more)\n",
                (verified.seconds / plain.seconds - 1) * 100);
    return 0;
}
