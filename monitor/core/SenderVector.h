#pragma once
// The queue of single device frames (value writes, immediate reads) that the main thread hands to
// the polling thread: a ring of ten slots under one lock, so both threads may use it.
#include <QByteArray>
#include <QMutex>
#include <array>
#include <cstdint>

namespace monitor {

// One queued device frame and the variable it concerns.
struct TSendCommand
{
    QByteArray Text;
    uint16_t Index = 0;
};

constexpr int kSenderSlots = 10;
using TIndexVector = std::array<TSendCommand, kSenderSlots>;

class TSenderVector
{
public:
    TSenderVector() { ResetSenderVector(); }

    void ResetSenderVector();
    // False, with Overflow set and the command dropped, when all ten slots are taken.
    bool PushCommand(const TSendCommand& command);
    // False when nothing waits.
    bool PopCommand(TSendCommand& command);

    // Snapshots of the state, for the window and tests.
    bool Overflow() const;
    bool Empty() const;

private:
    mutable QMutex m_lock;
    bool m_overflow = false;
    bool m_empty = true;
    uint8_t m_head = 0; // next slot to write
    uint8_t m_tail = 0; // next slot to read
    TIndexVector m_slots;
};

} // namespace monitor
