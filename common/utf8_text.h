#pragma once
// UTF-8 checks for text that arrives from outside (query strings, file names, queue records):
// JSON text may carry only well-formed UTF-8.
#include <string>
#include <string_view>

namespace zelnar {

// Replaces each ill-formed UTF-8 sequence (its longest valid-looking start) with U+FFFD.
std::string repair_utf8(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

}  // namespace zelnar
