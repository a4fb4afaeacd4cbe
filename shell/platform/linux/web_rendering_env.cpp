// How the web engine draws is chosen through the environment, before GTK or any web process
// starts; the variables are for this program's own processes only (core/own_environment.h).
#include "core/own_environment.h"
#include "platform/window.h"

namespace zelnar::platform {

void prepare_web_rendering(bool gpu_rendering) {
  if (gpu_rendering) return;
  // The web process reads these when it starts.
  set_own_variable("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  // Frames drawn on the CPU reach the window without GL buffers, so the window need not set
  // up GL for them; doing so delays the web process's start by a few hundred milliseconds.
  set_own_variable("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  // Nothing in the window draws with GL then, so GTK need not probe GLX for GL visuals when it
  // opens the display: that probe loads and starts the GL driver and holds back the start.
  set_own_variable("GDK_GL", "disable");
  // Nor do the web processes draw on a graphics device. Told that the device does not exist,
  // WebKit does not start the GL driver in this process just to ask which device to hand
  // them: the driver and its compiler cost about 20 MB here and delay the first page.
  set_own_variable("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/dri/none");
}

}  // namespace zelnar::platform
