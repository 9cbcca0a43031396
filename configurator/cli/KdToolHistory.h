#pragma once
// kdtool's history commands: the drying log of an image file listed newest first through the
// history window's filters and saved as the window's "Snimi" saves it. The exit status: 0 success
// (an empty history included), 1 the file could not be read or written, 2 a wrong command line.
#include "cli/KdToolCommand.h"

namespace conf {

// history export [--format 0|1|2 | --model M] [--kinds 1,2,3] [--causes 0,4] [--tura N]
//                [--start N] FILE.bin OUT.txt
int RunHistory(const KdToolCommand& c);

} // namespace conf
