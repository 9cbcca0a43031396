#pragma once
// What the code slot tests share: a configurator state pointed at kiln-gateway --simulate on
// loopback (a controller of a model and, when asked, of a firmware version), and the slot bytes a
// fresh simulated controller of that model holds.
#include "engine/ConfState.h"
#include "simulator/Controller.h"
#include "simulator/SimBus.h"
#include "support/KilnPrograms.h"

#include <QFile>
#include <QTemporaryDir>
#include <memory>

namespace codetest {

// A bus file with one controller of the model and firmware version at address 1; false when it
// could not be written.
inline bool writeBusFile(const QString& path, int model, int version)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const QByteArray text = QStringLiteral("[Device1]\nType=controller\nAddress=1\nModel=%1\nVersion=%2\n")
                                .arg(model)
                                .arg(version)
                                .toLatin1();
    return f.write(text) == text.size();
}

// A fresh simulated controller of the model and version (kept for the whole test run).
inline sim::Controller& freshController(int model, int version = 1006)
{
    static std::map<std::pair<int, int>, std::unique_ptr<sim::SimBus>> buses;
    auto& bus = buses[{model, version}];
    if (!bus) {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("bus.ini"));
        writeBusFile(ini, model, version);
        sim::SimOptions o;
        o.config = ini;
        bus = std::make_unique<sim::SimBus>(o);
    }
    return *bus->controller(1);
}

// The 264 bytes of a page of that controller.
inline QByteArray simulatorPage(int model, int page, int version = 1006)
{
    return freshController(model, version).memory().pageBytes(page);
}

// kiln-gateway --simulate with one controller of the model and firmware version; the state's link
// goes to it, with the fault flags given. The port, 0 when the gateway did not start. dir keeps the bus file.
inline quint16 useSimulatedGateway(kilntest::RunningProgram& gateway, const QTemporaryDir& dir,
                                   conf::ConfState& state, int model, int version = 1006,
                                   const QStringList& faults = {})
{
    const QString ini = dir.filePath(QStringLiteral("bus.ini"));
    if (!writeBusFile(ini, model, version))
        return 0;
    const quint16 port =
        kilntest::startSimulatedGateway(gateway, QStringList{QStringLiteral("--config"), ini} + faults);
    conf::TCommSetup& c = state.CommSetup;
    c.Type = 1;
    c.TCPHost = QStringLiteral("127.0.0.1");
    c.TCPPort = QString::number(port);
    c.TimeOut = 100;
    c.Retrying = 3;
    state.Config.Unit = static_cast<uint16_t>(model);
    return port;
}

} // namespace codetest
