// kdtool clock and unlock as a user runs them, against a simulated controller behind the real
// kiln-gateway on loopback: the registers the controller keeps, the exit status, a bad --at, the
// unlock codes of a settings file, a gateway that is not there.
#include "ServiceTestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace conf;

namespace {

QString kdtool()
{
    return kilntest::builtProgram(QStringLiteral("configurator/cli/kdtool"));
}

TEST(KdToolClock, SetsTheMomentGivenInTheModelsCoding)
{
    struct Case
    {
        int model;
        QList<int> registers; // 23:45, Tuesday 31 December 2024
    };
    const Case cases[] = {{520, {0x23, 0x45, 0x02, 0x31, 0x12, 0x24}}, {770, {23, 45, 2, 31, 12, 24}}};
    for (const Case& c : cases) {
        kilntest::RunningProgram gateway;
        ConfState state;
        const quint16 port = servicetest::useSimulatedGateway(gateway, state, c.model);
        ASSERT_NE(port, 0);
        const kilntest::ProgramRun run =
            kilntest::runProgram(kdtool(), {"clock", "--gateway", "127.0.0.1:" + QString::number(port),
                                            "--model", QString::number(c.model), "--at", "2024-12-31 23:45"});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("Set Time to "))) << run.out.toStdString();
        EXPECT_EQ(servicetest::controllerClock(state), c.registers) << c.model;
    }
}

TEST(KdToolClock, WrongMomentOrNoGateway)
{
    const kilntest::ProgramRun bad =
        kilntest::runProgram(kdtool(), {"clock", "--gateway", "127.0.0.1:1", "--at", "31.12.2024 23:45"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("--at"))) << bad.err.toStdString();
    EXPECT_FALSE(bad.out.contains(QStringLiteral("Set Time to ")));

    // Nothing listens on port 1 of loopback: nothing is sent, the line still comes, the run failed.
    const kilntest::ProgramRun down =
        kilntest::runProgram(kdtool(), {"clock", "--gateway", "127.0.0.1:1", "--at", "2024-12-31 23:45"});
    EXPECT_EQ(down.exitCode, 1);
    EXPECT_TRUE(down.out.contains(QStringLiteral("Set Time to "))) << down.out.toStdString();
}

TEST(KdToolUnlock, CodesOfTheSettingsFile)
{
    kilntest::RunningProgram gateway;
    ConfState state;
    const quint16 port = servicetest::useSimulatedGateway(gateway, state, 520);
    ASSERT_NE(port, 0);
    const QString gw = "127.0.0.1:" + QString::number(port);
    const kilntest::ProgramRun ok = kilntest::runProgram(kdtool(), {"unlock", "--gateway", gw});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.toStdString();
    EXPECT_TRUE(ok.out.contains(QStringLiteral("Automat unlocked at programmer level ")))
        << ok.out.toStdString();

    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("k.cli"));
    QFile f(settings);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("[Comm]\r\nType=1\r\nTCPHost=127.0.0.1\r\nTCPPort=" + QByteArray::number(port) +
            "\r\n[Unlock]\r\nProgrammerCode=1\r\n");
    f.close();
    const kilntest::ProgramRun wrong = kilntest::runProgram(kdtool(), {"unlock", "-c", settings});
    EXPECT_EQ(wrong.exitCode, 1);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("Error unlock !")) || wrong.out.contains("Error unlock !"))
        << wrong.out.toStdString() << wrong.err.toStdString();
    EXPECT_FALSE(wrong.out.contains(QStringLiteral("Automat unlocked")));
}

} // namespace
