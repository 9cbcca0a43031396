// The trend model fed by the values Monivar polls from kiln-gateway --simulate: points in time
// order, gaps for errors and for a stop, and rings that stay bounded.
#include "MonivarFixture.h"

using namespace monivartest;

namespace {

// Temperatura reads a number; the command 0x77 does not exist on the controller, so 'Nema'
// always answers with an error.
const char* const kTrendVar = "PROT Kavelund\n"
                              "VAR 'Temperatura' 1 1 ro 0 0 0 1 2 3 0 1f\n"
                              "VAR 'Tura' 1 1 rw 1 9999 101 1 2 12 0 d\n"
                              "VAR 'Nema' 1 1 ro 0 0 0 119 119 1 0 d\n"
                              "VAR 'Faza' 1 1 ro 0 7 0 1 2 9 0 s 'a' 'b' 'c' 'd' 'e' 'f' 'g' 'h'\n";

std::vector<TTrendPoint> all(const TTrendRing* ring)
{
    return ring ? ring->Range(std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max())
                : std::vector<TTrendPoint>{};
}

bool hasNumbers(const TTrendRing* ring, size_t count)
{
    size_t n = 0;
    for (const TTrendPoint& p : all(ring))
        n += p.isGap() ? 0 : 1;
    return n >= count;
}

// Like waitUntil, but the condition is checked after every single reply: each round handles only
// the events pending at that moment (the polling thread waits for one reply to be handled before
// it sends the next message), so a state that lasts one reply is never skipped.
template <typename Pred> bool waitEachReply(Pred pred, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!pred()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(1);
    }
    return true;
}

} // namespace

TEST_F(MonivarTest, PolledValuesReachTheTrendsInOrderWithGapsForErrorsAndStops)
{
    openWindow(kTrendVar);
    // Every polled value is kept (no spacing), four points at most per variable: the rings stay
    // bounded however long the polling goes on.
    window->Trends() = TTrendModel(4, 0);
    ASSERT_TRUE(waitUntil([&] { return hasNumbers(window->Trends().Ring("Temperatura"), 4); }));
    ASSERT_TRUE(waitUntil([&] { return hasNumbers(window->Trends().Ring("Tura"), 2); }));
    EXPECT_EQ(window->Trends().Ring("Temperatura")->Size(), 4u);

    // Room for every point of the rest of the test (polling is fast on loopback): the gap of a
    // stop stays in the ring between the values before and after it.
    window->Trends() = TTrendModel(100000, 0);
    TTrendModel& trends = window->Trends();
    ASSERT_TRUE(waitUntil([&] { return hasNumbers(trends.Ring("Temperatura"), 2); }));
    ASSERT_TRUE(waitUntil([&] { return trends.Ring("Nema") != nullptr; }));
    window->StopPolling();
    const std::vector<TTrendPoint> stopped = all(trends.Ring("Temperatura"));
    ASSERT_FALSE(stopped.empty());
    EXPECT_TRUE(stopped.back().isGap());
    window->StartPolling();
    ASSERT_TRUE(waitUntil([&] { return all(trends.Ring("Temperatura")).size() > stopped.size(); }));
    window->StopPolling();
    {
        const std::vector<TTrendPoint> points = all(trends.Ring("Temperatura"));
        EXPECT_FALSE(points.front().isGap());
        EXPECT_FALSE(points[stopped.size()].isGap()); // the first value after the restart
        EXPECT_EQ(std::count_if(points.begin(), points.end(), [](const TTrendPoint& p) { return p.isGap(); }),
                  2); // the two stops
    }
    window->StartPolling();
    ASSERT_TRUE(waitUntil([&] { return !all(trends.Ring("Temperatura")).back().isGap(); }));

    const std::vector<TTrendPoint> temperature = all(trends.Ring("Temperatura"));
    for (size_t i = 1; i < temperature.size(); ++i)
        EXPECT_LE(temperature[i - 1].ms, temperature[i].ms);
    double shown = 0.0;
    ASSERT_TRUE(ParseFixed(window->ValueCell(1), shown));
    EXPECT_EQ(temperature.back().value, shown);
    // The variable in error is one gap, never a number; a pick list has no trend.
    const std::vector<TTrendPoint> missing = all(trends.Ring("Nema"));
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(missing[0].isGap());
    EXPECT_TRUE(window->Protocol().Commands[3].HasError);
    EXPECT_EQ(trends.Ring("Faza"), nullptr);
    EXPECT_TRUE(hasNumbers(trends.Ring("Tura"), 1));
}
