#pragma once
// What this build is, in the names the release manifest and the endpoint placeholders use.
#include <string>
#include <vector>

namespace zelnar::update {

struct PlatformInfo {
  std::string target;       // operating-system name, "linux"
  std::string arch;         // processor name, "x86_64" or "aarch64"
  std::string bundle_type;  // how this build is packaged: a gzip tar of the executable
};

PlatformInfo this_platform();

// Manifest keys to look for, the one naming the package kind first: "linux-x86_64-tar", then
// "linux-x86_64".
std::vector<std::string> platform_keys(const PlatformInfo& platform);

}  // namespace zelnar::update
