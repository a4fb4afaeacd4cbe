#include "platform/linux/web_rendering_env.h"

#include <glib.h>

#include "platform/window.h"

namespace zelnar::platform {

namespace {

std::vector<std::string>& set_here() {
  static std::vector<std::string> names;
  return names;
}

// A value a support person already set wins.
void set_unless_given(const char* name, const char* value) {
  if (g_getenv(name)) return;
  g_setenv(name, value, TRUE);
  set_here().emplace_back(name);
}

}  // namespace

void prepare_web_rendering(bool gpu_rendering) {
  if (gpu_rendering) return;
  // The web process reads these when it starts.
  set_unless_given("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  // Frames drawn on the CPU reach the window without GL buffers, so the window need not set
  // up GL for them; doing so delays the web process's start by a few hundred milliseconds.
  set_unless_given("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // Nothing in the window draws with GL then, so GTK need not probe GLX for GL visuals when it
  // opens the display: that probe loads and starts the GL driver and holds back the start.
  set_unless_given("GDK_GL", "disable");
  // Nor do the web processes draw on a graphics device. Told that the device does not exist,
  // WebKit does not start the GL driver in this process just to ask which device to hand
  // them: the driver and its compiler cost about 20 MB here and delay the first page.
  set_unless_given("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/none");
}

const std::vector<std::string>& rendering_variables_set_here() {
  return set_here();
}

}  // namespace zelnar::platform
