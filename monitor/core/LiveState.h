#pragma once
// What the monitor's HTTP pages tell beyond the variable table: when each variable last answered,
// how many exchanges with the gateway were answered, whether the gateway is connected and how
// many archive times failed. Owned by the main thread, beside the table.
#include <QtGlobal>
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
    // Started or paused: the connection to the gateway stands.
    bool Connected() const { return PollState == 1 || PollState == 3; }
};

} // namespace monitor
