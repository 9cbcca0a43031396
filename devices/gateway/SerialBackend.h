#pragma once
// The bus on a serial port (an RS-485 adapter or a pseudo-terminal). The port opens on the first
// request and again after it was lost, so the gateway can start before the adapter is plugged in.
#include "gateway/BusBackend.h"
#include <QSerialPort>

namespace gateway {

class SerialBackend : public BusBackend
{
    Q_OBJECT
public:
    // rs485: ask the driver to switch the transmitter on RTS while sending (Linux TIOCSRS485);
    // adapters with automatic direction control need nothing.
    SerialBackend(const QString& portName, bool rs485, QObject* parent = nullptr);
    ~SerialBackend() override;

    bool open(QString* error) override;
    bool isOpen() const override { return m_port.isOpen(); }
    bool setLine(const LineSettings& line, QString* error) override;
    qsizetype discardInput() override;
    bool send(const QByteArray& frame) override;
    QString describe() const override;

private:
    void onReadyRead();
    void onBytesWritten(qint64 n);
    void onError(QSerialPort::SerialPortError e);
    void lose(const QString& why);

    QSerialPort m_port;
    QString m_name;
    bool m_rs485;
    bool m_lineKnown = false;
    LineSettings m_line;
    qint64 m_toWrite = 0;
    bool m_reportedClosed = false;
    bool m_warnedFraming = false;
};

} // namespace gateway
