#include "gateway/SimulatedBackend.h"
#include "gateway/GatewayLog.h"
#include "simulator/SimBus.h"
#include <QTimer>

namespace gateway {

namespace {
constexpr qint64 kNsPerMs = 1000000;

// Nanoseconds that chars characters of 11 bits take at baud.
qint64 charsNs(qsizetype chars, int baud)
{
    return baud > 0 ? qint64(chars) * 11 * 1000000000LL / baud : 0;
}
} // namespace

SimulatedBackend::SimulatedBackend(const sim::SimOptions& options, QObject* parent)
    : BusBackend(parent), m_bus(std::make_unique<sim::SimBus>(options))
{
    if (!m_bus->configOk())
        GatewayLog::warning(
            QStringLiteral("simulated bus: %1; using the default devices").arg(m_bus->configError()));
    m_clock.start();
}

SimulatedBackend::~SimulatedBackend() = default;

bool SimulatedBackend::open(QString*)
{
    return true;
}

bool SimulatedBackend::setLine(const LineSettings&, QString*)
{
    return true;
}

QString SimulatedBackend::describe() const
{
    const int baud = m_bus->options().baud;
    return baud > 0 ? QStringLiteral("simulated bus, line time of %1 baud").arg(baud)
                    : QStringLiteral("simulated bus");
}

int SimulatedBackend::lineTimeMs(qsizetype requestChars, qsizetype answerChars) const
{
    const int baud = m_bus->options().baud;
    if (baud <= 0)
        return 0;
    const qint64 ns =
        charsNs(requestChars + answerChars, baud) + qint64(m_bus->options().turnaroundMs) * kNsPerMs;
    return int((ns + kNsPerMs - 1) / kNsPerMs);
}

bool SimulatedBackend::send(const QByteArray& frame)
{
    const std::vector<sim::SimReply> replies = m_bus->feed(frame);
    const quint64 generation = ++m_generation;
    Q_EMIT sent();
    const int baud = m_bus->options().baud;
    const qint64 now = m_clock.nsecsElapsed();
    // One frame on the line at a time: the request waits for an answer still on its way, and the
    // answers of one request follow each other.
    const qint64 requestStart = qMax(now, m_lineFreeNs);
    if (baud > 0)
        m_lineFreeNs = requestStart + charsNs(frame.size(), baud);
    // Each answer arrives on its own timer, like bytes from a line: one that comes after the
    // client's time-out finds the request over and is dropped by the queue as late. One still on
    // its way when the next request goes out counts as purged before that request.
    for (const sim::SimReply& reply : replies) {
        if (reply.bytes.isEmpty())
            continue;
        qint64 due = now + qint64(qMax(0, reply.delayMs)) * kNsPerMs;
        if (baud > 0) {
            // The bus's delay holds the request's own time in whole milliseconds and the
            // turnaround (and a late answer's extra wait): here the request's time is taken to the
            // nanosecond, as a line has it, then the rest of the delay, then the answer's characters.
            const int requestMs = m_bus->lineTimeMs(frame.size());
            const qint64 afterRequestNs = qint64(qMax(0, reply.delayMs - requestMs)) * kNsPerMs;
            due = qMax(m_lineFreeNs, requestStart + charsNs(frame.size(), baud) + afterRequestNs) +
                  charsNs(reply.bytes.size(), baud);
            m_lineFreeNs = due;
        }
        deliverAt(due, reply.bytes, generation);
    }
    return true;
}

void SimulatedBackend::deliverAt(qint64 dueNs, const QByteArray& bytes, quint64 generation)
{
    // Always from the event loop, never inside send(); rounded up to whole milliseconds and
    // checked again on waking, so an answer is never handed over before it is due.
    const qint64 leftNs = qMax<qint64>(0, dueNs - m_clock.nsecsElapsed());
    QTimer::singleShot(int((leftNs + kNsPerMs - 1) / kNsPerMs), Qt::PreciseTimer, this,
                       [this, dueNs, bytes, generation] {
                           if (m_clock.nsecsElapsed() < dueNs) {
                               deliverAt(dueNs, bytes, generation);
                           } else if (generation == m_generation) {
                               Q_EMIT received(bytes);
                           } else {
                               GatewayLog::frame(QStringLiteral("dropped %1 late bytes").arg(bytes.size()));
                           }
                       });
}

} // namespace gateway
