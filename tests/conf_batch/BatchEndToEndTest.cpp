// Batches against two KD-520 controllers behind kiln-gateway --simulate on loopback: every area of
// one read into files, the files written into the other, and the other read back equal to the
// first, through the engine and through kdtool batch.
#include "engine/BatchJob.h"
#include "support/KilnPrograms.h"
#include "support/ScriptedOperator.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using conf::BatchJob;

namespace {

// The areas a batch can also write; history is only read.
constexpr int kWritable = BatchJob::Hist;

QString fileOf(const QString& prefix, int group)
{
    return prefix + BatchJob::SectionName(group) + QStringLiteral(".bin");
}

// Every area read into prefix<Section>.bin (history read without a file), or every area but
// history written from those files.
BatchJob allAreas(const QString& prefix, bool write)
{
    BatchJob job;
    for (int g = 0; g < BatchJob::GroupCount; ++g) {
        if (g == BatchJob::Hist)
            job.groups[g] = {!write, false, QString()};
        else
            job.groups[g] = {!write, write, fileOf(prefix, g)};
    }
    return job;
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class BatchEndToEnd : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    kilntest::RunningProgram gatewayA, gatewayB;
    quint16 portA = 0, portB = 0;

    // Two controllers that differ: another firmware version and a history that has wrapped.
    void SetUp() override
    {
        portA = start(gatewayA, "a.ini", "Version=1004\nWrappedHistory=1\n");
        portB = start(gatewayB, "b.ini", "");
        ASSERT_NE(portA, 0);
        ASSERT_NE(portB, 0);
    }
    quint16 start(kilntest::RunningProgram& gateway, const char* name, const QByteArray& extra)
    {
        const QString ini = dir.filePath(QLatin1String(name));
        QFile f(ini);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write("[Device1]\nType=controller\nAddress=1\nModel=520\n" + extra);
        f.close();
        return kilntest::startSimulatedGateway(gateway, {QStringLiteral("--config"), ini});
    }
    static void connect(conf::ConfState& state, quint16 port)
    {
        state.CommSetup.Type = 1;
        state.CommSetup.TCPHost = QStringLiteral("127.0.0.1");
        state.CommSetup.TCPPort = QString::number(port);
        state.CommSetup.TimeOut = 100;
        state.CommSetup.Retrying = 3;
        state.Config.Unit = 520;
    }
    conf::BatchRunner::Result runEngine(quint16 port, const BatchJob& job, conf::ScriptedOperator& op)
    {
        conf::ConfState state;
        connect(state, port);
        conf::BatchRunner runner(state, op);
        runner.writePause = [](uint16_t) { return 0; };
        return runner.Run(job);
    }
    // The areas of the files under prefix compared with those under reference.
    void expectSameAreas(const QString& prefix, const QString& reference)
    {
        for (int g = 0; g < kWritable; ++g) {
            const QByteArray got = bytesOf(fileOf(prefix, g)), want = bytesOf(fileOf(reference, g));
            EXPECT_FALSE(want.isEmpty()) << g;
            EXPECT_TRUE(got == want) << BatchJob::SectionName(g).toStdString();
        }
    }
    int differingAreas(const QString& prefix, const QString& reference)
    {
        int n = 0;
        for (int g = 0; g < kWritable; ++g)
            n += bytesOf(fileOf(prefix, g)) != bytesOf(fileOf(reference, g));
        return n;
    }
};

} // namespace

TEST_F(BatchEndToEnd, EngineCopiesEveryAreaIntoAnotherController)
{
    const QString a = dir.filePath("a_"), before = dir.filePath("before_"), after = dir.filePath("after_");
    conf::ScriptedOperator op;
    ASSERT_EQ(runEngine(portA, allAreas(a, false), op), conf::BatchRunner::Result::Done)
        << op.log.join('\n').toStdString();
    EXPECT_TRUE(op.log.contains(QStringLiteral("Read istorija "))) << op.log.join('\n').toStdString();
    ASSERT_EQ(runEngine(portB, allAreas(before, false), op), conf::BatchRunner::Result::Done);
    ASSERT_GT(differingAreas(before, a), 0);

    ASSERT_EQ(runEngine(portB, allAreas(a, true), op), conf::BatchRunner::Result::Done)
        << op.log.join('\n').toStdString() << op.questions.join('\n').toStdString();
    ASSERT_EQ(runEngine(portB, allAreas(after, false), op), conf::BatchRunner::Result::Done);
    expectSameAreas(after, a);
    EXPECT_TRUE(op.questions.isEmpty()) << op.questions.join('\n').toStdString();
}

TEST_F(BatchEndToEnd, KdToolBatchCopiesEveryAreaAndStopsOnAMissingFile)
{
    // Batch files name their images without a folder: they lie beside the batch file.
    QDir(dir.path()).mkpath("nightly");
    const QString folder = dir.filePath("nightly");
    ASSERT_TRUE(allAreas("a_", false).Save(folder + "/read.ini"));
    ASSERT_TRUE(allAreas("a_", true).Save(folder + "/write.ini"));
    ASSERT_TRUE(allAreas("after_", false).Save(folder + "/check.ini"));
    const auto kdtool = [](const QString& ini, quint16 port) {
        return kilntest::runProgram(kilntest::builtProgram("configurator/cli/kdtool"),
                                    {"batch", ini, "--gateway", QStringLiteral("127.0.0.1:%1").arg(port),
                                     "--model", "520", "--on-error", "cancel"});
    };
    kilntest::ProgramRun r = kdtool(folder + "/read.ini", portA);
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Batch : Code B\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.endsWith("Batch finished\n")) << r.out.toStdString();
    r = kdtool(folder + "/write.ini", portB);
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    r = kdtool(folder + "/check.ini", portB);
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    expectSameAreas(folder + "/after_", folder + "/a_");

    // A Write group without a file: status 1, nothing read or written.
    BatchJob missing = allAreas("m_", false);
    missing.groups[BatchJob::Lang4] = {false, true, QString()};
    ASSERT_TRUE(missing.Save(folder + "/missing.ini"));
    r = kdtool(folder + "/missing.ini", portA);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE((r.out + r.err).contains("Missing File")) << r.out.toStdString() << r.err.toStdString();
    EXPECT_FALSE(r.out.contains("Batch : ")) << r.out.toStdString();
    EXPECT_FALSE(QFile::exists(folder + "/m_Parameters.bin"));

    // A controller that does not answer: the first step fails, status 1.
    gatewayA.stop();
    r = kdtool(folder + "/read.ini", portA);
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Batch stopped : Parameters failed")) << r.out.toStdString();
    EXPECT_FALSE(r.out.contains("Batch : Schedule")) << r.out.toStdString();

    r = kilntest::runProgram(kilntest::builtProgram("configurator/cli/kdtool"), {"batch"});
    EXPECT_EQ(r.exitCode, 2);
}
