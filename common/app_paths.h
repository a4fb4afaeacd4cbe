#pragma once
// The per-user application data directory: the XDG data home joined with the bundle
// identifier, unless overridden (ZELNAR_DATA_DIR, or --data-dir which sets the override).
#include <optional>
#include <string>

namespace zelnar {

// Sets the override for this process (used by --data-dir); takes precedence over the env.
void set_data_dir_override(const std::string& dir);

// The directory path without touching the disk; throws std::runtime_error with the cause
// when no home directory can be found.
std::string resolve_app_data_dir();

// Resolves and creates the directory (mode 0700, with missing parents). Throws
// std::runtime_error with the store's texts: "could not resolve app data dir: ..." or
// "could not create app data dir: ...".
std::string ensure_app_data_dir();

// Creates `dir` and its missing parents with the given mode; throws std::runtime_error with
// the file system's message.
void create_directories(const std::string& dir, unsigned mode);

}  // namespace zelnar
