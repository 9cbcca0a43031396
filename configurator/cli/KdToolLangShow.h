#pragma once
// kdtool's look into a language slot of an image file: the header, the page check and every string
// of the string block with its stored length, as the language window reads them. The exit status:
// 0 shown (a slot whose pages fail the check included: "check: error"), 1 the file could not be
// read or has the wrong size, 2 a wrong command line.
#include "cli/KdToolCommand.h"

namespace conf {

// lang show --slot 1..5 [--model M] [--codepage N] FILE.bin (N: a Windows or an OEM code page)
int RunLangShow(const KdToolCommand& c);

} // namespace conf
