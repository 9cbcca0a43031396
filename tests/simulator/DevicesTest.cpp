// Monitor variables of the controller and the RX-88 board: reads, writes, tables, texts, and
// values that move with the simulated time.
#include "FrameHelpers.h"
#include "simulator/Controller.h"
#include "simulator/ProcessModel.h"
#include "simulator/Rx88Board.h"
#include "simulator/SimBus.h"

#include <gtest/gtest.h>

using namespace sim;
using namespace common;

using namespace sim;

namespace {

SimOptions frozen()
{
    SimOptions o;
    o.timeScale = 0;
    return o;
}

QByteArray ask(SimBus& bus, char address, const std::vector<int>& bytes)
{
    const auto r = bus.feed(requestFrame(address, bytes));
    if (r.size() != 1)
        return QByteArray("<silent>");
    const QByteArray b = answerBytes(r[0].bytes);
    EXPECT_EQ(xorOf(b), 0);
    return b.chopped(1);
}

qint64 value(const QByteArray& answer)
{
    qint64 v = 0;
    for (qsizetype i = 2; i < answer.size(); ++i)
        v = (v << 8) | quint8(answer.at(i));
    return v;
}

} // namespace

TEST(SimDevices, Rx88RelayWordCalibrationAndCounters)
{
    SimBus bus(frozen());
    EXPECT_EQ(ask(bus, 'B', {0, 22, 0x02, 0x00}), QByteArray("\x00\x16\x02\x00", 4)) << "Alarm relay";
    EXPECT_EQ(ask(bus, 'B', {0, 22}), QByteArray("\x00\x16\x02\x00", 4));
    EXPECT_EQ(quint8(ask(bus, 'B', {0, 22, 0x04, 0x00}).at(0)), 0xB2) << "only ten relays";
    EXPECT_EQ(quint8(ask(bus, 'B', {1, 49, 0, 0}).at(0)), 0xB5) << "inputs cannot be written";
    // Energy counters are 32-bit.
    EXPECT_EQ(ask(bus, 'B', {1, 59}).size(), 6);
    const qint64 before = value(ask(bus, 'B', {1, 59}));
    bus.advanceTime(3600 * 1000);
    EXPECT_EQ(value(ask(bus, 'B', {1, 59})), before + 60);
    // Analog input 1 through its calibration line: X1 400 -> 0.0, X2 3600 -> 100.0 degrees.
    Rx88Board* board = bus.board(2);
    ASSERT_NE(board, nullptr);
    const int adc = board->adc(1);
    const qint64 t = value(ask(bus, 'B', {1, 48}));
    EXPECT_NEAR(double(t), (adc - 400) * 1000.0 / 3200.0, 1.0);
    EXPECT_EQ(value(ask(bus, 'B', {1, 52})), adc);
    // Raising the offset by 320 counts moves the reading by 10 degrees.
    EXPECT_EQ(ask(bus, 'B', {1, 19, 0x01, 0x40}), QByteArray("\x01\x13\x01\x40", 4));
    EXPECT_NEAR(double(value(ask(bus, 'B', {1, 48}))), double(t + 100), 1.0);
    // Calibration writes are range checked (X1 of input 1: 0..3000).
    EXPECT_EQ(quint8(ask(bus, 'B', {0, 133, 0x0F, 0xA0}).at(0)), 0xB2);
    // Fan output written as 45.3 % and read back.
    EXPECT_EQ(ask(bus, 'B', {0, 124, 0x01, 0xC5}), QByteArray("\x00\x7C\x01\xC5", 4));
    EXPECT_EQ(value(ask(bus, 'B', {0, 124})), 453);
}

TEST(SimDevices, ControllerVariablesTablesAndTexts)
{
    SimBus bus(frozen());
    EXPECT_EQ(value(ask(bus, 'A', {1, 1})), 520) << "variable 1 is the type";
    // Counters: one read fills four 32-bit members.
    const QByteArray counters = ask(bus, 'A', {3, 100});
    ASSERT_EQ(counters.size(), 2 + 4 * 4);
    EXPECT_EQ(counters.left(2), QByteArray("\x03\x64", 2));
    // Probes: eight 16-bit members around the mean moisture.
    const QByteArray probes = ask(bus, 'A', {5, 50});
    ASSERT_EQ(probes.size(), 2 + 8 * 2);
    const qint64 mc = value(ask(bus, 'A', {1, 7}));
    for (int i = 0; i < 8; ++i) {
        const int v = qint16((quint8(probes.at(2 + 2 * i)) << 8) | quint8(probes.at(3 + 2 * i)));
        EXPECT_NEAR(v, mc, mc / 3 + 20) << i;
    }
    // The info text exchange: characters, a zero, then the check byte.
    const QByteArray text = ask(bus, 'A', {40, 2});
    EXPECT_EQ(text, QByteArray("\x28\x02", 2) + QByteArray("1.006 012.0 15.03.24") + QByteArray(1, '\0'));
    EXPECT_EQ(quint8(ask(bus, 'A', {40, 7}).at(0)), 0xB1);
    // 4-byte kinds answer 4 bytes, written values echo.
    EXPECT_EQ(ask(bus, 'A', {1, 14}).size(), 6);
    EXPECT_EQ(ask(bus, 'A', {8, 11, 0xFF, 0xFF, 0xF0, 0x60}), QByteArray("\x08\x0B\xFF\xFF\xF0\x60", 6));
    EXPECT_EQ(ask(bus, 'A', {7, 11}), QByteArray("\x07\x0B\xFF\xFF\xF0\x60", 6));
    EXPECT_EQ(ask(bus, 'A', {11, 1, 0, 1}), QByteArray("\x0B\x01\x00\x01", 4)) << "an action is echoed";
    EXPECT_EQ(quint8(ask(bus, 'A', {8, 4, 0, 3}).at(0)), 0xB2) << "pick list has three items";
    EXPECT_EQ(quint8(ask(bus, 'A', {7, 1, 0, 1}).at(0)), 0xB5) << "the read command cannot write";
}

TEST(SimDevices, TheKilnMovesWithItsSchedule)
{
    SimBus bus(frozen());
    const auto temp = [&] { return value(ask(bus, 'A', {1, 3})); };
    const auto phase = [&] { return value(ask(bus, 'A', {1, 9})); };
    const auto mc = [&] { return value(ask(bus, 'A', {1, 7})); };
    EXPECT_EQ(phase(), 2) << "heating at the start";
    const qint64 cold = temp();
    bus.advanceTime(3 * 3600 * 1000);
    EXPECT_GT(temp(), cold);
    bus.advanceTime(20 * 3600 * 1000);
    EXPECT_EQ(phase(), 4) << "drying";
    const qint64 wet = mc();
    const qint64 setTemp = value(ask(bus, 'A', {1, 4}));
    EXPECT_NEAR(double(temp()), double(setTemp), 30.0) << "the air follows the set point";
    bus.advanceTime(40 * 3600 * 1000);
    EXPECT_LT(mc(), wet) << "the wood dries";
    // Choosing another schedule changes the set point the kiln follows.
    const QByteArray page = bus.controller(1)->memory().pageBytes(10 + 19).left(256);
    const KilnState other = ProcessModel::at(63LL * 3600 * 1000, page, true);
    EXPECT_EQ(ask(bus, 'A', {2, 11, 0, 20}), QByteArray("\x02\x0B\x00\x14", 4));
    EXPECT_EQ(value(ask(bus, 'A', {1, 4})), other.setTemp);
}
