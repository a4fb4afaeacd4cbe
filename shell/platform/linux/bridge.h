#pragma once
// The page-to-native command bridge of the main web view.
#include <webkit2/webkit2.h>

#include "core/command_table.h"

namespace zelnar {

// Adds the bridge's scripts and its message handler to `manager`. Inline commands run on
// the event thread as their messages arrive; pool commands run on worker threads and their
// replies are settled back on the event thread. `table` must outlive the manager.
void attach_bridge(WebKitUserContentManager* manager, const CommandTable& table);

}  // namespace zelnar
