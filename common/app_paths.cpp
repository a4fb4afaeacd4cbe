/*
 * Works out the per-user data directory and creates it on disk. resolve_app_data_dir takes, in
 * this order, a non-empty override set in the process, then ZELNAR_DATA_DIR, then an absolute
 * XDG_DATA_HOME, then HOME/.local/share; only the last two are joined with the bundle id.
 * ensure_app_data_dir resolves the path and creates it with mode 0700. If either step fails, it
 * rethrows the failure with a prefix naming that step. The override is guarded by a mutex.
 */
#include "common/app_paths.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <sys/stat.h>

namespace zelnar {

namespace {
std::mutex g_mutex;
std::optional<std::string> g_override;
}  // namespace

void set_data_dir_override(const std::string& dir) {
  std::lock_guard lock(g_mutex);
  g_override = dir;
}

std::string resolve_app_data_dir() {
  {
    std::lock_guard lock(g_mutex);
    // An override set to an empty string counts as unset.
    if (g_override && !g_override->empty()) return *g_override;
  }
  if (const char* env = std::getenv("ZELNAR_DATA_DIR"); env && *env) return env;
  std::string base;
  // A relative XDG_DATA_HOME is ignored and HOME is used instead.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/share";
  } else {
    throw std::runtime_error("no home directory found");
  }
  return base + "/" + ZELNAR_BUNDLE_ID;
}

void create_directories(const std::string& dir, unsigned mode) {
  std::filesystem::path path(dir);
  std::filesystem::path partial;
  // Builds the path one component at a time; for example, "/a/b" tries "/a" and then "/a/b",
  // skipping the root. EEXIST is accepted so that existing parents pass, and the mode applies only
  // to directories created here.
  for (const auto& part : path) {
    partial /= part;
    if (partial.empty() || partial == partial.root_path()) continue;
    if (::mkdir(partial.c_str(), mode) != 0 && errno != EEXIST) {
      throw std::runtime_error(std::string(std::strerror(errno)) + " (os error " +
                               std::to_string(errno) + ")");
    }
  }
  // mkdir also reports EEXIST when a regular file sits at the path, so only this stat and the
  // S_ISDIR check catch that case.
  struct stat st{};
  if (::stat(dir.c_str(), &st) != 0) {
    throw std::runtime_error(std::string(std::strerror(errno)) + " (os error " +
                             std::to_string(errno) + ")");
  }
  if (!S_ISDIR(st.st_mode)) throw std::runtime_error("File exists (os error 17)");
}

std::string ensure_app_data_dir() {
  std::string dir;
  try {
    dir = resolve_app_data_dir();
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("could not resolve app data dir: ") + e.what());
  }
  try {
    create_directories(dir, 0700);
  } catch (const std::exception& e) {
    throw std::runtime_error(std::string("could not create app data dir: ") + e.what());
  }
  return dir;
}

}  // namespace zelnar
