#pragma once
// The platform's UI toolkit and its event loop (the event thread of the shell).
#include <string>

namespace zelnar::platform {

// Opens the display. False with a reason when there is none.
bool init_ui(int* argc, char*** argv, std::string* error);
// Runs the event loop until quit_event_loop() is called.
void run_event_loop();
void quit_event_loop();

}  // namespace zelnar::platform
