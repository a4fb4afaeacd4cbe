#pragma once
// `zelnar-pro invoke NAME [JSON]`: one bridge command without a window.
#include <iosfwd>
#include <optional>
#include <string>

#include "core/command_table.h"

namespace zelnar {

// Dispatches through `table` (pool commands run to completion here). Writes the JSON answer
// to `out` and returns 0, or the rejection text to `err` and returns 1.
int run_invoke(const CommandTable& table, const std::string& name,
               const std::optional<std::string>& json_args, std::ostream& out, std::ostream& err);

}  // namespace zelnar
