#pragma once
// Puts a new executable in place of the installed one without a moment in which the path
// holds a partial file: the new contents go to a file beside the target, are flushed to disk,
// made executable, and renamed over the target.
#include <string>
#include <string_view>

namespace zelnar::update {

// Throws UpdateError with the system's message; on failure the target is left as it was and
// the temporary file is removed.
void replace_executable(const std::string& target, std::string_view contents);

}  // namespace zelnar::update
