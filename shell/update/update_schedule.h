#pragma once
// The self-update schedule of the running program: one check at once, then one every six
// hours for as long as the process lives, all on a detached worker thread (never the GTK
// event thread). Nothing starts when no update public key is configured.
#include <string>
#include <vector>

namespace zelnar {

// `argv` is what the program was started with; an installed update restarts with it.
void start_update_schedule(std::vector<std::string> argv);

}  // namespace zelnar
