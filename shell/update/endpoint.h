#pragma once
// The update endpoint address: placeholders filled in, and only HTTPS accepted.
#include <string>

#include "update/platform_info.h"

namespace zelnar::update {

// Replaces "{{current_version}}", "{{target}}", "{{arch}}" and "{{bundle_type}}", written
// plainly or percent-encoded ("%7B%7Barch%7D%7D", either hex case). Other text is kept.
std::string expand_endpoint(const std::string& endpoint, const std::string& current_version,
                            const PlatformInfo& platform);

// True for an absolute "https://host..." address (scheme case-insensitive).
bool is_https_address(const std::string& address);

}  // namespace zelnar::update
