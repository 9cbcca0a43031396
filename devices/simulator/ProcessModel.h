#pragma once
// How a drying kiln moves over simulated time: heating, the twelve drying steps and conditioning
// of the running schedule, cooling and the end, then the next batch. Stateless: every value is a
// function of the time and the schedule page, so any moment can be asked for in any order.
#include <QByteArray>

namespace sim {

struct KilnState
{
    int phase = 1;     // history phase codes: 2 heating, 4 drying, 5 conditioning, 6 cooling, 7 end
    int step = 0;      // 1..13 while drying or conditioning
    int temp = 200;    // tenths of a degree
    int setTemp = 200; // tenths
    int emc = 150;     // tenths of a percent
    int setEmc = 150;  // tenths
    int mc = 600;      // tenths of a percent, mean of the probes
    int fan = 0;       // tenths of a percent
    int valve = 0;     // heating valve opening, percent
    int flaps = 0;     // flaps opening, percent
    int batch = 1;     // batches finished since the start, plus one
    qint64 hours = 0;  // hours of running
    qint64 energyKwh = 0;
    int outputs = 0; // relay word: bit 0 valve open, 1 valve close, 2 fan left, 3 fan right, 4 flaps open,
                     // 5 flaps close, 6 sprayers, 7 extra drying, 8 circulation pump, 9 alarm
};

class ProcessModel
{
public:
    // Length of one batch in simulated hours.
    static constexpr int BatchHours = 96;
    // The state at a simulated time (ms since the start) for a schedule page's 256 data bytes.
    static KilnState at(qint64 ms, const QByteArray& schedulePage, bool newFormat);
};

} // namespace sim
