// Monivar's polling through the real gateway and simulated controller, in one run:
//  - variables polled per second with MaxPacket 1 and 10 (21 variables, all read on every pass);
//  - with 1,000 variables updating, the share of one core the main (window) thread uses, which
//    builds every request and takes every answer into the table and the list.
#include "ui/ClientCommunications.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <ctime>

using namespace monitor;

namespace {

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void runFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

struct Result
{
    double variablesPerSecond = 0;
    double mainThreadShare = 0;
};

// count variables on registers 1..21 of command 1 (in turn), every one read on every pass.
Result measure(const QString& folder, quint16 port, int count, int maxPacket, int ms)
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
    runFor(1000); // connect, settings, first pass
    answers = 0;
    const double cpu0 = threadCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(ms);
    const double cpu = threadCpuSeconds() - cpu0;
    const double seconds = double(wall.elapsed()) / 1000.0;
    Result r;
    r.variablesPerSecond = double(answers) / seconds;
    r.mainThreadShare = cpu / seconds;
    window.close();
    return r;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    QProcess gateway;
    gateway.start(QStringLiteral(KILN_GATEWAY_PROGRAM),
                  {QStringLiteral("--simulate"), QStringLiteral("--port"), QStringLiteral("0"),
                   QStringLiteral("--quiet")});
    if (!gateway.waitForStarted(10000) || !gateway.waitForReadyRead(10000)) {
        std::fprintf(stderr, "kiln-gateway did not start\n");
        return 1;
    }
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(":(\\d+)\\s*$")).match(QString::fromLatin1(gateway.readLine()));
    const quint16 port = m.hasMatch() ? quint16(m.captured(1).toUInt()) : 0;
    QDir::setCurrent(dir.path());

    std::printf("Monivar polling through kiln-gateway --simulate (loopback), 5 s per case\n");
    for (int maxPacket : {1, 10}) {
        const Result r = measure(dir.path(), port, 21, maxPacket, 5000);
        std::printf("  MaxPacket %2d, 21 variables:    %8.0f variables/s  (main thread %4.1f%% of a core)\n",
                    maxPacket, r.variablesPerSecond, 100.0 * r.mainThreadShare);
    }
    const Result big = measure(dir.path(), port, 1000, 10, 5000);
    std::printf("  MaxPacket 10, 1000 variables:  %8.0f variables/s  (main thread %4.1f%% of a core)\n",
                big.variablesPerSecond, 100.0 * big.mainThreadShare);
    gateway.terminate();
    gateway.waitForFinished(5000);
    return 0;
}
