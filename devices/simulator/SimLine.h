#pragma once
// kiln-sim's side of a real line: a serial port or (on Linux and other Unix systems) a
// pseudo-terminal whose other end a program opens as its serial port. Bytes read go to the bus;
// answers are written when they are due (delay, late faults, line time of the answer).
#include "simulator/SimBus.h"

#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QSocketNotifier>
#include <memory>

namespace sim {

class SimLine : public QObject
{
public:
    explicit SimLine(SimBus& bus);
    ~SimLine() override;

    // Opens a pseudo-terminal; *path receives the name of the end that clients open.
    bool openPty(QString* path, QString* error);
    bool openSerial(const QString& port, int baud, QString* error);
    qint64 bytesIn() const { return m_in; }

private:
    void received(const QByteArray& bytes);
    void writeOut(const QByteArray& bytes);

    SimBus& m_bus;
    QSerialPort* m_port = nullptr;
    int m_master = -1;
    int m_slave = -1; // kept open so the line stays up (and raw) while no client has it open
    std::unique_ptr<QSocketNotifier> m_notifier;
    QElapsedTimer m_clock;
    qint64 m_lastDue = 0;
    qint64 m_in = 0;
};

} // namespace sim
