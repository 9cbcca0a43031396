// Monivar's polling through the real gateway and simulated controller, in one run:
//  - variables polled per second with MaxPacket 1 and 10 (21 variables, all read on every pass);
//  - with 1,000 variables updating, the share of one core the main (window) thread uses, which
//    builds every request and takes every answer into the table and the list;
//  - as in the demo, polling a gateway whose simulated bus takes the line time of 57600 baud
//    (kiln-gateway --simulate --baud 57600): the monitor's CPU share (all its threads) and the
//    gateway's, which is what the demo costs the machine.
#include "core/Archive.h"
#include "ui/ClientCommunications.h"
#include "ui/TrendWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unistd.h>

using namespace monitor;

namespace {

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// User and system time of another process, from /proc/PID/stat.
double processCpuSeconds(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray stat = f.readAll();
    // Fields after the command name in parentheses: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(sysconf(_SC_CLK_TCK));
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / ticks;
}

// Starts kiln-gateway --simulate on a free port with the extra flags; the port, 0 when it failed.
quint16 startGateway(QProcess& gateway, const QStringList& extra)
{
    gateway.start(QStringLiteral(KILN_GATEWAY_PROGRAM),
                  QStringList{QStringLiteral("--simulate"), QStringLiteral("--port"), QStringLiteral("0"),
                              QStringLiteral("--quiet")} +
                      extra);
    if (!gateway.waitForStarted(10000) || !gateway.waitForReadyRead(10000))
        return 0;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(":(\\d+)\\s*$")).match(QString::fromLatin1(gateway.readLine()));
    return m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
}

// Runs the event loop for ms. The loop sleeps until an event comes, so the CPU time measured is the
// monitor's work, not the benchmark's (processEvents with a time limit would poll without sleeping).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Result
{
    double variablesPerSecond = 0;
    double mainThreadShare = 0;
    double processShare = 0; // the monitor: main and polling threads together
    double gatewayShare = 0;
};

// count variables on registers 1..21 of command 1 (in turn), every one read on every pass.
// With trended > 0 the trend view is open on the last hour with the first trended variables ticked.
Result measure(const QString& folder, quint16 port, qint64 gatewayPid, int count, int maxPacket, int ms,
               int trended = 0)
{
    QByteArray var = "PROT Kavelund\nSECTION Bench\n";
    for (int i = 1; i <= count; ++i)
        var += QStringLiteral("VAR 'v%1' 1 1 ro 0 0 0 1 2 %2 0 d\n").arg(i).arg((i - 1) % 21 + 1).toLatin1();
    QFile v(QDir(folder).filePath(QStringLiteral("bench.var")));
    v.open(QIODevice::WriteOnly | QIODevice::Truncate);
    v.write(var);
    v.close();
    const QString cli = QDir(folder).filePath(QStringLiteral("bench.cli"));
    QFile c(cli);
    c.open(QIODevice::WriteOnly | QIODevice::Truncate);
    c.write(QStringLiteral("[Socket]\r\nHost=127.0.0.1\r\nPort=%1\r\n[Comm]\r\nMaxPacket=%2\r\n"
                           "[Protocol]\r\nFile=%3\r\n[Action]\r\nStart=1\r\n")
                .arg(port)
                .arg(maxPacket)
                .arg(v.fileName())
                .toLatin1());
    c.close();

    TClientMain window(cli, [](QMessageBox::Icon, const QString& text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    });
    long answers = 0;
    window.Session().OnReply = [&answers](const QByteArray& reply) { answers += reply.count("ANSWER="); };
    window.show();
    if (trended > 0) {
        window.MTrend->trigger();
        for (int i = 1; i <= trended; ++i)
            window.TrendWindow()->SetTicked(QStringLiteral("v%1").arg(i), true);
        window.TrendWindow()->SetTimeWindow(1);
    }
    runFor(1000); // connect, settings, first pass
    answers = 0;
    const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double gateway0 = processCpuSeconds(gatewayPid);
    QElapsedTimer wall;
    wall.start();
    runFor(ms);
    const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
    const double process = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0;
    const double gatewayCpu = processCpuSeconds(gatewayPid) - gateway0;
    const double seconds = double(wall.elapsed()) / 1000.0;
    Result r;
    r.variablesPerSecond = double(answers) / seconds;
    r.mainThreadShare = cpu / seconds;
    r.processShare = process / seconds;
    r.gatewayShare = gatewayCpu / seconds;
    window.close();
    return r;
}

