// The language slot rows of the real main window, offscreen, against the simulated kiln behind the
// real gateway: the popup's slot, the EEPROM > Languages commands over the switched-on slots, files
// through preset dialogs, the page check, Clear Buffer and the refresh after whole-image commands.
#include "mainwindow/LanguagePanel.h"
#include "LangTestSupport.h"
#include "mainwindow/UKDX.h"
#include "model/LanguageSlot.h"
#include "simulator/Controller.h"
#include "simulator/SimBus.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

using namespace conf;

namespace {

// The header fields of slot n as a fresh simulated controller of the model holds it.
LanguageSlotFields simulatorFields(int model, int n)
{
    sim::SimOptions o;
    o.model = model;
    sim::SimBus bus(o);
    return LanguageSlot::DecodeHeader(bus.controller(1)->languageFile(n), unsigned(model));
}

class LanguageWindow : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    kilntest::RunningProgram gateway;
    std::unique_ptr<TFormConfigKDX> w;
    LanguagePanel* panel = nullptr;
    QTimer dialogs;
    QStringList boxes;

    void SetUp() override { QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany)); }
    void TearDown() override
    {
        dialogs.stop();
        w.reset();
        QLocale::setDefault(QLocale::c());
    }

    // The window on a settings file of the model ([Protocol] and [Block] lines added), with the
    // gateway's simulated controller of that model.
    void open(int model, const QByteArray& protocol = {}, const QByteArray& block = {})
    {
        QFile f(dir.filePath("k.cli"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[Protocol]\r\nUnit=" + QByteArray::number(model) + "\r\nCaption=KD-" +
                QByteArray::number(model) + "\r\nEnableParams=0\r\nEnableSchedule=0\r\n" + protocol +
                "[Block]\r\n" + block);
        f.close();
        w = std::make_unique<TFormConfigKDX>(
            StartupContext{{"-c" + dir.filePath("k.cli")}, "/opt/kiln/ConfKDX", dir.filePath("docs")});
        ASSERT_NE(langtest::useSimulatedGateway(gateway, w->state(), model), 0u);
        panel = w->findChild<LanguagePanel*>();
        ASSERT_NE(panel, nullptr);
        w->resize(1000, 700);
        w->show();
        // The version query the window starts when it is shown runs to its end first.
        for (int i = 0; i < 3000 && w->jobs().busy(); ++i)
            QTest::qWait(10);
        ASSERT_FALSE(w->jobs().busy()) << "the version query at start";
        QObject::connect(&dialogs, &QTimer::timeout, [this] {
            if (auto* m = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                boxes << m->text();
                m->accept();
            }
        });
        dialogs.start(10);
    }

    bool wait()
    {
        for (int i = 0; i < 3000 && w->jobs().busy(); ++i)
            QTest::qWait(10);
        QTest::qWait(20);
        return !w->jobs().busy();
    }
    bool run(const char* name)
    {
        QAction* a = w->findChild<QAction*>(name);
        if (!a || !a->isEnabled())
            return false;
        a->trigger();
        return wait();
    }
    LanguageSlotFields row(int n) const
    {
        const int i = n - 1;
        return {panel->EditIDL[i]->text(), panel->EditVerL[i]->text(), panel->EditRevL[i]->text(),
                panel->EditDateL[i]->text()};
    }
    QStringList announced() const { return w->logLines().filter(" jezik : "); }
};

} // namespace

