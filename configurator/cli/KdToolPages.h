#pragma once
// kdtool's page and slot commands: pages read, compared or written against an image file, and
// code or language slot files laid into or saved from an image file. The exit status: 0 success,
// 1 the operation failed, 2 a wrong command line.
#include "cli/KdToolCommand.h"

namespace conf {

int RunReadPages(const KdToolCommand& c);
int RunComparePages(const KdToolCommand& c);
int RunWritePages(const KdToolCommand& c);
int RunOpenSlot(const KdToolCommand& c);
int RunSaveSlot(const KdToolCommand& c);

} // namespace conf
