// kdtool against kiln-gateway --simulate on loopback: whole-memory images byte for byte, with and
// without line faults, compare and write, slot files, and its exit status.
#include "simulator/Controller.h"
#include "simulator/ControllerMemory.h"
#include "simulator/SimBus.h"
#include "support/KilnPrograms.h"
#include "support/TestFiles.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using ToolRun = kilntest::ProgramRun;
using kilntest::readFile;
using kilntest::writeFile;

ToolRun kdtool(const QStringList& args)
{
    return kilntest::runProgram(kilntest::builtProgram("configurator/cli/kdtool"), args);
}

class KdTool : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    kilntest::RunningProgram gateway;
    QString endpoint;

    void startGateway(const QStringList& faults = {})
    {
        const quint16 port = kilntest::startSimulatedGateway(gateway, faults);
        ASSERT_NE(port, 0);
        endpoint = QStringLiteral("127.0.0.1:%1").arg(port);
    }

    // The controller memory that the gateway's simulated KD-520 starts with.
    static QByteArray expectedPage(int page)
    {
        static sim::SimBus reference{sim::SimOptions{}};
        return reference.controller(1)->memory().pageBytes(page);
    }

    // Every controller page of a whole-memory image equals the simulator's, byte for byte.
    void expectWholeMemory(const QByteArray& image)
    {
        ASSERT_EQ(image.size(), 4096 * 1024);
        int different = 0;
        for (int page = 0; page < 4096; ++page) {
            if (image.mid(qsizetype(page) * 1024, 264) != expectedPage(page) && ++different <= 3)
                ADD_FAILURE() << "page " << page << " differs";
        }
        EXPECT_EQ(different, 0);
    }
};

} // namespace

TEST_F(KdTool, ReadsTheWholeMemoryByteForByte)
{
    startGateway();
    const QString file = dir.filePath("all.bin");
    const ToolRun r = kdtool({"read", "--gateway", endpoint, "--start", "0", "--count", "4096", file});
    ASSERT_EQ(r.exitCode, 0) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Read EEPROM od 0 ... 4095 = 4096 stranica"));
    expectWholeMemory(readFile(file));
}

TEST_F(KdTool, DroppedAndCorruptedAnswersAreRetriedUntilTheImageIsWhole)
{
    startGateway({"--drop", "0.1", "--corrupt", "0.05", "--seed", "7"});
    const QString file = dir.filePath("faulty.bin");
    // A fast line keeps the answer time-out, and so the wait for each dropped answer, short.
    const ToolRun r =
        kdtool({"read", "--gateway", endpoint, "--baud", "921600", "--timeout", "20", "--on-error", "retry",
                "--max-retries", "100000", "--start", "0", "--count", "4096", file});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("-> retry")); // faults did happen
    expectWholeMemory(readFile(file));
}

TEST_F(KdTool, CompareFindsTheWrittenChange)
{
    startGateway();
    const QString all = dir.filePath("all.bin");
    ASSERT_EQ(kdtool({"read", "--gateway", endpoint, "--count", "64", all}).exitCode, 0);
    ToolRun same = kdtool({"compare", "--gateway", endpoint, "--count", "64", all});
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_TRUE(same.out.contains("Compare EEPROM od 0 ... 63 = 64 stranica identično"))
        << same.out.toStdString();

    // One changed byte of page 50, its trailer check byte kept valid, written to the controller.
    QByteArray page = readFile(all).mid(50 * 1024, 1024);
    page[17] = static_cast<char>(page[17] ^ 0x5A);
    page[263] = static_cast<char>(page[263] ^ 0x5A);
    const QString one = dir.filePath("page50.bin");
    ASSERT_TRUE(kilntest::writeFile(one, page));
    const ToolRun w = kdtool({"write", "--gateway", endpoint, "--start", "50", "--count", "1", one});
    ASSERT_EQ(w.exitCode, 0) << w.out.toStdString() << w.err.toStdString();
    EXPECT_TRUE(w.out.contains("Write EEPROM od 50 ... 50 = 1 stranica"));

    const ToolRun differs = kdtool({"compare", "--gateway", endpoint, "--count", "64", all});
    EXPECT_EQ(differs.exitCode, 1);
    EXPECT_TRUE(differs.out.contains("Page :    50 - razlika na 50")) << differs.out.toStdString();
    EXPECT_FALSE(differs.out.contains("identično"));
}

