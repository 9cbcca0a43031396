#pragma once
// The values the polling brings, kept over time for the trend view: one bounded ring of points per
// variable, a gap where a value was in error or missing, loading of the database archive's past,
// and decimation of a time window to a few points per pixel column for drawing.
#include "core/DatabaseArchive.h"
#include "core/UCommands.h"

#include <QString>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

namespace monitor {

// One point of a trend; a NaN value is a gap (the line stops there and starts again later).
struct TTrendPoint
{
    qint64 ms = 0; // milliseconds since 1970-01-01 UTC
    double value = 0.0;
    bool isGap() const { return std::isnan(value); }
};

inline constexpr double kTrendGap = std::numeric_limits<double>::quiet_NaN();

// The points of one variable, oldest first, never more than its capacity: the oldest go first.
class TTrendRing
{
public:
    explicit TTrendRing(size_t capacity = 0) : m_capacity(capacity) {}
    void Push(const TTrendPoint& point);
    size_t Size() const { return m_points.size(); }
    size_t Capacity() const { return m_capacity; }
    const TTrendPoint& At(size_t i) const { return m_points[(m_start + i) % m_points.size()]; }
    const TTrendPoint* Last() const { return m_points.empty() ? nullptr : &At(m_points.size() - 1); }
    // The points with from <= ms <= to, oldest first.
    std::vector<TTrendPoint> Range(qint64 from, qint64 to) const;

private:
    size_t firstAtOrAfter(qint64 ms) const;
    size_t m_capacity;
    size_t m_start = 0; // index of the oldest point once the ring is full
    std::vector<TTrendPoint> m_points;
};

class TTrendModel
{
public:
    // Points per variable: 24 hours at one point every 5 seconds.
    static constexpr size_t DefaultCapacity = 17280;
    static constexpr qint64 DefaultSpacingMs = 5000;

    explicit TTrendModel(size_t capacity = DefaultCapacity, qint64 spacingMs = DefaultSpacingMs)
        : m_capacity(capacity), m_spacingMs(spacingMs)
    {}

    // Takes variable index's current value at ms: a number of a numeric kind is a point, an error
    // or a missing value a gap. A number within the spacing of the last point is not kept (the
    // window's resolution), but a gap and the first number after one always are.
    void Record(const TProtocol& protocol, int index, qint64 ms);
    // A gap in variable index's trend at ms (readings of it went missing since its last point).
    void RecordGap(const TProtocol& protocol, int index, qint64 ms);
    // A gap in every trend (polling stopped or the connection lost).
    void RecordGapAll(qint64 ms);
    // Puts archived readings in front of what was polled since (rows oldest first); rows at or
    // after a variable's first polled point are left out.
    void LoadArchive(const std::vector<TArchiveRow>& rows);
    void Clear() { m_rings.clear(); }

    const TTrendRing* Ring(const QString& name) const;
    std::vector<QString> Names() const;
    size_t Capacity() const { return m_capacity; }

private:
    TTrendRing& ring(const QString& name);
    void push(TTrendRing& r, const TTrendPoint& point);
    size_t m_capacity;
    qint64 m_spacingMs;
    std::unordered_map<QString, TTrendRing> m_rings;
};

// The points of [from, to] reduced for drawing into at most `buckets` columns: each column keeps
// its lowest and highest value in their order, and a gap inside a column is kept as a gap.
std::vector<TTrendPoint> DecimateTrend(const std::vector<TTrendPoint>& points, qint64 from, qint64 to,
                                       int buckets);

} // namespace monitor
