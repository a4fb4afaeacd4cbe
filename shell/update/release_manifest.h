#pragma once
// The release manifest ("latest.json"): the offered version and, for this platform, where the
// archive is and the text of its minisign signature file.
#include <string>

#include "update/platform_info.h"

namespace zelnar::update {

struct OfferedRelease {
  std::string version;
  std::string url;
  std::string signature;
};

// Reads the manifest body and picks this platform's entry (see platform_keys). Throws
// UpdateError when the body is not a JSON object, "version" is not text, or no platform entry
// with a non-empty "url" and "signature" exists for this build.
OfferedRelease read_release_manifest(const std::string& body, const PlatformInfo& platform);

}  // namespace zelnar::update
