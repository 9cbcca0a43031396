#pragma once
// The bus of simulated controllers (kiln-sim's devices) inside the gateway: each request goes to the
// simulated line and each answer comes back after its delay, so a late answer really arrives late
// and is dropped like one from a real line.
#include "BusBackend.h"
#include <memory>

namespace kilnsim {
class SimBus;
struct SimOptions;
} // namespace kilnsim

class SimulatedBackend : public BusBackend
{
    Q_OBJECT
public:
    explicit SimulatedBackend(const kilnsim::SimOptions& options, QObject* parent = nullptr);
    ~SimulatedBackend() override;

    bool open(QString* error) override;
    bool isOpen() const override { return true; }
    bool setLine(const LineSettings& line, QString* error) override;
    qsizetype discardInput() override { return 0; }
    bool send(const QByteArray& frame) override;
    QString describe() const override;

    kilnsim::SimBus& bus() { return *m_bus; }

private:
    std::unique_ptr<kilnsim::SimBus> m_bus;
    quint64 m_generation = 0;
};
