#pragma once
// The device side of the gateway: something that carries request bytes to the controllers and
// delivers what comes back. The bus queue drives one backend, one request at a time.
#include "gateway/ClientSettings.h"
#include <QObject>

namespace gateway {

class BusBackend : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    ~BusBackend() override = default;

    // Opens the bus when it is closed; false (with the reason) when it cannot be opened.
    virtual bool open(QString* error) = 0;
    virtual bool isOpen() const = 0;
    // Sets baud rate and character framing; a no-op when they are already in force.
    virtual bool setLine(const LineSettings& line, QString* error) = 0;
    // Drops whatever arrived since the last request; returns how many bytes that was.
    virtual qsizetype discardInput() = 0;
    // Starts sending a request; false when it could not be handed to the bus at all.
    // sent() follows once the bytes have left the gateway.
    virtual bool send(const QByteArray& frame) = 0;
    // Where the bus is, for the log ("serial /dev/ttyUSB0", "simulated bus").
    virtual QString describe() const = 0;

Q_SIGNALS:
    void received(const QByteArray& bytes);
    void sent();
    // The bus went away (adapter unplugged, write error); it is closed and reopened on demand.
    void failed(const QString& why);
};

} // namespace gateway
