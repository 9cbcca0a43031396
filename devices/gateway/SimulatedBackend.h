#pragma once
// The bus of simulated controllers (kiln-sim's devices) inside the gateway: each request goes to the
// simulated line and each answer comes back after its delay, so a late answer really arrives late
// and is dropped like one from a real line.
#include "gateway/BusBackend.h"
#include <memory>

namespace sim {
class SimBus;
struct SimOptions;
} // namespace sim

namespace gateway {

class SimulatedBackend : public BusBackend
{
    Q_OBJECT
public:
    explicit SimulatedBackend(const sim::SimOptions& options, QObject* parent = nullptr);
    ~SimulatedBackend() override;

    bool open(QString* error) override;
    bool isOpen() const override { return true; }
    bool setLine(const LineSettings& line, QString* error) override;
    qsizetype discardInput() override { return 0; }
    bool send(const QByteArray& frame) override;
    QString describe() const override;

    sim::SimBus& bus() { return *m_bus; }

private:
    std::unique_ptr<sim::SimBus> m_bus;
    quint64 m_generation = 0;
};

} // namespace gateway
