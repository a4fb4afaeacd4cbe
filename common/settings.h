#pragma once
// Deployment settings: documented defaults (config/settings.defaults.json is the reference
// copy), overridden by a settings file, overridden in turn by environment variables named
// ZELNAR_ + the key in capitals (for example ZELNAR_API_BASE).
//
// The settings file is $ZELNAR_SETTINGS_FILE, else "settings.json" in the application data
// directory; a missing file is fine, a file that does not parse is ignored with a warning.
#include <nlohmann/json.hpp>

#include <string>

namespace zelnar {

// The built-in defaults (the same values as config/settings.defaults.json).
const nlohmann::json& default_settings();

// Loads defaults + file + environment. Cheap enough to call at start-up; not cached.
nlohmann::json load_settings();

// A text setting, "" when absent or not text.
std::string setting_text(const nlohmann::json& settings, const std::string& key);

// The subset the pages may see (never secrets), as the script the pages load before
// api.js: "window.ZELNAR_DEPLOYMENT = {...};".
std::string page_settings_script(const nlohmann::json& settings);

}  // namespace zelnar
