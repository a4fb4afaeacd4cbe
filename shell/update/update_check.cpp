/*
 * Runs one self-update cycle. check_for_update wraps run_check so that any exception becomes a
 * kFailed result. run_check needs a public key and parses it before any network traffic.
 * find_newer_release fetches the manifest over https and decides by version order, then
 * download_and_install fetches the archive, verifies the signature over the raw bytes, extracts
 * the executable and replaces the program file. Only after a successful install do the hooks
 * notify, wait and restart, in that order; running_program_hooks fills them for the real process,
 * and tests supply their own.
 */
#include "update/update_check.h"

#include <thread>

#include "common/settings.h"
#include "platform/notification.h"
#include "platform/restart.h"
#include "update/endpoint.h"
#include "update/executable_install.h"
#include "update/https_fetch.h"
#include "update/minisign_verify.h"
#include "update/release_manifest.h"
#include "update/update_archive.h"
#include "update/update_error.h"
#include "update/version_order.h"

namespace zelnar::update {

namespace {

CheckResult no_update(std::string why) {
  return {CheckOutcome::kNoUpdate, std::move(why)};
}

// Asks the endpoint what is on offer; nullopt when nothing newer is (with the reason in `why`).
std::optional<OfferedRelease> find_newer_release(const UpdateSettings& settings,
                                                 const UpdateHooks& hooks, std::string& why) {
  // Placeholders are expanded before the https check, so the check applies to the final address
  // rather than the template.
  std::string endpoint = expand_endpoint(settings.endpoint, hooks.current_version, hooks.platform);
  if (!is_https_address(endpoint)) throw UpdateError("update endpoint is not an https address");
  FetchAnswer answer = fetch(endpoint, {.accept = "application/json",
                                        .extra_ca_file = settings.ca_file,
                                        .https_only = true,
                                        .max_bytes = kMaxManifestBytes});
  // A 204 is a success with no body, so it is handled before the 2xx range test and before any
  // manifest parsing.
  if (answer.status == 204) {
    why = "no update: 204 No Content";
    return std::nullopt;
  }
  if (answer.status < 200 || answer.status > 299) {
    throw UpdateError("manifest request failed with status: " + std::to_string(answer.status));
  }
  OfferedRelease release = read_release_manifest(answer.body, hooks.platform);
  // An unparsable offered version is an error, not "no update": is_newer_version alone would just
  // answer false and hide a broken manifest.
  if (!parse_semantic_version(release.version)) {
    throw UpdateError("manifest version is not a semantic version: " + release.version);
  }
  // is_newer_version also answers false when current_version does not parse, so a build with an
  // unparsable version never installs anything.
  if (!is_newer_version(release.version, hooks.current_version)) {
    why = "no update: offered " + release.version + ", running " + hooks.current_version;
    return std::nullopt;
  }
  return release;
}

// Download, verify, install. Throws on any failure; nothing is installed unless it verified.
void download_and_install(const OfferedRelease& release, const MinisignPublicKey& key,
                          const UpdateSettings& settings, const UpdateHooks& hooks) {
  // The archive may live on plain http: the signature, not the transport, vouches for it.
  FetchAnswer answer = fetch(release.url, {.accept = "application/octet-stream",
                                           .extra_ca_file = settings.ca_file,
                                           .https_only = false,
                                           .max_bytes = kMaxArchiveBytes});
  if (answer.status < 200 || answer.status > 299) {
    throw UpdateError("Download request failed with status: " + std::to_string(answer.status));
  }
  // Verification runs on the downloaded bytes before they reach the archive reader; a throw here
  // leaves the installed file untouched.
  verify_minisign(key, release.signature, answer.body);
  std::string executable = read_executable_from_archive(answer.body);
  // Checked only after download and extraction, so an unknown path fails the check after the
  // network work is done but before anything is written.
  if (hooks.executable_path.empty()) throw UpdateError("the running program's file is unknown");
  replace_executable(hooks.executable_path, executable);
}

CheckResult run_check(const UpdateSettings& settings, const UpdateHooks& hooks) {
  if (settings.public_key.empty()) return {CheckOutcome::kDisabled, "no update public key"};
  // The key is parsed before any fetch, so a malformed key fails the check without network
  // traffic.
  MinisignPublicKey key = read_public_key(settings.public_key);
  std::string why;
  std::optional<OfferedRelease> release = find_newer_release(settings, hooks, why);
  if (!release) return no_update(why);
  download_and_install(*release, key, settings, hooks);
  // Each hook is an optional std::function; an empty one is skipped, so tests can leave notify,
  // wait or restart unset.
  if (hooks.notify) {
    hooks.notify("Zelnar PRO updated",
                 "Updated to version " + release->version + " -- restarting to apply it.");
  }
  if (hooks.wait) hooks.wait(kRestartDelay);
  // When restart replaces the process, the return below is never reached; kInstalled comes back
  // only when restart is unset or returns.
  if (hooks.restart) hooks.restart(hooks.executable_path, hooks.argv);
  return {CheckOutcome::kInstalled, "installed " + release->version};
}

}  // namespace

// Brace order must follow the struct's field order: endpoint, public_key, ca_file.
UpdateSettings update_settings_from(const nlohmann::json& settings) {
  return {setting_text(settings, "update_endpoint"), setting_text(settings, "update_public_key"),
          setting_text(settings, "update_ca_file")};
}

UpdateHooks running_program_hooks(std::vector<std::string> argv) {
  UpdateHooks hooks;
  hooks.current_version = ZELNAR_VERSION;
  hooks.platform = this_platform();
  hooks.executable_path = platform::running_executable_path();
  hooks.argv = std::move(argv);
  hooks.notify = [](const std::string& title, const std::string& body) {
    platform::show_notification(title, body);
  };
  hooks.wait = [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); };
  // Restarts into hooks.executable_path, the same file that replace_executable just overwrote.
  hooks.restart = [](const std::string& executable, const std::vector<std::string>& argv) {
    platform::restart_into(executable, argv);
  };
  return hooks;
}

CheckResult check_for_update(const UpdateSettings& settings, const UpdateHooks& hooks) {
  try {
    return run_check(settings, hooks);
  } catch (const std::exception& e) {
    return {CheckOutcome::kFailed, e.what()};
  } catch (...) {
    return {CheckOutcome::kFailed, "unknown failure"};
  }
}

}  // namespace zelnar::update
