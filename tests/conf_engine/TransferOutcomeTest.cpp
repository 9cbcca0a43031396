// What a transfer did, as the engine says it: skipped items under Ignore (pages and the KD-770's
// schedules alike), holes of partial images refused before anything is sent, and writes read back
// from a controller whose EEPROM keeps some pages as they were.
#include "engine/BatchJob.h"
#include "engine/CodeSlots.h"
#include "engine/LanguageTransfers.h"
#include "engine/PageTransfers.h"
#include "engine/ScheduleTransfers.h"
#include "simulator/Controller.h"
#include "simulator/ControllerMemory.h"
#include "support/ScriptedOperator.h"
#include "support/SimBusCarrier.h"
#include "support/TestFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace conf;

namespace {

using Answer = Operator::Answer;

class Outcomes : public ::testing::Test
{
protected:
    ConfState state;
    ScriptedOperator op;
    std::shared_ptr<sim::SimBus> bus;
    int requests = 0; // request frames the controller was sent

    void start(int model = 520, QList<int> stuck = {}, QList<int> muted = {})
    {
        sim::SimOptions o;
        o.model = model;
        o.stuckPages = stuck;
        bus = std::make_shared<sim::SimBus>(o);
        const kilntest::SimBusCarrier::Mute mute = kilntest::SimBusCarrier::mutePages(muted);
        state.Carriers = kilntest::SimBusCarrier::factory(bus, [this, mute](const QByteArray& frame) {
            ++requests;
            return mute(frame);
        });
        state.Config.Unit = uint16_t(model);
        state.CommSetup.TimeOut = 50;
        state.CommSetup.Retrying = 2;
    }
    QByteArray controllerPage(int page) const { return bus->controller(1)->memory().pageBytes(page); }
    // A page of the image changed in a way of its own, its trailer check byte kept valid.
    void change(uint16_t page)
    {
        MemoryImage& image = state.PageImage;
        image.SetImageByte(page, 17, image.ImageByte(page, 17) ^ 0x5A);
        image.SetImageByte(page, 263, image.ImageByte(page, 263) ^ 0x5A);
    }
    static void noPause(PageTransfers& t)
    {
        t.writePause = [](uint16_t) { return 0; };
    }
};

} // namespace

TEST_F(Outcomes, AWriteIsReadBackAndAStuckPageFailsAsNotVerified)
{
    start(520, {21});
    PageTransfers t(state, op);
    noPause(t);
    ASSERT_TRUE(t.ReadPages(20, 20, 3, 256).ok());
    const QByteArray stuckBefore = controllerPage(21);
    for (uint16_t p = 20; p <= 22; ++p)
        change(p);

    const Outcome o = t.WritePages(20, 20, 3, 256);
    EXPECT_EQ(o.status, Outcome::Status::Failed);
    EXPECT_EQ(o.notVerified, QList<uint16_t>{21});
    EXPECT_EQ(o.exitStatus(), 1);
    EXPECT_TRUE(o.why.contains("21")) << o.why.toStdString();
    EXPECT_TRUE(state.OperationFailed);
    EXPECT_TRUE(op.log.contains("Not verified: 21")) << op.log.join('\n').toStdString();
    EXPECT_FALSE(op.log.filter("Write EEPROM od").size()) << "a write that did not verify has no summary";
    // The other pages took, the stuck one kept its bytes through the second write too.
    EXPECT_EQ(controllerPage(20), state.PageImage.SlotBytes(20).left(264));
    EXPECT_EQ(controllerPage(22), state.PageImage.SlotBytes(22).left(264));
    EXPECT_EQ(controllerPage(21), stuckBefore);

    // Switched off, the same write passes as the controller acknowledged it.
    state.Config.VerifyWrites = false;
    op.log.clear();
    EXPECT_TRUE(t.WritePages(20, 20, 3, 256).ok());
    EXPECT_EQ(op.log.last(), QString("Write EEPROM od 20 ... 22 = 3 stranica"));
    EXPECT_TRUE(op.log.filter("Verify").isEmpty());
}

