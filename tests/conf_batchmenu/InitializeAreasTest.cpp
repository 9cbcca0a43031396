// Initializing memory areas of a simulated KD-520 on the simulator's bus: the exchanges the
// controller receives, in order, the lines of the log, a controller that refuses, a link that does
// not open, and the box's opening state.
#include "engine/InitializeAreas.h"
#include "simulator/Controller.h"
#include "support/ScriptedOperator.h"
#include "support/SimBusCarrier.h"

#include <gtest/gtest.h>

using namespace conf;

namespace {

class Initialize : public ::testing::Test
{
protected:
    std::shared_ptr<sim::SimBus> bus = std::make_shared<sim::SimBus>(sim::SimOptions{});
    ConfState state;
    ScriptedOperator op;
    InitializeAreas init{state, op};
    QList<int> pauses;

    void SetUp() override
    {
        state.Carriers = kilntest::SimBusCarrier::factory(bus);
        state.CommSetup.TimeOut = 100;
        state.CommSetup.Retrying = 3;
        init.sleep = [this](int ms) { pauses << ms; };
    }
    QList<int> received() const { return bus->controller(1)->initializedAreas(); }
};

TEST_F(Initialize, EveryAreaInTableOrderWithItsLines)
{
    InitializeAreas::Choice all;
    std::fill(std::begin(all.areas), std::end(all.areas), true);
    EXPECT_TRUE(init.Run(all));
    EXPECT_EQ(received(), (QList<int>{171, 172, 173, 174, 175, 176}));
    EXPECT_EQ(op.log, (QStringList{"Start initialize ", "Inic history - OK", "Inic regimes - OK",
                                   "Inic params - OK", "Inic statist - OK", "Inic debug - OK",
                                   "Inic calib - OK", "Initialisation DONE !"}));
    EXPECT_EQ(pauses, (QList<int>{300, 300, 300, 300, 300, 300, 300}));
    EXPECT_FALSE(state.OperationFailed);
}

TEST_F(Initialize, FeaturesOffSkipHistoryAndSchedulesEvenWhenChecked)
{
    state.Config.EnableHistory = false;
    state.Config.EnableSchedule = false;
    const InitializeAreas::BoxState box = InitializeAreas::openingState(state.Config);
    EXPECT_TRUE(box.checked.areas[InitializeAreas::History]);
    EXPECT_FALSE(box.enabled[InitializeAreas::History]);
    EXPECT_FALSE(box.enabled[InitializeAreas::Schedules]);
    InitializeAreas::Choice choice = box.checked;
    choice.areas[InitializeAreas::Debug] = false;
    EXPECT_TRUE(init.Run(choice));
    EXPECT_EQ(received(), (QList<int>{173, 174, 176}));
}

TEST_F(Initialize, OpeningStateWithFeaturesOn)
{
    const InitializeAreas::BoxState box = InitializeAreas::openingState(state.Config);
    for (int a = 0; a < InitializeAreas::AreaCount; ++a) {
        EXPECT_TRUE(box.enabled[a]) << a;
        EXPECT_EQ(box.checked.areas[a], a >= InitializeAreas::Params) << a;
    }
}

TEST_F(Initialize, SilentControllerGivesErrorLinesAndFails)
{
    state.CommSetup.Address = 9; // nobody answers there
    state.CommSetup.Retrying = 1;
    EXPECT_FALSE(init.Run(InitializeAreas::Choice{}));
    ASSERT_EQ(op.log.size(), 6);
    EXPECT_EQ(op.log[1], "Inic params - Error");
    EXPECT_EQ(op.log[4], "Inic calib - Error");
    EXPECT_EQ(op.log.last(), "Initialisation DONE !");
    EXPECT_TRUE(state.OperationFailed);
    EXPECT_TRUE(received().isEmpty());
}

TEST_F(Initialize, LinkThatDoesNotOpen)
{
    state.Carriers = {};
    state.CommSetup.Type = 1;
    state.CommSetup.TCPHost = QStringLiteral("127.0.0.1");
    state.CommSetup.TCPPort = QStringLiteral("1"); // nothing listens on port 1
    EXPECT_FALSE(init.Run(InitializeAreas::Choice{}));
    EXPECT_EQ(op.log, (QStringList{"Start initialize ", "Initialisation Error !"}));
    EXPECT_TRUE(state.OperationFailed);
}

} // namespace
