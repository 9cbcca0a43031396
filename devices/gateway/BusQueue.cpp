#include "gateway/BusQueue.h"
#include "gateway/BusBackend.h"
#include "gateway/GatewayLine.h"
#include "gateway/GatewayLog.h"

namespace gateway {

BusQueue::BusQueue(BusBackend* backend, int maxQueued, QObject* parent)
    : QObject(parent), m_backend(backend), m_maxQueued(qMax(1, maxQueued))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &BusQueue::onTimer);
    connect(m_backend, &BusBackend::received, this, &BusQueue::onReceived);
    connect(m_backend, &BusBackend::sent, this, &BusQueue::onSent);
    connect(m_backend, &BusBackend::failed, this, &BusQueue::onFailed);
}

bool BusQueue::enqueue(quint64 owner, const QByteArray& frame, const ClientSettings& settings, Callback done)
{
    if (freeSlots() <= 0)
        return false;
    m_queue.push_back({owner, frame, settings, std::move(done)});
    ++m_stats.requests;
    if (!m_active && !m_startScheduled) {
        // Started from the event loop, so that callers finish queueing a whole line first and
        // no callback runs inside enqueue().
        m_startScheduled = true;
        QMetaObject::invokeMethod(this, &BusQueue::startNext, Qt::QueuedConnection);
    }
    return true;
}

void BusQueue::cancel(quint64 owner)
{
    std::erase_if(m_queue, [owner](const Request& r) { return r.owner == owner; });
    if (m_active && m_current.owner == owner && !m_abandoned) {
        m_current.done = nullptr;
        m_abandoned = true;
        ++m_stats.abandoned;
        GatewayLog::frame(QStringLiteral("request on the bus has no client any more; no further attempts"));
        if (m_state == State::Waiting && m_framer.answer().isEmpty() &&
            m_timer.remainingTime() > m_departedWaitMs)
            m_timer.start(m_departedWaitMs);
    }
}

void BusQueue::arm(int ms)
{
    const qint64 left = qMax<qint64>(0, m_maxHoldMs - m_held.elapsed());
    m_timer.start(int(qMin<qint64>(ms, left)));
}

void BusQueue::startNext()
{
    m_startScheduled = false;
    if (m_active || m_queue.empty())
        return;
    m_current = std::move(m_queue.front());
    m_queue.pop_front();
    m_active = true;
    m_attempt = 0;
    m_abandoned = false;
    m_held.start();

    QString why;
    if (!m_backend->open(&why)) {
        finish(BusResult::Status::NotConnect);
        return;
    }
    if (!m_backend->setLine(m_current.settings.line, &why)) {
        GatewayLog::warning(
            QStringLiteral("cannot set line to %1: %2").arg(m_current.settings.line.describe(), why));
        finish(BusResult::Status::NotConnect);
        return;
    }
    startAttempt();
}

void BusQueue::startAttempt()
{
    ++m_attempt;
    const qsizetype late = m_backend->discardInput();
    if (late > 0) {
        m_stats.lateBytes += quint64(late);
        GatewayLog::frame(QStringLiteral("dropped %1 late bytes").arg(late));
    }
    m_framer.reset(AnswerFramer::protocolOf(m_current.frame));
    m_state = State::Writing;
    GatewayLog::frame(QStringLiteral("bus <- %1 (attempt %2/%3)")
                          .arg(QString::fromLatin1(GatewayLine::printable(m_current.frame)))
                          .arg(m_attempt)
                          .arg(m_current.settings.retries));
    // The write may report completion at once (simulated bus), so the timer is set first.
    const LineSettings& line = m_current.settings.line;
    arm(m_current.settings.transmitTimeOutMs + line.transmitMs(m_current.frame.size()));
    m_stats.charsOut += quint64(m_current.frame.size());
    if (!m_backend->send(m_current.frame)) {
        m_timer.stop();
        if (m_active && m_state == State::Writing)
            finish(BusResult::Status::NotConnect);
    }
}

void BusQueue::onSent()
{
    if (!m_active || m_state != State::Writing)
        return;
    m_state = State::Waiting;
    // The operating system takes the bytes before they are on the wire: the answer time starts
    // after the request's own transmission time.
    const LineSettings& line = m_current.settings.line;
    arm(m_current.settings.timeOutMs + line.transmitMs(m_current.frame.size()));
}

void BusQueue::onReceived(const QByteArray& bytes)
{
    if (!m_active || m_state == State::Idle || m_framer.complete()) {
        m_stats.lateBytes += quint64(bytes.size());
        GatewayLog::frame(
            QStringLiteral("dropped late bytes %1").arg(QString::fromLatin1(GatewayLine::printable(bytes))));
        return;
    }
    const qsizetype used = m_framer.feed(bytes);
    m_stats.charsIn += quint64(used);
    if (used < bytes.size())
        m_stats.lateBytes += quint64(bytes.size() - used);
    if (m_framer.complete())
        finish(BusResult::Status::Answer);
}

void BusQueue::onTimer()
{
    if (!m_active)
        return;
    if (!m_framer.answer().isEmpty())
        GatewayLog::frame(QStringLiteral("incomplete answer %1")
                              .arg(QString::fromLatin1(GatewayLine::printable(m_framer.answer()))));
    if (m_attempt < m_current.settings.retries && !m_abandoned) {
        if (m_held.elapsed() < m_maxHoldMs) {
            ++m_stats.retries;
            startAttempt();
            return;
        }
        ++m_stats.heldTooLong;
        GatewayLog::info(QStringLiteral("request gave up after %1 of %2 attempts: it held the bus for %3 ms, "
                                        "the most one request may")
                             .arg(m_attempt)
                             .arg(m_current.settings.retries)
                             .arg(m_maxHoldMs));
    }
    finish(BusResult::Status::TimeOut);
}

void BusQueue::onFailed(const QString& why)
{
    Q_UNUSED(why);
    if (m_active && m_state != State::Idle)
        finish(BusResult::Status::NotConnect);
}

void BusQueue::finish(BusResult::Status status)
{
    m_timer.stop();
    BusResult result;
    result.status = status;
    result.attempts = m_attempt;
    switch (status) {
    case BusResult::Status::Answer:
        result.answer = m_framer.answer();
        ++m_stats.answers;
        GatewayLog::frame(
            QStringLiteral("bus -> %1").arg(QString::fromLatin1(GatewayLine::printable(result.answer))));
        break;
    case BusResult::Status::TimeOut:
        ++m_stats.timeOuts;
        GatewayLog::frame(QStringLiteral("no answer after %1 attempts").arg(m_attempt));
        break;
    case BusResult::Status::NotConnect:
        ++m_stats.notConnected;
        break;
    }
    Callback done = std::move(m_current.done);
    m_current = Request{};
    m_active = false;
    m_abandoned = false;
    m_state = State::Idle;
    if (!m_queue.empty() && !m_startScheduled) {
        m_startScheduled = true;
        QMetaObject::invokeMethod(this, &BusQueue::startNext, Qt::QueuedConnection);
    }
    if (done)
        done(result);
}

} // namespace gateway