// A file shorter than the range leaves pages the image never received: without a person to ask,
// kdtool refuses to write them, and a file that is not whole slots is not an image at all.
TEST_F(KdTool, WriteOfAShortFileOrOfATextFileRefusesAndTheControllerKeepsItsMemory)
{
    startGateway();
    const QString one = dir.filePath("one.bin");
    writeFile(one, expectedPage(60).leftJustified(1024, '\xFF'));
    const ToolRun shortRun = kdtool({"write", "--gateway", endpoint, "--start", "60", "--count", "4", one});
    EXPECT_EQ(shortRun.exitCode, 1);
    EXPECT_TRUE(shortRun.out.contains("only 1 of 4 pages loaded")) << shortRun.out.toStdString();
    EXPECT_TRUE(shortRun.err.contains("3 of the 4 pages to write (60 ... 63) were never read from a "
                                      "controller or a file. Write them anyway ? -> no"))
        << shortRun.err.toStdString();
    EXPECT_FALSE(shortRun.out.contains("Page :")) << shortRun.out.toStdString();

    const QString text = dir.filePath("notes.bin");
    writeFile(text, "kiln 3: check the fan belt!");
    const ToolRun textRun = kdtool({"write", "--gateway", endpoint, text});
    EXPECT_EQ(textRun.exitCode, 1);
    EXPECT_TRUE(textRun.err.contains("is not an image")) << textRun.err.toStdString();

    const QString back = dir.filePath("back.bin");
    ASSERT_EQ(kdtool({"read", "--gateway", endpoint, "--start", "60", "--count", "4", back}).exitCode, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(readFile(back).mid(i * 1024, 264), expectedPage(60 + i).left(264)) << 60 + i;
}

TEST_F(KdTool, NobodyAnsweringFailsTheRunWithCancel)
{
    startGateway();
    const ToolRun r = kdtool({"read", "--gateway", endpoint, "--address", "9", "--timeout", "20", "--count",
                              "3", dir.filePath("none.bin")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("Error reding page 0 -> cancel"));
    EXPECT_FALSE(QFile::exists(dir.filePath("none.bin")));
}

TEST_F(KdTool, SlotFilesGoIntoAnImageAndBackOut)
{
    const QString source = QString(qgetenv("KILN_SOURCE_DIR")) + "/examples/KD-520/KD-520_Lang1.bin";
    const QByteArray lang = readFile(source);
    ASSERT_EQ(lang.size(), 7168) << source.toStdString();
    const QString image = dir.filePath("image.bin");
    const ToolRun open = kdtool({"open", "--slot", "1", source, image});
    ASSERT_EQ(open.exitCode, 0) << open.err.toStdString();
    EXPECT_EQ(readFile(image).size(), 4096 * 1024);
    const QString back = dir.filePath("lang1.bin");
    const ToolRun save = kdtool({"save", "--slot", "1", image, back});
    ASSERT_EQ(save.exitCode, 0) << save.err.toStdString();
    EXPECT_FALSE(save.out.contains("page error csm"));
    EXPECT_EQ(readFile(back), lang);
}

TEST_F(KdTool, WrongCommandLinesExitWithTwo)
{
    const QList<QStringList> wrong = {
        {"read", "--count", "0", "x.bin"},
        {"read", "--gateway", "nohost", "x.bin"},
        {"open", "--slot", "C", "a", "b"},
        {"fly"},
        {"compare"},
        {"read", "--on-error", "sometimes", "x.bin"},
    };
    for (const QStringList& args : wrong)
        EXPECT_EQ(kdtool(args).exitCode, 2) << args.join(' ').toStdString();
    EXPECT_EQ(kdtool({"--help"}).exitCode, 0);
}