// Milliseconds to bring 24 hours of one-minute archive rows of 50 variables into the trend view:
// reading the database, filling the rings and drawing all 50.
double archiveLoadMs(const QString& folder)
{
    TProtocol p;
    QByteArray var = "PROT Kavelund\n";
    for (int i = 1; i <= 50; ++i)
        var += QStringLiteral("VAR 'v%1' 1 1 ro 0 0 0 1 2 %2 0 1f\n").arg(i).arg((i - 1) % 21 + 1).toLatin1();
    p.LoadFromText(var);
    const QString db = QDir(folder).filePath(QStringLiteral("bench.sqlite"));
    const QDateTime now = QDateTime::currentDateTime();
    for (int m = 24 * 60; m >= 1; --m) {
        for (int i = 1; i <= p.Count; ++i) {
            p.Commands[i].HasValue = true;
            p.Commands[i].DisplayText = FormatFixed(40.0 + i + std::sin(m / 60.0), 1);
        }
        if (!Archive(db, p, now.addSecs(-60 * m), nullptr).written)
            return -1;
    }
    QElapsedTimer t;
    t.start();
    std::vector<TArchiveRow> rows;
    QString error;
    if (!ReadDatabaseArchive(db, now.addDays(-1), now, rows, error))
        return -1;
    TTrendModel trends;
    trends.LoadArchive(rows);
    TTrendWindow view(trends, p, [&now] { return now.toMSecsSinceEpoch(); });
    view.SetTimeWindow(3);
    for (int i = 1; i <= p.Count; ++i)
        view.SetTicked(p.Commands[i].Name, true);
    view.Redraw();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QProcess gateway;
    const quint16 port = startGateway(gateway, {});
    QProcess lineTimed;
    const quint16 lineTimedPort =
        startGateway(lineTimed, {QStringLiteral("--baud"), QStringLiteral("57600")});
    if (port == 0 || lineTimedPort == 0) {
        std::fprintf(stderr, "kiln-gateway did not start\n");
        return 1;
    }
    QDir::setCurrent(dir.path());

    std::printf(
        "Monivar polling through kiln-gateway --simulate (loopback, answers at once), 5 s per case\n");
    // The main thread's time per polled variable; its goal (at most 10 us) is for the 1,000 variables.
    const auto line = [](const char* what, const Result& r, bool goal = false) {
        const double perVariable =
            r.variablesPerSecond > 0 ? 1e6 * r.mainThreadShare / r.variablesPerSecond : 0;
        std::printf("  %-30s %8.0f variables/s  (main thread %4.1f%% of a core, %5.1f us per variable%s; "
                    "Monivar %4.1f%%, kiln-gateway %4.1f%%)\n",
                    what, r.variablesPerSecond, 100.0 * r.mainThreadShare, perVariable,
                    goal ? (perVariable <= 10.0 ? ", goal at most 10" : ", goal at most 10: MISSED") : "",
                    100.0 * r.processShare, 100.0 * r.gatewayShare);
    };
    line("MaxPacket  1, 21 variables:", measure(dir.path(), port, gateway.processId(), 21, 1, 5000));
    line("MaxPacket 10, 21 variables:", measure(dir.path(), port, gateway.processId(), 21, 10, 5000));
    line("MaxPacket 10, 1000 variables:", measure(dir.path(), port, gateway.processId(), 1000, 10, 5000),
         true);
    line("same, trend open, 20 drawn:", measure(dir.path(), port, gateway.processId(), 1000, 10, 5000, 20));
    line("MaxPacket  5, 21 variables:", measure(dir.path(), port, gateway.processId(), 21, 5, 5000));
    // The demo: the simulated bus answers in the time a 57600-baud line takes.
    const Result demo = measure(dir.path(), lineTimedPort, lineTimed.processId(), 21, 5, 5000);
    std::printf("Monivar polling kiln-gateway --simulate --baud 57600 (the demo's line)\n");
    line("MaxPacket  5, 21 variables:", demo);
    std::printf("Trend view: 24 h of one-minute archive rows of 50 variables read, loaded and drawn in "
                "%.0f ms\n",
                archiveLoadMs(dir.path()));
    for (QProcess* p : {&gateway, &lineTimed}) {
        p->terminate();
        p->waitForFinished(5000);
    }
    return 0;
}
