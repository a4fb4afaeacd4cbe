#pragma once
// Hands an address to the user's own browser (or mail program); the shell's window only
// ever shows the shell's own pages.
#include <string>

namespace zelnar::platform {

void open_externally(const std::string& uri);

}  // namespace zelnar::platform
