#pragma once
// Variables this program puts in its own environment for its own processes, such as how the
// web engine draws. A program it starts (the user's browser, the program itself after an
// update) gets the environment this program was started with instead.
#include <string>
#include <vector>

namespace zelnar {

// Sets `name` unless the environment already has it: a value a support person set wins.
// Call before any thread starts.
void set_own_variable(const char* name, const char* value);

// The names set_own_variable set in this process.
const std::vector<std::string>& own_variables();

// The current environment, as "NAME=value" entries, without the variables set_own_variable set.
std::vector<std::string> environment_as_started();

}  // namespace zelnar
