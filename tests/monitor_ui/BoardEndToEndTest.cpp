// Monivar on the simulated RX-88 through kiln-gateway --simulate: the panel opens on the board's
// answer, a relay click reaches the board and comes back in the relay word, and a calibration
// value written from its dialog is read back from the board.
#include "BoardFixture.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>

using namespace monitor;
using namespace monivartest;

TEST_F(BoardTest, PanelOnTheSimulatedBoardSwitchesARelayAndWritesACalibration)
{
    openBoard(true, {{"Comm/MaxPacket", "8"}});
    TProtocol& p = window->Protocol();
    ASSERT_TRUE(waitUntil([&] { return allRead(); }, 20000));
    ASSERT_EQ(p.Commands[1].RawValue, 20);
    window->MViewClick();
    TFormRX88* panel = window->BoardPanel();
    ASSERT_NE(panel, nullptr);

    // The relay word as the board has it, then "Alarm" switched by the panel.
    const int relay = row(0, 22);
    const int32_t before = p.Commands[relay].RawValue;
    ASSERT_FALSE(before & 0x0200);
    EXPECT_EQ(panel->RelayBox(9)->isChecked(), false);
    panel->RelayBox(9)->click();
    // The board's answer to the next reads carries the new word; the panel colours it.
    ASSERT_TRUE(waitUntil([&] {
        return p.Commands[relay].HasValue && p.Commands[relay].RawValue == (before | 0x0200) &&
               window->ValueCell(relay) == RelayWordText(uint16_t(before | 0x0200));
    }));
    ASSERT_TRUE(waitUntil(
        [&] { return panel->Terminal("GBRelay", "Alarm")->palette().color(QPalette::Base) == Qt::red; }));
    // Read again from the board after clearing every value: still switched.
    window->MClearClick();
    ASSERT_TRUE(waitUntil([&] { return p.Commands[relay].HasValue; }));
    EXPECT_EQ(p.Commands[relay].RawValue, before | 0x0200);

    // Calibration of the fans' output: X1 from the dialog goes to the board.
    const int x1 = row(1, 73);
    const int32_t oldX1 = p.Commands[x1].RawValue;
    const int32_t newX1 = oldX1 == 300 ? 310 : 300;
    panel->OpenOutputDialog(1, 1);
    TFAOut* d = window->OutputDialog();
    EXPECT_EQ(d->SpinEditX1->value(), oldX1);
    d->SpinEditX1->setValue(newX1);
    ASSERT_TRUE(waitUntil([&] { return !d->SaveTimer()->isActive(); })); // sent, and nothing left
    // The write was answered once the queue is empty and a later message came back.
    ASSERT_TRUE(waitUntil([&] { return window->Sender().Empty(); }));
    const int seen = replies.size();
    ASSERT_TRUE(waitUntil([&] { return replies.size() > seen + 1; }));
    window->MClearClick(); // X1 is read once a polling start or clearing; read it from the board
    ASSERT_TRUE(waitUntil([&] { return p.Commands[x1].HasValue; }));
    EXPECT_EQ(p.Commands[x1].RawValue, newX1);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
}
