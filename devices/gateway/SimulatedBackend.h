#pragma once
// The bus of simulated controllers (kiln-sim's devices) inside the gateway: each request goes to the
// simulated line and each answer comes back after its delay, so a late answer really arrives late
// and is dropped like one from a real line.
//
// With the line-time model on (--baud N), the line is paced as a real half-duplex RS-485 line:
// a request goes out once the line is free, its characters take their time, then the turnaround,
// then the answer's own characters; the answer is handed over no earlier than its last character
// would have arrived. Without it (--baud 0) answers come at once, for tests and tools that want
// the bus fast.
#include "gateway/BusBackend.h"
#include <QElapsedTimer>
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

    // The time a request of requestChars and its answer of answerChars take on the paced line,
    // from the request's first character to the answer's last: both frames' characters (11 bits
    // each at the --baud rate) and the turnaround between them. 0 when the line model is off.
    int lineTimeMs(qsizetype requestChars, qsizetype answerChars) const;

private:
    // Hands bytes over once the clock has reached dueNs (a timer may wake a little early).
    void deliverAt(qint64 dueNs, const QByteArray& bytes, quint64 generation);

    std::unique_ptr<sim::SimBus> m_bus;
    quint64 m_generation = 0;
    QElapsedTimer m_clock;
    qint64 m_lineFreeNs = 0; // when the last answer's last character leaves the line
};

} // namespace gateway