TEST_F(Outcomes, AKD770ScheduleThatDoesNotTakeFailsAsNotVerified)
{
    start(770, {12});
    ScheduleTransfers s(state, op);
    s.writePause = [] { return 0; };
    ASSERT_TRUE(s.ReadSchedules(11, 13).ok());
    for (uint16_t p = 11; p <= 13; ++p) {
        state.PageImage.SetImageByte(p, 2, state.PageImage.ImageByte(p, 2) + 1);
        // The schedule's check byte (additive, at OffsetRezimCSM) follows the change.
        state.PageImage.SetImageByte(p, 106, state.PageImage.ImageByte(p, 106) - 1);
    }
    const Outcome o = s.WriteSchedules(11, 13);
    EXPECT_EQ(o.status, Outcome::Status::Failed) << o.text().toStdString();
    EXPECT_EQ(o.notVerified, QList<uint16_t>{12});
    EXPECT_TRUE(op.log.contains("Not verified: 12")) << op.log.join('\n').toStdString();
    EXPECT_TRUE(op.log.filter("Write režim od").isEmpty());
}

// A KD-770 schedule skipped with Ignore is recorded: the next good schedule no longer makes the
// run look whole, and what is missing is named.
TEST_F(Outcomes, SkippedSchedulesAndPagesMakeTheRunPartial)
{
    start(770, {}, {40});
    op.answers = {Answer::Ignore};
    ScheduleTransfers s(state, op);
    const Outcome o = s.ReadSchedules(38, 42);
    EXPECT_EQ(o.status, Outcome::Status::Partial) << o.text().toStdString();
    EXPECT_EQ(o.skipped, QList<uint16_t>{40});
    EXPECT_EQ(o.missing(), QList<uint16_t>{40});
    EXPECT_EQ(o.exitStatus(), 3);
    EXPECT_FALSE(state.OperationFailed); // a partial run leaves the error flag clear
    EXPECT_FALSE(state.PageImage.IsReceived(40));
    EXPECT_TRUE(state.PageImage.IsReceived(41));

    // The same for a page run, and Cancel ends with what was not reached.
    op.answers = {Answer::Ignore, Answer::Cancel};
    PageTransfers t(state, op);
    const Outcome pages = t.ReadPages(39, 39, 4, 256);
    EXPECT_EQ(pages.status, Outcome::Status::Partial);
    EXPECT_EQ(pages.skipped, QList<uint16_t>{40});
    op.answers = {Answer::Cancel};
    const Outcome stopped = t.ReadPages(38, 38, 5, 256);
    EXPECT_EQ(stopped.status, Outcome::Status::Failed);
    EXPECT_EQ(stopped.notReached, (QList<uint16_t>{40, 41, 42}));
    EXPECT_TRUE(stopped.why.startsWith("stopped at page 40")) << stopped.why.toStdString();
    EXPECT_TRUE(state.OperationFailed);
}

// Code and language slots say what their page loop did, not what the error flag says after the
// last good page.
TEST_F(Outcomes, SlotTransfersArePartialWhenTheirLoopSkippedPages)
{
    start(520, {}, {130, 690});
    op.answers = {Answer::Ignore, Answer::Ignore};
    const Outcome code = CodeSlots(state, op).ReadCode(1);
    EXPECT_EQ(code.status, Outcome::Status::Partial) << code.text().toStdString();
    EXPECT_EQ(code.skipped, QList<uint16_t>{130});
    EXPECT_FALSE(code.ok());
    const Outcome lang = LanguageTransfers(state, op).Run(LanguageTransfers::Mode::Read, {1});
    EXPECT_EQ(lang.status, Outcome::Status::Partial) << lang.text().toStdString();
    EXPECT_EQ(lang.skipped, QList<uint16_t>{690});
}

