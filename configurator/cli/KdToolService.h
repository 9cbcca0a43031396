#pragma once
// kdtool's service commands: the controller's clock set from the PC clock (or a moment given with
// --at) and its access level raised with the unlock codes of the settings file. The exit status:
// 0 success, 1 the operation failed, 2 a wrong command line.
#include "cli/KdToolCommand.h"

namespace conf {

// clock [--at "YYYY-MM-DD hh:mm"]
int RunClock(const KdToolCommand& c);
// unlock
int RunUnlock(const KdToolCommand& c);

} // namespace conf
