#pragma once
// kdtool's language slot commands: a slot read from the controller into a language slot file,
// compared with one, or written from one. The exit status: 0 success, 1 the operation failed (a
// compare that found a difference included), 2 a wrong command line.
#include "cli/KdToolCommand.h"

namespace conf {

// lang read|compare|write --slot N FILE
int RunLang(const KdToolCommand& c);

} // namespace conf