TEST_F(LanguageWindow, MenuReadReadsOnlyTheSwitchedOnSlots)
{
    open(520, "EnableLang1=0\r\nEnableLang2=1\r\nEnableLang3=0\r\nEnableLang4=1\r\nEnableLang5=0\r\n");
    EXPECT_FALSE(w->findChild<QGroupBox*>("GroupBoxLang1")->isVisible());
    EXPECT_TRUE(w->findChild<QGroupBox*>("GroupBoxLang2")->isVisible());
    EXPECT_FALSE(w->findChild<QGroupBox*>("GroupBoxLang5")->isVisible());
    panel->LanguageContextPopup(panel->EditIDL[2]);
    ASSERT_TRUE(run("MReadLanguage"));
    EXPECT_EQ(announced(), (QStringList{"Read jezik : 2", "Read jezik : 4"}));
    EXPECT_EQ(w->logLines().filter("Read EEPROM od").size(), 2);
    EXPECT_EQ(panel->LanguageSlot, 0);
    EXPECT_EQ(row(2), simulatorFields(520, 2));
    EXPECT_EQ(row(4), simulatorFields(520, 4));
    EXPECT_NE(row(2).id, "error");
    for (int n : {1, 3, 5})
        EXPECT_EQ(row(n), LanguageSlotFields{}) << n;
    const ConfState& s = w->state();
    EXPECT_EQ(s.PageImage.CountNotReceived(LanguageSlot::FirstPage(s.BlockSetup, 3), 28), 28u);
    EXPECT_TRUE(w->windowTitle().endsWith(" *"));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(LanguageWindow, PopupCommandsActOnTheSlotOfTheRow)
{
    open(520);
    // The tag of a group box or an edit names the slot; any other control none.
    panel->LanguageContextPopup(w->findChild<QGroupBox*>("GroupBoxLang2"));
    EXPECT_EQ(panel->LanguageSlot, 2);
    panel->LanguageContextPopup(w->findChild<QLabel*>("LabelConf"));
    EXPECT_EQ(panel->LanguageSlot, 0);
    panel->LanguageContextPopup(panel->EditDateL[2]);
    ASSERT_EQ(panel->LanguageSlot, 3);

    ASSERT_TRUE(run("ReadLanguage"));
    EXPECT_EQ(announced(), QStringList{"Read jezik : 3"});
    EXPECT_TRUE(w->logLines().contains("Read EEPROM od 744 ... 771 = 28 stranica"));
    const LanguageSlotFields three = simulatorFields(520, 3);
    EXPECT_EQ(row(3), three);
    EXPECT_EQ(row(1), LanguageSlotFields{});

    w->SaveDialog1 = {true, dir.filePath("three.lng"), {}};
    ASSERT_TRUE(run("SaveLanguage"));
    EXPECT_EQ(QFileInfo(dir.filePath("three.lng")).size(), 7168);

    ASSERT_TRUE(run("MClearBuffer"));
    for (int n = 1; n <= 5; ++n)
        EXPECT_EQ(row(n), LanguageSlotFields{}) << n;

    // The file goes back into slot 5: its stamps are laid anew, so the row shows its header.
    panel->LanguageContextPopup(panel->EditIDL[4]);
    w->OpenDialog1 = {true, dir.filePath("three.lng"), {}};
    ASSERT_TRUE(run("OpenLanguage"));
    EXPECT_EQ(row(5), three);
    EXPECT_TRUE(w->logLines().last().startsWith("Open file "));

    // Slot 5 of the image now differs from slot 5 of the controller.
    ASSERT_TRUE(run("CompareLanguage"));
    EXPECT_EQ(announced().last(), "Compare jezik : 5");
    EXPECT_TRUE(w->logLines().last().contains(" - razlika na ")) << w->logLines().last().toStdString();

    // One byte in the middle of a page, the trailer left as it was.
    w->state().PageImage.SetImageByte(808 + 10, 100, w->state().PageImage.ImageByte(808 + 10, 100) ^ 1);
    panel->ShowLanguageInfo(5);
    EXPECT_EQ(row(5), (LanguageSlotFields{"error", {}, {}, {}}));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(LanguageWindow, WholeImageCommandsRefreshOnlyRowsWithReceivedPages)
{
    open(770);
    const QByteArray file = [] {
        sim::SimOptions o;
        o.model = 770;
        return sim::SimBus(o).controller(1)->languageFile(4);
    }();
    ConfState& s = w->state();
    langtest::putSlot(s.PageImage, 776, file);
    s.PageImage.MarkReceived(776, 28);
    w->refreshImageViews();
    EXPECT_EQ(row(4), simulatorFields(770, 4));
    EXPECT_TRUE(row(4).revision.isEmpty());
    for (int n : {1, 2, 3, 5})
        EXPECT_EQ(row(n), LanguageSlotFields{}) << n;
}

TEST_F(LanguageWindow, ScreenshotOfTheSlotRows)
{
    open(520, "EnableLang5=0\r\n");
    ASSERT_TRUE(run("MReadLanguage"));
    // Slot 3 damaged in the image after the read: its row says so.
    w->state().PageImage.SetImageByte(744 + 5, 17, 0);
    panel->ShowLanguageInfo(3);
    QTest::qWait(50);
    const QString folder = QDir(qEnvironmentVariable("KILN_BUILD_DIR")).filePath("screenshots");
    QDir().mkpath(folder);
    ASSERT_TRUE(w->grab().save(QDir(folder).filePath("conf_language_rows.png")));
    EXPECT_EQ(row(3).id, "error");
    EXPECT_EQ(row(1), simulatorFields(520, 1));
}
