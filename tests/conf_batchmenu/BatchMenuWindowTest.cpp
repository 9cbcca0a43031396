// The "Batch" and "Advanced" menus in the real main window on the offscreen platform, its link
// going to a simulated KD-520 behind kiln-gateway on loopback: the Initialize box's check boxes on
// every opening, its exchanges as the controller receives them, Cancel, the six monitor items and
// the refusal on a serial link.
#include "mainwindow/BatchCommands.h"
#include "mainwindow/UKDX.h"
#include "simulator/Controller.h"
#include "support/KilnPrograms.h"
#include "support/SimBusCarrier.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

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

class BatchMenuWindow : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    kilntest::RunningProgram gateway;
    std::unique_ptr<TFormConfigKDX> w;
    BatchCommands* batch = nullptr;
    QStringList messages;

    void open(const QByteArray& extra = {})
    {
        const quint16 port = kilntest::startSimulatedGateway(gateway, {"--model", "520"});
        ASSERT_NE(port, 0) << "no gateway";
        QFile f(dir.filePath("k.cli"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Comm]\r\nType=1\r\nTCPHost=127.0.0.1\r\nTCPPort=" + QByteArray::number(port) +
                "\r\n[Protocol]\r\nUnit=520\r\nFile=" + qgetenv("KILN_SOURCE_DIR") +
                "/examples/KD-520/KD-520.prt\r\n" + extra);
        f.close();
        w = std::make_unique<TFormConfigKDX>(
            StartupContext{{"-c" + dir.filePath("k.cli")}, "/opt/kiln/ConfKDX", dir.filePath("docs")});
        ASSERT_TRUE(w->started());
        w->show();
        ASSERT_TRUE(
            waitFor([this] { return memo().join(u'\n').contains("Version - ") && !w->jobs().busy(); }));
        batch = w->batchCommands();
        ASSERT_NE(batch, nullptr);
        batch->showMessage = [this](const QString& text) { messages << text; };
        batch->initializePause = [](int) {};
    }
    QStringList memo() const { return w->findChild<QPlainTextEdit*>("SMemo")->toPlainText().split(u'\n'); }
    QCheckBox* check(const char* name) const { return batch->BoxInitialize->findChild<QCheckBox*>(name); }
    void TearDown() override
    {
        if (w)
            w->FormClose();
    }
};

TEST_F(BatchMenuWindow, InicCalibIsCheckedOnEveryOpeningAndCancelLogs)
{
    open();
    EXPECT_EQ(batch->MBatch->title(), "Batch");
    batch->MInitialize->trigger();
    ASSERT_TRUE(batch->BoxInitialize->isVisible());
    EXPECT_EQ(batch->BoxInitialize->title(), "Initialize");
    const QList<std::tuple<const char*, const char*, bool>> rows{
        {"CBArhiva", "Inic Arhiva", false}, {"CBRezima", "Inic Rezima", false},
        {"CBParams", "Inic Params", true},  {"CBStatist", "Inic Statist", true},
        {"CBDebug", "Inic Debug", true},    {"CBCalib", "Inic Calib", true},
    };
    for (const auto& [name, text, checked] : rows) {
        QCheckBox* c = check(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->text(), text);
        EXPECT_EQ(c->isChecked(), checked) << name;
        EXPECT_TRUE(c->isEnabled()) << name;
    }
    QTest::qWait(50);
    const QString folder = QDir(qEnvironmentVariable("KILN_BUILD_DIR")).filePath("screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(w->grab().save(QDir(folder).filePath("initialize-box.png")));

    check("CBCalib")->setChecked(false);
    batch->BInicCancel->click();
    EXPECT_FALSE(batch->BoxInitialize->isVisible());
    EXPECT_EQ(memo().last(), "Initialisation Cancel !");
    batch->MInitialize->trigger();
    EXPECT_TRUE(check("CBCalib")->isChecked());
}

TEST_F(BatchMenuWindow, HistoryAndSchedulesOffAreCheckedAndLocked)
{
    open("EnableHistory=0\r\nEnableSchedule=0\r\n");
    batch->MInitialize->trigger();
    for (const char* name : {"CBArhiva", "CBRezima"}) {
        EXPECT_TRUE(check(name)->isChecked()) << name;
        EXPECT_FALSE(check(name)->isEnabled()) << name;
    }
}

TEST_F(BatchMenuWindow, OkInitializesTheCheckedAreasInOrder)
{
    open();
    auto bus = std::make_shared<sim::SimBus>(sim::SimOptions{});
    w->state().Carriers = kilntest::SimBusCarrier::factory(bus);
    batch->MInitialize->trigger();
    check("CBArhiva")->setChecked(true);
    check("CBStatist")->setChecked(false);
    batch->BInicOK->click();
    EXPECT_FALSE(batch->BoxInitialize->isVisible());
    ASSERT_TRUE(waitFor([this] { return !w->jobs().busy(); }));
    EXPECT_EQ(bus->controller(1)->initializedAreas(), (QList<int>{171, 173, 175, 176}));
    const QStringList tail = memo().mid(memo().size() - 6);
    EXPECT_EQ(tail, (QStringList{"Start initialize ", "Inic history - OK", "Inic params - OK",
                                 "Inic debug - OK", "Inic calib - OK", "Initialisation DONE !"}));
}

TEST_F(BatchMenuWindow, AdvancedItemsAndTheSerialLinkRefusal)
{
    open();
    const QStringList texts{"Measure", "Set Value", "Decision", "Outs", "Action", "MKM"};
    QStringList seen;
    for (QAction* a : batch->MAdvanced->actions())
        seen << a->text();
    EXPECT_EQ(seen, texts);
    EXPECT_FALSE(batch->AdvancedItems[1]->isEnabled());
    EXPECT_FALSE(batch->AdvancedItems[3]->isEnabled());
    w->state().CommSetup.Type = 0;
    batch->AdvancedItems[0]->trigger();
    EXPECT_EQ(messages, QStringList{"You must use NET communication !"});
    EXPECT_FALSE(batch->AdvancedItems[0]->isChecked());
    EXPECT_FALSE(QFile::exists(QDir(dir.filePath("docs")).filePath("KD-Measure.cli")));
}

TEST_F(BatchMenuWindow, MissingMonitorProgramIsReported)
{
    open();
    batch->monitorProgram = dir.filePath("no-such-monitor");
    batch->AdvancedItems[2]->trigger();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith("Error starting Decision! ;")) << messages[0].toStdString();
    EXPECT_FALSE(batch->AdvancedItems[2]->isChecked());
    EXPECT_EQ(batch->monitorProcess(2), nullptr);
}

} // namespace
