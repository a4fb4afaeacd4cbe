/*
 * Reads and writes a desktop-entry file in the XDG autostart directory through GKeyFile.
 * autostart_entry_path picks the directory, and autostart_entry_enabled reads two switch-off keys.
 * write_autostart_entry writes a fresh enabled entry and creates the directory first. GLib
 * failures leave as std::runtime_error through throw_gerror.
 */
#include "platform/linux/xdg_autostart.h"

#include <glib.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "common/app_paths.h"

namespace zelnar::platform {

namespace {

using KeyFilePtr = std::unique_ptr<GKeyFile, decltype(&g_key_file_free)>;

// Frees the error before throwing its message; a null error gives "unknown error".
[[noreturn]] void throw_gerror(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  throw std::runtime_error(text);
}

// A missing key or a value that is not a boolean gives `fallback`.
bool boolean_key(GKeyFile* file, const char* key, bool fallback) {
  GError* error = nullptr;
  const gboolean value = g_key_file_get_boolean(file, G_KEY_FILE_DESKTOP_GROUP, key, &error);
  if (error) {
    g_error_free(error);
    return fallback;
  }
  return value;
}

}  // namespace

std::string autostart_entry_path(const std::string& bundle_id) {
  std::string config;
  // XDG_CONFIG_HOME counts only when it is absolute. Otherwise HOME=/home/u with bundle id app.x
  // gives /home/u/.config/autostart/app.x.desktop.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::string(home) + "/.config";
  } else {
    throw std::runtime_error("no home directory found");
  }
  return config + "/autostart/" + bundle_id + ".desktop";
}

bool autostart_entry_enabled(const std::string& path) {
  // A missing file means disabled and is not read.
  if (!g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) return false;
  KeyFilePtr file(g_key_file_new(), &g_key_file_free);
  GError* error = nullptr;
  if (!g_key_file_load_from_file(file.get(), path.c_str(), G_KEY_FILE_NONE, &error)) {
    throw_gerror(error);
  }
  // A missing Hidden counts as false and a missing X-GNOME-Autostart-enabled as true, so an entry
  // with neither key is enabled.
  return !boolean_key(file.get(), "Hidden", false) &&
         boolean_key(file.get(), "X-GNOME-Autostart-enabled", true);
}

void write_autostart_entry(const std::string& path, const std::string& name,
                           const std::string& executable) {
  // Starts from an empty key file, so no key of an earlier entry survives a rewrite beyond the
  // ones set here.
  KeyFilePtr file(g_key_file_new(), &g_key_file_free);
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  // Exec takes a command line: quote the path so a folder with blanks still works.
  char* quoted = g_shell_quote(executable.c_str());
  g_key_file_set_string(file.get(), group, "Type", "Application");
  g_key_file_set_string(file.get(), group, "Name", name.c_str());
  g_key_file_set_string(file.get(), group, "Exec", quoted);
  g_key_file_set_boolean(file.get(), group, "Terminal", FALSE);
  g_key_file_set_boolean(file.get(), group, "Hidden", FALSE);
  g_key_file_set_boolean(file.get(), group, "X-GNOME-Autostart-enabled", TRUE);
  g_free(quoted);

  char* dir = g_path_get_dirname(path.c_str());
  try {
    // The directory is created with mode 0700, and `dir` is freed on the throwing path as well.
    create_directories(dir, 0700);
  } catch (...) {
    g_free(dir);
    throw;
  }
  g_free(dir);
  GError* error = nullptr;
  // Saving replaces the whole file at `path`; a failure is thrown with GLib's message.
  if (!g_key_file_save_to_file(file.get(), path.c_str(), &error)) throw_gerror(error);
}

}  // namespace zelnar::platform
