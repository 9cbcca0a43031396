#pragma once
// The one queue in front of the bus: requests of all clients wait in arrival order, one is on the
// line at a time, each attempt waits at most the client's time-out for a complete answer and is
// repeated up to the client's attempt count. One request holds the bus for at most the hold limit,
// whatever its time-out and attempts, and a request whose client has gone makes no new attempt.
// Bytes that arrive between requests are late answers of an earlier one and are dropped before
// the next request goes out.
#include "gateway/AnswerFramer.h"
#include "gateway/ClientSettings.h"
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>

namespace gateway {

class BusBackend;

struct BusResult
{
    enum class Status { Answer, TimeOut, NotConnect };
    Status status = Status::TimeOut;
    QByteArray answer;
    int attempts = 0;
};

struct BusStats
{
    quint64 requests = 0, answers = 0, timeOuts = 0, notConnected = 0, retries = 0, lateBytes = 0;
    quint64 heldTooLong = 0; // requests ended by the hold limit with attempts left
    quint64 abandoned = 0;   // requests on the line whose client left; no attempt after that
    // Characters of the frames on the line: requests sent (every attempt) and answers taken.
    quint64 charsOut = 0, charsIn = 0;
};

class BusQueue : public QObject
{
    Q_OBJECT
public:
    using Callback = std::function<void(const BusResult&)>;

    BusQueue(BusBackend* backend, int maxQueued, QObject* parent = nullptr);

    // The longest one request may hold the bus, all its attempts together (at least 1 ms).
    void setMaxHoldMs(int ms) { m_maxHoldMs = qMax(1, ms); }
    int maxHoldMs() const { return m_maxHoldMs; }
    // How long the attempt under way still waits once its client has left, when no byte of an
    // answer has come yet (the gateway's own answer time-out).
    void setDepartedWaitMs(int ms) { m_departedWaitMs = qMax(1, ms); }

    // Queues a request of a client; false when the queue is full (the callback is then never called).
    // The callback runs from the event loop, never inside enqueue().
    bool enqueue(quint64 owner, const QByteArray& frame, const ClientSettings& settings, Callback done);
    // Forgets the requests of a client that went away. Its request on the line ends with the
    // attempt under way (an answer may be on the wire), unseen and without another attempt; that
    // attempt waits no longer than the departed wait unless an answer is already arriving.
    void cancel(quint64 owner);
    // Requests waiting, the one on the line included.
    int pending() const { return int(m_queue.size()) + (m_active ? 1 : 0); }
    int freeSlots() const { return m_maxQueued - pending(); }
    const BusStats& stats() const { return m_stats; }

private:
    struct Request
    {
        quint64 owner = 0;
        QByteArray frame;
        ClientSettings settings;
        Callback done;
    };
    enum class State { Idle, Writing, Waiting };

    void startNext();
    void startAttempt();
    void onReceived(const QByteArray& bytes);
    void onSent();
    void onTimer();
    void onFailed(const QString& why);
    void finish(BusResult::Status status);
    // Starts the timer for ms, or for what is left of the request's hold time when that is less.
    void arm(int ms);

    BusBackend* m_backend;
    int m_maxQueued;
    std::deque<Request> m_queue;
    bool m_active = false;
    Request m_current;
    int m_attempt = 0;
    bool m_abandoned = false; // the current request's client left
    QElapsedTimer m_held;     // since the current request went on the bus
    int m_maxHoldMs = 10000;
    int m_departedWaitMs = 500;
    State m_state = State::Idle;
    AnswerFramer m_framer;
    QTimer m_timer;
    bool m_startScheduled = false;
    BusStats m_stats;
};

} // namespace gateway
