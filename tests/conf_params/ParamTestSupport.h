#pragma once
// What the parameter tests share: a configurator state connected to the simulated kiln behind the
// real gateway on loopback, with a parameter description of the examples.
#include "engine/ConfState.h"
#include "support/KilnPrograms.h"

#include <QDir>
#include <QString>

namespace paramtest {
using namespace conf;

inline QString exampleDescription(const QString& model)
{
    return QDir(qEnvironmentVariable("KILN_SOURCE_DIR"))
        .filePath(QStringLiteral("examples/KD-%1/KD-%1.prt").arg(model));
}

// Points the state's link at the gateway on the given loopback port.
inline void useGateway(ConfState& state, quint16 port)
{
    TCommSetup& c = state.CommSetup;
    c.Type = 1;
    c.TCPHost = QStringLiteral("127.0.0.1");
    c.TCPPort = QString::number(port);
    c.TimeOut = 100;
    c.Retrying = 3;
}

// The VAR of a block by name (0 when there is none).
inline TNoCommands var(const ConfState& state, uint16_t block, const QString& name)
{
    return state.Protocol.FindVar(name, block);
}

// Number of VARs of a block's section.
inline int varCount(const ConfState& state, uint16_t block)
{
    int k = 0;
    while (state.Protocol.SectionItem(block, k + 1) >= 1)
        ++k;
    return k;
}

} // namespace paramtest
