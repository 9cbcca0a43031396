// "Measure" from the "Advanced" menu end to end: the configurator's main window offscreen on the
// demo gateway (kiln-gateway --simulate, logging every line) starts the real Monivar, which polls
// the same controller through the same gateway as a client of its own; a second click closes it,
// and a monitor that ends by itself is noticed as well.
#include "mainwindow/BatchCommands.h"
#include "mainwindow/UKDX.h"
#include "support/KilnPrograms.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

using namespace conf;

namespace {

bool waitFor(const std::function<bool()>& cond, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!cond() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return cond();
}

class MeasureFromTheConfigurator : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    kilntest::RunningProgram gateway;
    QByteArray gatewayLog;
    std::unique_ptr<TFormConfigKDX> w;
    BatchCommands* batch = nullptr;
    QStringList messages;

    void SetUp() override
    {
        // The monitor inherits the environment: it runs offscreen as the configurator does.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        const QString first =
            gateway.start(kilntest::builtProgram(QStringLiteral("devices/gateway/kiln-gateway")),
                          {"--simulate", "--port", "0", "--verbose", "--model", "520"});
        const QRegularExpressionMatch m = QRegularExpression(":(\\d+)\\s*$").match(first);
        ASSERT_TRUE(m.hasMatch()) << "no gateway: " << first.toStdString();
        // The model's folder of variable files beside the settings, as an installation has it.
        ASSERT_TRUE(QDir(dir.path()).mkpath("KD-520"));
        ASSERT_TRUE(QFile::copy(qEnvironmentVariable("KILN_SOURCE_DIR") + "/examples/KD-520/KD-Measure.var",
                                dir.filePath("KD-520/KD-Measure.var")));
        QFile f(dir.filePath("k.cli"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Comm]\r\nType=1\r\nTCPHost=127.0.0.1\r\nTCPPort=" + m.captured(1).toLatin1() +
                "\r\n[Protocol]\r\nUnit=520\r\nFile=" + qgetenv("KILN_SOURCE_DIR") +
                "/examples/KD-520/KD-520.prt\r\n");
        f.close();
        w = std::make_unique<TFormConfigKDX>(
            StartupContext{{"-c" + dir.filePath("k.cli")}, "/opt/kiln/ConfKDX", dir.filePath("docs")});
        ASSERT_TRUE(w->started());
        w->show();
        ASSERT_TRUE(waitFor([this] {
            return w->findChild<QPlainTextEdit*>("SMemo")->toPlainText().contains("Version - ") &&
                   !w->jobs().busy();
        }));
        batch = w->batchCommands();
        ASSERT_NE(batch, nullptr);
        batch->monitorProgram = kilntest::builtProgram("monitor/ui/Monivar");
        batch->showMessage = [this](const QString& text) { messages << text; };
    }
    void TearDown() override
    {
        if (QProcess* p = batch ? batch->monitorProcess(0) : nullptr) {
            p->kill();
            p->waitForFinished(5000);
        }
        if (w)
            w->FormClose();
    }

    const QByteArray& log()
    {
        gatewayLog += gateway.process().readAllStandardError();
        return gatewayLog;
    }
    // The highest client number the gateway has logged so far (0 when none).
    int lastClient()
    {
        int last = 0;
        auto it = QRegularExpression("client (\\d+) ").globalMatch(QString::fromLatin1(log()));
        while (it.hasNext())
            last = std::max(last, it.next().captured(1).toInt());
        return last;
    }
    // A client that came after `after` has sent polling messages and had answers to them.
    bool newClientPolls(int after)
    {
        const QString text = QString::fromLatin1(log());
        auto it = QRegularExpression("client (\\d+) [^\\n]*-> BODY=").globalMatch(text);
        while (it.hasNext()) {
            const int id = it.next().captured(1).toInt();
            if (id > after && text.count(QRegularExpression(QString("client %1 [^\\n]*<- ").arg(id))) >= 2)
                return true;
        }
        return false;
    }
    // Starts "Measure" and waits for its monitor to poll the controller.
    void startMeasure()
    {
        const int before = lastClient();
        QAction* item = batch->AdvancedItems[0];
        item->trigger();
        ASSERT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
        ASSERT_TRUE(item->isChecked());
        ASSERT_NE(batch->monitorProcess(0), nullptr);
        EXPECT_TRUE(QFile::exists(dir.filePath("KD-Measure.cli")));
        ASSERT_TRUE(waitFor([&] { return newClientPolls(before); })) << log().right(3000).constData();
    }
};

TEST_F(MeasureFromTheConfigurator, ASecondClickClosesTheMonitor)
{
    startMeasure();
    QProcess* monitor = batch->monitorProcess(0);
    ASSERT_NE(monitor, nullptr);
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    QObject::connect(monitor, &QProcess::finished, [&](int c, QProcess::ExitStatus s) {
        code = c;
        status = s;
    });
    batch->AdvancedItems[0]->trigger();
    EXPECT_TRUE(batch->AdvancedItems[0]->isChecked()); // until the monitor has ended
    ASSERT_TRUE(waitFor([this] { return !messages.isEmpty(); }, 20000));
    EXPECT_EQ(messages, QStringList{"Measure terminated"});
    EXPECT_FALSE(batch->AdvancedItems[0]->isChecked());
    EXPECT_EQ(batch->monitorProcess(0), nullptr);
    // It ended as after a click on its close box, not killed.
    EXPECT_EQ(status, QProcess::NormalExit);
    EXPECT_EQ(code, 0);
}

TEST_F(MeasureFromTheConfigurator, AMonitorThatEndsByItselfIsNoticed)
{
    startMeasure();
    QProcess* monitor = batch->monitorProcess(0);
    ASSERT_NE(monitor, nullptr);
    ASSERT_EQ(::kill(pid_t(monitor->processId()), SIGKILL), 0);
    ASSERT_TRUE(waitFor([this] { return !messages.isEmpty(); }, 20000));
    EXPECT_EQ(messages, QStringList{"Measure terminated"});
    EXPECT_FALSE(batch->AdvancedItems[0]->isChecked());
    EXPECT_EQ(batch->monitorProcess(0), nullptr);
    // The item starts a new monitor again.
    messages.clear();
    startMeasure();
}

} // namespace
