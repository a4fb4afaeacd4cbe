#pragma once
// One update check: ask the endpoint for the release manifest, and when it offers a newer
// version for this platform, download the archive, verify its minisign signature, install the
// executable over the running one, tell the user and restart into it. Every failure ends the
// check quietly; the result says why, for tests and diagnostics only.
#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "update/platform_info.h"

namespace zelnar::update {

struct UpdateSettings {
  std::string endpoint;    // HTTPS address of latest.json, placeholders allowed
  std::string public_key;  // Base64 minisign public-key file; empty switches updates off
  std::string ca_file;     // extra trusted CA (tests only)
};

// "update_endpoint", "update_public_key", "update_ca_file" of the deployment settings.
UpdateSettings update_settings_from(const nlohmann::json& settings);

// What a check does around the network: the running program, how the user is told, the pause
// before the restart and the restart itself. Tests replace them.
struct UpdateHooks {
  std::string current_version;
  PlatformInfo platform;
  std::string executable_path;    // the file to replace and restart
  std::vector<std::string> argv;  // the arguments to restart with
  std::function<void(const std::string& title, const std::string& body)> notify;
  std::function<void(std::chrono::milliseconds)> wait;
  std::function<void(const std::string& executable, const std::vector<std::string>& argv)> restart;
};

// The hooks of the real program: this build's version and platform, /proc/self/exe, the
// system notification, a real 3 s pause and execv.
UpdateHooks running_program_hooks(std::vector<std::string> argv);

enum class CheckOutcome {
  kDisabled,   // no public key configured: nothing was fetched
  kNoUpdate,   // 204, or a version not newer than the running one
  kFailed,     // any error; nothing was installed
  kInstalled,  // installed and restart requested (only seen when the restart did not happen)
};

struct CheckResult {
  CheckOutcome outcome;
  std::string detail;  // internal text, never shown
};

inline constexpr std::chrono::milliseconds kRestartDelay{3000};
inline constexpr std::size_t kMaxManifestBytes = 1 << 20;
inline constexpr std::size_t kMaxArchiveBytes = std::size_t{512} << 20;

// Never throws.
CheckResult check_for_update(const UpdateSettings& settings, const UpdateHooks& hooks);

}  // namespace zelnar::update
