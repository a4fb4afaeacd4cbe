#include <gio/gio.h>

#include "platform/external_links.h"

namespace zelnar::platform {

void open_externally(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    g_warning("cannot open %s: %s", uri.c_str(), error ? error->message : "unknown error");
    g_clear_error(&error);
  }
}

}  // namespace zelnar::platform
