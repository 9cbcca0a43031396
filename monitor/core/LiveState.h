#pragma once
// What the monitor's HTTP pages tell beyond the variable table: when each variable last answered,
// how many exchanges with the gateway were answered, whether the gateway is connected and how
// many archive times failed. Owned by the main thread, beside the table.
#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace monitor {

struct TLiveState
{
    // Milliseconds since 1970 of each variable's last answer (a value or an error); 0 never.
    std::vector<qint64> ReadingTime = std::vector<qint64>(1024, 0);
    quint64 PollCycles = 0;    // reply lines taken from the gateway
    quint64 ArchiveErrors = 0; // archive times that failed
    uint8_t PollState = 0;     // TPollState of the polling thread (4 stopped)
    // How long the last whole polling pass over the table took (0 before one was measured); a pass
    // broken by a lost link, a pause or a stop is not measured.
    qint64 CycleMs = 0;

    // A pass counts at least this long: the list looks at the ages once a second, and a pass of a
    // few milliseconds must not grey values between two looks.
    static constexpr qint64 MinCycleMs = 1000;

    void Record(int index, qint64 ms)
    {
        if (index >= 0 && index < static_cast<int>(ReadingTime.size()))
            ReadingTime[static_cast<size_t>(index)] = ms;
    }
    // A new table: nothing has answered yet.
    void ClearReadings() { std::fill(ReadingTime.begin(), ReadingTime.end(), 0); }
    qint64 Time(int index) const
    {
        return (index >= 0 && index < static_cast<int>(ReadingTime.size())) ? ReadingTime[size_t(index)] : 0;
    }
    // How old a reading of a variable read every `period` passes (0 and 1: every pass) may grow and
    // still be current: until one more pass has gone by without a new reading.
    qint64 StaleAfterMs(uint8_t period) const
    {
        return std::max(CycleMs, MinCycleMs) * (std::max<qint64>(period, 1) + 1);
    }
    // The variable has answered, but not for longer than the polling keeps it current.
    bool IsStale(int index, uint8_t period, qint64 nowMs) const
    {
        const qint64 read = Time(index);
        return read > 0 && nowMs - read > StaleAfterMs(period);
    }
    // Started or paused: the connection to the gateway stands.
    bool Connected() const { return PollState == 1 || PollState == 3; }
};

} // namespace monitor
