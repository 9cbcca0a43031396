#pragma once
// Everything the configurator keeps for a whole run (settings records, and, as they arrive, the
// memory image and the parameter description), in one object owned by the main window and passed
// by reference, so that tests can build as many as they like.
#include "LinkSettings.h"

struct ConfState {
    TCommSetup CommSetup;
    TConfig Config;
    TBlockSetup BlockSetup;
};
