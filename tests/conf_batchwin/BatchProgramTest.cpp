// ConfKDX -b as a service engineer starts it: every area of one simulated KD-520 read into files
// by a batch at start, then a second start writing those files into another controller, the
// program each time ended by SIGTERM through its closing steps; kdtool reads the second
// controller back to compare.
#include "common/IniFile.h"
#include "engine/BatchJob.h"
#include "support/KilnPrograms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

using conf::BatchJob;

namespace {

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString fileOf(const QString& prefix, int group)
{
    return prefix + BatchJob::SectionName(group) + QStringLiteral(".bin");
}

// Every area but history, read into prefix files or written from them; the groups from
// readFrom on are read into marker files instead (their files appear last: the run is over).
BatchJob areas(const QString& prefix, bool write, int readFrom = BatchJob::Hist, const QString& marker = {})
{
    BatchJob job;
    for (int g = 0; g < BatchJob::Hist; ++g)
        job.groups[g] = g < readFrom ? conf::BatchGroup{!write, write, fileOf(prefix, g)}
                                     : conf::BatchGroup{true, false, fileOf(marker, g)};
    return job;
}

class BatchProgram : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    kilntest::RunningProgram gatewayA, gatewayB;
    quint16 portA = 0, portB = 0;

    void SetUp() override
    {
        portA = start(gatewayA, "a.ini", "Version=1004\n");
        portB = start(gatewayB, "b.ini", "");
        ASSERT_NE(portA, 0);
        ASSERT_NE(portB, 0);
    }
    quint16 start(kilntest::RunningProgram& gateway, const char* name, const QByteArray& extra)
    {
        QFile f(dir.filePath(QLatin1String(name)));
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write("[Device1]\nType=controller\nAddress=1\nModel=520\n" + extra);
        f.close();
        return kilntest::startSimulatedGateway(gateway, {QStringLiteral("--config"), f.fileName()});
    }
    // Runs ConfKDX -c<site>/k.cli -b<batch> offscreen against the gateway at port until the file
    // last appears, then ends it with SIGTERM; the session log's text, empty on failure.
    QByteArray runConfKDX(const QString& site, quint16 port, const QString& batch, const QString& last)
    {
        QDir().mkpath(site);
        QFile f(site + "/k.cli");
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write("[Comm]\r\nType=1\r\nTCPHost=127.0.0.1\r\nTCPPort=" + QByteArray::number(port) +
                "\r\n[Protocol]\r\nUnit=520\r\nFile=" + qgetenv("KILN_SOURCE_DIR") +
                "/examples/KD-520/KD-520.prt\r\n");
        f.close();
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", dir.path());
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(kilntest::builtProgram("configurator/app/ConfKDX"), {"-c" + site + "/k.cli", "-b" + batch});
        EXPECT_TRUE(p.waitForStarted(10000));
        for (int i = 0; i < 3600 && !QFileInfo::exists(last) && p.state() == QProcess::Running; ++i)
            p.waitForFinished(50); // a bounded look, ends early if the program does
        EXPECT_TRUE(QFileInfo::exists(last)) << last.toStdString();
        p.terminate(); // SIGTERM: the closing steps run, the session log is saved
        EXPECT_TRUE(p.waitForFinished(30000));
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 0);
        const QStringList logs = QDir(site + "/Log").entryList({"Conf_KD_*.log"}, QDir::Files);
        return logs.size() == 1 ? bytesOf(site + "/Log/" + logs[0]) : QByteArray();
    }
    kilntest::ProgramRun kdtool(const QString& ini, quint16 port)
    {
        return kilntest::runProgram(kilntest::builtProgram("configurator/cli/kdtool"),
                                    {"batch", ini, "--gateway", QStringLiteral("127.0.0.1:%1").arg(port),
                                     "--model", "520", "--on-error", "cancel"});
    }
};

} // namespace

TEST_F(BatchProgram, BatchesAtStartCopyEveryAreaIntoAnotherController)
{
#ifndef Q_OS_UNIX
    GTEST_SKIP() << "the program is ended by SIGTERM";
#endif
    const QString files = dir.filePath("files");
    QDir().mkpath(files);
    ASSERT_TRUE(areas("a_", false).Save(files + "/read.ini"));
    ASSERT_TRUE(areas("a_", true, BatchJob::Lang5, "done_").Save(files + "/write.ini"));
    ASSERT_TRUE(areas("before_", false).Save(files + "/before.ini"));
    ASSERT_TRUE(areas("after_", false).Save(files + "/after.ini"));

    QByteArray log =
        runConfKDX(dir.filePath("siteA"), portA, files + "/read.ini", fileOf(files + "/a_", BatchJob::Lang5));
    EXPECT_TRUE(
        log.contains("\r\nStart batch: " + QDir::toNativeSeparators(files + "/read.ini").toUtf8() + "\r\n"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("\r\nEnd session: ")) << log.toStdString();
    for (int g = 0; g < BatchJob::Hist; ++g)
        EXPECT_FALSE(bytesOf(fileOf(files + "/a_", g)).isEmpty()) << g;
    // The batch window was open when the program ended: its position went into the settings.
    EXPECT_EQ(common::IniFile(dir.filePath("siteA/k.cli")).readString("Config", "LeftPosBatch"),
              QString("300"));

    kilntest::ProgramRun r = kdtool(files + "/before.ini", portB);
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    int differing = 0;
    for (int g = 0; g < BatchJob::Lang5; ++g)
        differing += bytesOf(fileOf(files + "/before_", g)) != bytesOf(fileOf(files + "/a_", g));
    ASSERT_GT(differing, 0);

    log = runConfKDX(dir.filePath("siteB"), portB, files + "/write.ini",
                     fileOf(files + "/done_", BatchJob::Lang5));
    EXPECT_TRUE(log.contains("\r\nEnd session: ")) << log.toStdString();
    r = kdtool(files + "/after.ini", portB);
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString();
    for (int g = 0; g < BatchJob::Lang5; ++g)
        EXPECT_TRUE(bytesOf(fileOf(files + "/after_", g)) == bytesOf(fileOf(files + "/a_", g)))
            << BatchJob::SectionName(g).toStdString();
}
