#include <gio/gio.h>

#include "core/own_environment.h"
#include "platform/external_links.h"

namespace zelnar::platform {

// The browser starts with the environment this program was started with.
void open_externally(const std::string& uri) {
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const std::string& name : own_variables()) {
    g_app_launch_context_unsetenv(context, name.c_str());
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), context, &error)) {
    g_warning("cannot open %s: %s", uri.c_str(), error ? error->message : "unknown error");
    g_clear_error(&error);
  }
  g_object_unref(context);
}

}  // namespace zelnar::platform
