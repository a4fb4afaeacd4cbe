#include "common/settings.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "common/app_paths.h"

namespace zelnar {

using Json = nlohmann::json;

namespace {

// Keys the pages read; everything else (update key, test-only trust settings) stays native.
const char* const kPageKeys[] = {"api_base",         "demo_web_host",   "demo_api_base",
                                 "dev_backend_port", "image_host",      "attribution_name",
                                 "firebase_config",  "web_push_public_key", "receipt_prefix"};

std::string env_name(const std::string& key) {
  std::string name = "ZELNAR_";
  for (char c : key) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

}  // namespace

const Json& default_settings() {
  static const Json defaults = {
      // Production backend base URL, used by the desktop shell and the hosted web app.
      {"api_base", "https://api.zelnar.example/api/v1"},
      // A page served from this host talks to the demo backend instead.
      {"demo_web_host", "demo.zelnar.example"},
      {"demo_api_base", "https://demo-api.zelnar.example/api/v1"},
      // Port of the development backend for pages served over plain http.
      {"dev_backend_port", 8003},
      {"image_host", "images.zelnar.example"},
      {"attribution_name", "Zelnar"},
      // Two letters before a receipt number made from a sale id (before it has an invoice number).
      {"receipt_prefix", "ZP"},
      // Web push and messaging: empty means push stays off.
      {"firebase_config", Json::object()},
      {"web_push_public_key", ""},
      // Self-update: HTTPS endpoint and the deployment's minisign public key (Base64 of the
      // public-key file). An empty key switches the update check off.
      {"update_endpoint", "https://downloads.zelnar.example/downloads/latest.json"},
      {"update_public_key", ""},
      // Tests only: a PEM file of an extra certificate authority the updater trusts.
      {"update_ca_file", ""},
      // Desktop window: draw pages with the graphics card (more memory, GL start-up).
      {"gpu_rendering", false},
  };
  return defaults;
}

Json load_settings() {
  Json settings = default_settings();
  std::string file;
  if (const char* env = std::getenv("ZELNAR_SETTINGS_FILE"); env && *env) {
    file = env;
  } else {
    try {
      file = resolve_app_data_dir() + "/settings.json";
    } catch (const std::exception&) {
    }
  }
  if (!file.empty()) {
    std::ifstream in(file);
    if (in) {
      Json overrides = Json::parse(in, nullptr, false);
      if (overrides.is_object()) {
        settings.update(overrides);
      } else {
        std::cerr << "Settings file " << file << " is not a JSON object; using defaults\n";
      }
    }
  }
  for (auto it = settings.begin(); it != settings.end(); ++it) {
    const char* value = std::getenv(env_name(it.key()).c_str());
    if (!value) continue;
    if (it->is_string()) {
      *it = value;
    } else {
      Json parsed = Json::parse(value, nullptr, false);
      if (!parsed.is_discarded()) *it = parsed;
    }
  }
  return settings;
}

std::string setting_text(const Json& settings, const std::string& key) {
  auto it = settings.find(key);
  return it != settings.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string page_settings_script(const Json& settings) {
  Json visible = Json::object();
  for (const char* key : kPageKeys) {
    if (settings.contains(key)) visible[key] = settings[key];
  }
  return "window.ZELNAR_DEPLOYMENT = " + visible.dump() + ";\n";
}

}  // namespace zelnar
