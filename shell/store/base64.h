#pragma once
// Standard Base64 (RFC 4648 alphabet with "+" and "/", "=" padding, no line breaks), for the
// profile photo the pages show as a data URL.
#include <cstdint>
#include <string>
#include <string_view>

namespace zelnar::store {

std::string base64_encode(std::string_view bytes);

}  // namespace zelnar::store
