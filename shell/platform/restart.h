#pragma once
// Process restart: the running program's own file, and replacing this process with a program
// started with the same arguments (used after an installed update).
#include <string>
#include <vector>

namespace zelnar::platform {

// Absolute path of the file this process was started from. When that file has since been
// replaced, this is still the path, so it names the newly installed program. Empty if unknown.
std::string running_executable_path();

// Replaces the whole process (every thread) with `executable` run with `argv` (argv[0]
// included; empty means just the path). Open descriptors are not passed on. Returns only when
// the program could not be started, with the reason; the process then carries on as it was.
std::string restart_into(const std::string& executable, const std::vector<std::string>& argv);

}  // namespace zelnar::platform
