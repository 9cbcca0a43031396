#pragma once
// kdtool's schedule commands: the drying schedules read from the controller into a schedules file,
// compared with one or written from one (the KD-770 by its schedule commands, other models by
// pages, as the menu commands do), and one schedule of a file printed as the grid shows it. The
// exit status: 0 success, 1 the operation failed, 2 a wrong command line.
#include "cli/KdToolCommand.h"

namespace conf {

// schedules read|compare|write [--first P --last P] FILE.bin
int RunSchedules(const KdToolCommand& c);
// schedule show --page P [--verconf N] [--start N] FILE.bin
int RunScheduleShow(const KdToolCommand& c);

} // namespace conf
