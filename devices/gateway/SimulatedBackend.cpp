#include "gateway/SimulatedBackend.h"
#include "gateway/GatewayLog.h"
#include "simulator/SimBus.h"
#include <QPointer>
#include <QTimer>

namespace gateway {

SimulatedBackend::SimulatedBackend(const sim::SimOptions& options, QObject* parent)
    : BusBackend(parent), m_bus(std::make_unique<sim::SimBus>(options))
{
    if (!m_bus->configOk())
        GatewayLog::warning(
            QStringLiteral("simulated bus: %1; using the default devices").arg(m_bus->configError()));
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
    return QStringLiteral("simulated bus");
}

bool SimulatedBackend::send(const QByteArray& frame)
{
    const std::vector<sim::SimReply> replies = m_bus->feed(frame);
    const quint64 generation = ++m_generation;
    Q_EMIT sent();
    // Each answer arrives on its own timer, like bytes from a line: one that comes after the
    // client's time-out finds the request over and is dropped by the queue as late. One still on
    // its way when the next request goes out counts as purged before that request.
    for (const sim::SimReply& reply : replies) {
        if (reply.bytes.isEmpty())
            continue;
        const QByteArray bytes = reply.bytes;
        QTimer::singleShot(qMax(0, reply.delayMs), Qt::PreciseTimer, this, [this, bytes, generation] {
            if (generation == m_generation)
                Q_EMIT received(bytes);
            else
                GatewayLog::frame(QStringLiteral("dropped %1 late bytes").arg(bytes.size()));
        });
    }
    return true;
}

} // namespace gateway
