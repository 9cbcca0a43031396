#include "engine/InitializeAreas.h"

#include "engine/ParamTransfers.h"
#include "link/DeviceLink.h"

#include <QThread>

namespace conf {

namespace {

// A controller that initializes an area answers after its pause; 0.3 s lie between areas.
constexpr int kBetweenAreasMs = 300;

const InitializeAreas::AreaInfo kAreas[InitializeAreas::AreaCount] = {
    {171, 100, "Inic history"}, {172, 600, "Inic regimes"}, {173, 100, "Inic params"},
    {174, 100, "Inic statist"}, {175, 100, "Inic debug"},   {176, 100, "Inic calib"},
};

} // namespace

const InitializeAreas::AreaInfo& InitializeAreas::info(Area area)
{
    return kAreas[area];
}

InitializeAreas::BoxState InitializeAreas::openingState(const TConfig& config)
{
    BoxState s;
    s.enabled[History] = config.EnableHistory;
    s.checked.areas[History] = !config.EnableHistory;
    s.enabled[Schedules] = config.EnableSchedule;
    s.checked.areas[Schedules] = !config.EnableSchedule;
    for (int a = Params; a < AreaCount; ++a) {
        s.enabled[a] = true;
        s.checked.areas[a] = true;
    }
    return s;
}

InitializeAreas::InitializeAreas(ConfState& state, Operator& op)
    : sleep([](int ms) { QThread::msleep(ms); }), m_state(state), m_op(op)
{}

bool InitializeAreas::Run(const Choice& choice)
{
    m_op.AddLogLine(QStringLiteral("Start initialize "));
    DeviceLink link(m_state.CommSetup, m_state.Config, m_state.Carriers);
    if (!link.Connect() || !link.SetTimeOuts(13, 13)) {
        m_op.TellCause(link.lastError());
        link.Disconnect();
        m_op.AddLogLine(QStringLiteral("Initialisation Error !"));
        m_state.OperationFailed = true;
        return false;
    }
    ParamTransfers values(m_state, m_op);
    bool allOk = true;
    for (int a = History; a < AreaCount; ++a) {
        if (!choice.areas[a])
            continue;
        if ((a == History && !m_state.Config.EnableHistory) ||
            (a == Schedules && !m_state.Config.EnableSchedule))
            continue;
        const AreaInfo& area = kAreas[a];
        const QString start = QString::fromLatin1(area.startText);
        m_op.AddLogLine(start);
        sleep(kBetweenAreasMs);
        const bool ok = values.WriteValueExchange(link, 0, area.attribute, 1, 2, area.pauseMs, 2);
        m_op.ReplaceLogTail(start + (ok ? QStringLiteral(" - OK") : QStringLiteral(" - Error")),
                            start.size());
        allOk = allOk && ok;
    }
    sleep(kBetweenAreasMs);
    m_op.AddLogLine(QStringLiteral("Initialisation DONE !"));
    link.Disconnect();
    m_state.OperationFailed = !allOk;
    return allOk;
}

} // namespace conf
