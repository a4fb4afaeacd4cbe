#pragma once
// Text rules of the host's query strings: form-style percent decoding, and repair of byte
// strings that are not UTF-8 so every answer stays valid JSON text.
#include <optional>
#include <string>
#include <string_view>

#include "common/utf8_text.h"

namespace zelnar::lan {

using zelnar::is_valid_utf8;
using zelnar::repair_utf8;

// "+" becomes a space, "%" and two hexadecimal digits that byte, any other "%" stays as it is;
// the bytes are then read as UTF-8 with repair.
std::string percent_decode(std::string_view text);

// The decoded value of the first parameter called `name` ("a&b=1": "a" has the empty value);
// none when no parameter has that name.
std::optional<std::string> query_param(std::string_view query, std::string_view name);

}  // namespace zelnar::lan
