#pragma once
// kdtool's identification and code commands: the controller's type, version and boot texts
// (info), a code slot between the device and a code file (code read|compare|write) and the
// reprogramming with the wait for the controller to come back (reprogram). The exit status: 0
// success, 1 the operation failed, 2 a wrong command line.
#include "cli/KdToolCommand.h"

namespace conf {

int RunInfo(const KdToolCommand& c);
int RunCode(const KdToolCommand& c);
int RunReprogram(const KdToolCommand& c);

} // namespace conf
