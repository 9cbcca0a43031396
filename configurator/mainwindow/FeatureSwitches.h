#pragma once
// Which of the main window's controls are shown and enabled for the model and the feature
// switches of the settings, and which arrangement the window takes. Controls are found by their
// object names, so every panel that adds a control named in the rules is switched with the rest.
#include "link/LinkSettings.h"

class QObject;

namespace conf {

namespace FeatureSwitches {

enum class LayoutMode {
    Designed,    // more than one feature group is active
    CodeOnly,    // code slot A alone (slot B's switch plays no part)
    HistoryOnly, // history alone (slot B's switch plays no part)
};

LayoutMode layoutModeFor(const TConfig& config);

// Shows/hides and enables/disables every control of the rules found under root (actions and
// widgets alike). Returns the number of controls that were found.
int apply(QObject* root, const TConfig& config);

// Visible and enabled states that the rules give a control, by object name; false when the rules
// do not name the control.
bool ruleFor(const QString& objectName, const TConfig& config, bool* visible, bool* enabled);

} // namespace FeatureSwitches

} // namespace conf
