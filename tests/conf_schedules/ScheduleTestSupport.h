#pragma once
// What the schedule tests share: the simulator's schedule pages as a fresh simulated controller of
// a model holds them, and a configurator state pointed at kiln-gateway --simulate on loopback.
#include "engine/ConfState.h"
#include "simulator/Controller.h"
#include "simulator/SimBus.h"
#include "support/KilnPrograms.h"

#include <QByteArray>
#include <QStringList>
#include <map>
#include <memory>

namespace schedtest {

constexpr int kScheduleBytes = 107; // LenRezim: the bytes the schedule commands carry

// Page bytes (264) of a fresh simulated controller of the model.
inline QByteArray simulatorPage(int model, int page)
{
    static std::map<int, std::unique_ptr<sim::SimBus>> buses;
    auto& bus = buses[model];
    if (!bus) {
        sim::SimOptions o;
        o.model = model;
        bus = std::make_unique<sim::SimBus>(o);
    }
    return bus->controller(1)->memory().pageBytes(page);
}

inline QByteArray imageSchedule(const conf::ConfState& state, int page)
{
    return state.PageImage.SlotBytes(static_cast<uint16_t>(page)).left(kScheduleBytes);
}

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

// A second configurator on the same gateway (the controller seen from elsewhere).
inline void useSamePort(conf::ConfState& other, const conf::ConfState& state)
{
    other.CommSetup = state.CommSetup;
    other.Config.Unit = state.Config.Unit;
}

} // namespace schedtest
