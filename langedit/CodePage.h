#pragma once
// The single-byte code pages of language files: the tables live in common/ and are shared with the
// configurator's language window.
#include "common/CodePage.h"

namespace langedit {

using common::CodePage;
using common::kHiddenByteBase;

} // namespace langedit
