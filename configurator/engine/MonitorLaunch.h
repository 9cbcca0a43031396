#pragma once
// What the configurator prepares before it starts the monitor (Monivar) for one of the six views
// of the "Advanced" menu: the model's folder of variable descriptions, the texts of each view,
// and the monitor's settings file (.cli) pointing at the same controller through the same gateway.
#include "link/LinkSettings.h"

#include <QString>

namespace conf {

// One view of the "Advanced" menu, told apart by its tag 0..5.
struct MonitorAction
{
    int Tag = 0;
    QString MenuText;     // "Measure", "Set Value", ...
    QString Name;         // "Measure", "SetValue", ...
    QString SettingsFile; // "KD-Measure.cli"
    QString VariableFile; // "KD-Measure.var"
    QString WindowTitle;  // "Client[KD-Measure]"
    bool Enabled = true;  // "Set Value" and "Outs" are offered but not yet usable
};

// The action with the tag (0..5); tags out of range give the first action.
const MonitorAction& MonitorActionByTag(int tag);
constexpr int MonitorActionCount = 6;

// The model's folder of variable descriptions ("KD-770\" and so on, the separator of the platform
// at its end), relative to WorkingDir; empty for a model outside the family.
QString ModelFolder(unsigned unit);
// The file name proposed when the new configuration is saved: "KD-770_xxx", ... "KD-x_xxxx".
QString ProposedConfigName(unsigned unit);

// Writes the monitor's settings for the action into workingDir/action.SettingsFile, creating the
// file or updating it: other keys are left as they are, the window keys are written only where
// they are missing. False with the reason in error when the file could not be written.
bool WriteMonitorSettings(const QString& workingDir, const MonitorAction& action, const TCommSetup& comm,
                          unsigned unit, QString* error = nullptr);

} // namespace conf
