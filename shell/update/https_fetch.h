#pragma once
// One GET with libcurl for the update check: the manifest from the HTTPS endpoint, then the
// archive. The answer's status is returned as is; only transport failures throw.
#include <cstddef>
#include <string>

namespace zelnar::update {

struct FetchOptions {
  std::string accept;         // "Accept" header; empty leaves curl's default
  std::string extra_ca_file;  // a PEM CA trusted besides the system's (tests only)
  bool https_only = true;     // also for every redirect
  std::size_t max_bytes = 0;  // the body may not be larger; 0 = no limit
};

struct FetchAnswer {
  long status = 0;
  std::string body;
};

// Throws UpdateError with curl's message when no HTTP answer arrives (no network, TLS
// failure, a body over max_bytes).
FetchAnswer fetch(const std::string& url, const FetchOptions& options);

}  // namespace zelnar::update
