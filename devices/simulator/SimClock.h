#pragma once
// The simulated time every device of one bus shares: real time sped up by a scale, or frozen and
// moved only by hand (tests), so that moving kiln values are reproducible when they must be.
#include <QDateTime>
#include <QElapsedTimer>

namespace sim {

class SimClock
{
public:
    explicit SimClock(double scale);
    // Simulated milliseconds since the bus was built.
    qint64 nowMs() const;
    void advance(qint64 ms) { m_extraMs += ms; }
    // The wall-clock moment the simulated time started from (the devices' clocks count from it).
    QDateTime start() const { return m_start; }

private:
    QElapsedTimer m_timer;
    QDateTime m_start;
    double m_scale;
    qint64 m_extraMs = 0;
};

} // namespace sim
