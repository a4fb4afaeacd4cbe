#pragma once
// The one command table of the program: the window's bridge and `zelnar-pro invoke` both
// dispatch through it.
#include "core/command_table.h"

namespace zelnar {

CommandTable build_command_table();

}  // namespace zelnar
