/*
 * Writes an XDG autostart entry, under the bundle id, that starts this program's own executable,
 * and reads that entry back to tell whether start at login is on.
 */
#include <glib.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/linux/xdg_autostart.h"
#include "platform/login_item.h"

namespace zelnar::platform {

namespace {

std::string own_executable() {
  // /proc/self/exe names the running binary; failing to read it throws.
  char* path = g_file_read_link("/proc/self/exe", nullptr);
  if (!path) throw std::runtime_error("cannot find the program's own path");
  std::string out(path);
  g_free(path);
  return out;
}

}  // namespace

bool login_item_enabled() {
  return autostart_entry_enabled(autostart_entry_path(ZELNAR_BUNDLE_ID));
}

void enable_login_item() {
  write_autostart_entry(autostart_entry_path(ZELNAR_BUNDLE_ID), "Zelnar PRO", own_executable());
}

}  // namespace zelnar::platform
