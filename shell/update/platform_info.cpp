/*
 * Describes this build from compile-time macros and derives the manifest lookup keys from that
 * description.
 */
#include "update/platform_info.h"

namespace zelnar::update {

namespace {

// The processor name is fixed when compiling; an unlisted processor gives "unknown".
constexpr const char* kArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__)
    "aarch64";
#elif defined(__i386__)
    "i686";
#elif defined(__arm__)
    "armv7";
#else
    "unknown";
#endif

}  // namespace

PlatformInfo this_platform() {
  return {"linux", kArch, "tar"};
}

std::vector<std::string> platform_keys(const PlatformInfo& platform) {
  std::string base = platform.target + "-" + platform.arch;
  return {base + "-" + platform.bundle_type, base};
}

}  // namespace zelnar::update
