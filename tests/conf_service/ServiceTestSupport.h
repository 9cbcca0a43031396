#pragma once
// What the service tests share: a configurator state pointed at kiln-gateway --simulate on
// loopback, and the controller's clock registers as another configurator reads them back.
#include "engine/ConfState.h"
#include "engine/ParamTransfers.h"
#include "link/DeviceLink.h"
#include "support/KilnPrograms.h"
#include "support/ScriptedOperator.h"

#include <QList>
#include <QStringList>

namespace servicetest {

// kiln-gateway --simulate for the model (and fault flags); the state's link goes to it. The port,
// 0 when the gateway did not start.
inline quint16 useSimulatedGateway(kilntest::RunningProgram& gateway, conf::ConfState& state, int model,
                                   const QStringList& faults = {})
{
    const quint16 port = kilntest::startSimulatedGateway(
        gateway, QStringList{QStringLiteral("--model"), QString::number(model)} + faults);
    conf::TCommSetup& c = state.CommSetup;
    c.Type = 1;
    c.TCPHost = QStringLiteral("127.0.0.1");
    c.TCPPort = QString::number(port);
    c.TimeOut = 100;
    c.Retrying = 3;
    state.Config.Unit = static_cast<uint16_t>(model);
    return port;
}

// The six clock registers (hour ... year) as the controller answers them to a read of the clock
// command: packed BCD, or binary on the KD-770. Empty when the link did not open.
inline QList<int> controllerClock(const conf::ConfState& state)
{
    conf::ConfState other;
    other.CommSetup = state.CommSetup;
    other.Config.Unit = state.Config.Unit;
    conf::ScriptedOperator op;
    conf::DeviceLink link(other.CommSetup, other.Config);
    QList<int> fields;
    if (!link.Connect() || !link.SetTimeOuts(13, 13))
        return fields;
    conf::ParamTransfers values(other, op);
    for (uint8_t a = 0; a < 6; ++a) {
        uint32_t v = 0;
        if (!values.ReadValueExchange(link, other.Config.ComTimePC, a, v))
            return {};
        fields << int(v);
    }
    link.Disconnect();
    return fields;
}

} // namespace servicetest
