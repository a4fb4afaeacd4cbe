/*
 * Wraps GTK's start-up and main loop. A display that fails to open is reported with the value of
 * DISPLAY, or with a note that DISPLAY is not set.
 */
#include <gtk/gtk.h>

#include "platform/ui.h"

namespace zelnar::platform {

bool init_ui(int* argc, char*** argv, std::string* error) {
  if (gtk_init_check(argc, argv)) return true;
  const char* display = g_getenv("DISPLAY");
  *error = std::string("cannot open display ") + (display ? display : "(DISPLAY is not set)");
  return false;
}

void run_event_loop() {
  gtk_main();
}

void quit_event_loop() {
  gtk_main_quit();
}

}  // namespace zelnar::platform
