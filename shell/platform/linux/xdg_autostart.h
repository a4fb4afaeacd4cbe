#pragma once
// The XDG autostart entry that starts the program at login:
// ($XDG_CONFIG_HOME or ~/.config)/autostart/<bundle id>.desktop.
#include <string>

namespace zelnar::platform {

// The entry's path; throws std::runtime_error when neither variable gives a directory.
std::string autostart_entry_path(const std::string& bundle_id);

// Enabled when the entry exists and neither "Hidden=true" nor
// "X-GNOME-Autostart-enabled=false" switches it off (a desktop's settings write those).
// Throws std::runtime_error when the file exists but cannot be read as an entry.
bool autostart_entry_enabled(const std::string& path);

// (Re)writes an enabled entry that runs `executable` with no arguments.
void write_autostart_entry(const std::string& path, const std::string& name,
                           const std::string& executable);

}  // namespace zelnar::platform