TEST_F(Outcomes, HolesOfAPartialImageAreNeverSent)
{
    start();
    PageTransfers t(state, op);
    noPause(t);
    ASSERT_TRUE(t.ReadPages(60, 60, 4, 256).ok());
    state.PageImage.MarkHole(62);
    const QByteArray before = controllerPage(62);
    requests = 0;
    const Outcome o = t.WritePages(60, 60, 4, 256);
    EXPECT_EQ(o.status, Outcome::Status::Failed);
    EXPECT_EQ(requests, 0) << "refused before the first request";
    EXPECT_TRUE(o.why.contains("62")) << o.why.toStdString();
    EXPECT_EQ(op.log.last(),
              QString("Write EEPROM canceled: pages 62 are holes of a partial image (never read)"));
    EXPECT_EQ(controllerPage(62), before);

    // A hole is known by its contents, wherever it came from: a file that holds one.
    QTemporaryDir dir;
    const QString renamed = dir.filePath("Y.bin");
    ASSERT_TRUE(t.SaveAreaFile(FileShapes::Range(60, 4), renamed, FileKind::AreaPages, {61}));
    MemoryImage& image = state.PageImage;
    image.ClearImage();
    ASSERT_EQ(t.OpenAreaFile(FileShapes::Range(60, 4), renamed), FileKind::AreaPages);
    EXPECT_TRUE(image.IsHole(61));
    EXPECT_FALSE(image.IsHole(60));
    EXPECT_EQ(t.WritePages(60, 60, 4, 256).status, Outcome::Status::Failed);
    // No page read from a controller is a hole, erased ones included.
    image.SetSlotBytes(63, QByteArray(1024, '\xFF'));
    EXPECT_FALSE(image.IsHole(63));
}

// A batch Read group under Ignore keeps the last backup and puts what it read beside it; a code
// group whose file is not a code file writes nothing, the run goes on, and its end says so.
TEST_F(Outcomes, BatchGroupsSayWhatTheyDid)
{
    start(520, {}, {12});
    QTemporaryDir dir;
    const QString sched = dir.filePath("sched.bin");
    ASSERT_TRUE(kilntest::writeFile(sched, QByteArray(60 * 1024, '\x33')));
    ASSERT_TRUE(kilntest::writeFile(dir.filePath("notes.txt"), QByteArray("not firmware\n")));
    BatchJob job;
    job.folder = dir.path();
    job.groups[BatchJob::Sched] = {true, false, QStringLiteral("sched.bin")};
    job.groups[BatchJob::CodeA] = {false, true, QStringLiteral("notes.txt")};
    job.groups[BatchJob::Lang1] = {true, false, QStringLiteral("lang1.bin")};
    op.answers = {Answer::Ignore};
    BatchRunner runner(state, op);
    runner.writePause = [](uint16_t) { return 0; };
    EXPECT_EQ(runner.Run(job), BatchRunner::Result::Failed);
    ASSERT_EQ(runner.results().size(), 3);
    EXPECT_EQ(runner.results()[0].outcome.status, Outcome::Status::Partial);
    EXPECT_EQ(runner.results()[1].outcome.status, Outcome::Status::Failed);
    EXPECT_TRUE(runner.results()[2].outcome.ok()) << "the run went on after the code file";
    EXPECT_TRUE(state.OperationFailed);
    EXPECT_EQ(kilntest::readFile(sched), QByteArray(60 * 1024, '\x33'));
    const QByteArray partial = kilntest::readFile(sched + ".partial");
    ASSERT_EQ(partial.size(), 60 * 1024);
    EXPECT_EQ(partial.mid(2 * 1024, 1024), MemoryImage::HoleSlot());
    EXPECT_EQ(partial.mid(0, 264), controllerPage(10));
    EXPECT_TRUE(op.log.contains("Batch Schedule read : partial: skipped 12"))
        << op.log.join('\n').toStdString();
    EXPECT_TRUE(
        op.log.filter(QRegularExpression("^Batch Code A write : failed: .*notes.txt was not loaded")).size())
        << op.log.join('\n').toStdString();
    EXPECT_TRUE(QFile::exists(dir.filePath("lang1.bin")));
}
