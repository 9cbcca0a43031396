#pragma once
// What the language slot tests share: a configurator state pointed at kiln-gateway --simulate on
// loopback, and slot contents put into an image the way a read or a file would leave them.
#include "engine/ConfState.h"
#include "support/KilnPrograms.h"

#include <QByteArray>
#include <QStringList>

namespace langtest {

// kiln-gateway --simulate for the model; the state's link goes to it. The port, 0 when the gateway
// did not start.
inline quint16 useSimulatedGateway(kilntest::RunningProgram& gateway, conf::ConfState& state, int model)
{
    const quint16 port = kilntest::startSimulatedGateway(
        gateway, QStringList{QStringLiteral("--model"), QString::number(model)});
    conf::TCommSetup& c = state.CommSetup;
    c.Type = 1;
    c.TCPHost = QStringLiteral("127.0.0.1");
    c.TCPPort = QString::number(port);
    c.TimeOut = 200;
    c.Retrying = 3;
    state.Config.Unit = static_cast<uint16_t>(model);
    return port;
}

// A slot's linear contents with a header in the layout of every model but the KD-770.
inline QByteArray slotBytes(int version, int revision, const QByteArray& name, const QByteArray& date,
                            int length = 7168)
{
    QByteArray s(length, char(0xFF));
    s[0] = char(version >> 8);
    s[1] = char(version & 0xFF);
    s[2] = char(revision >> 8);
    s[3] = char(revision & 0xFF);
    s.replace(4, 7, name.leftJustified(6, ' ', true) + '\0');
    s.replace(11, 12, date.leftJustified(11, ' ', true) + '\0');
    for (int i = 23; i < 1175; ++i)
        s[i] = char(i * 7);
    return s;
}

// Lays linear slot contents over the image's pages from first on, sealed with the first 4 bytes.
inline void putSlot(conf::MemoryImage& image, uint16_t first, const QByteArray& bytes, uint16_t size = 256)
{
    image.LinearBuffer.assign(bytes.begin(), bytes.end());
    image.LinearToPages(first, 0, uint32_t(bytes.size()), uint32_t(bytes.size()), size);
}

} // namespace langtest
