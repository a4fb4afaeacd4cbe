#pragma once
// Start-up of the window edition: main window, local database, login item, tray, event loop.
namespace zelnar {

// Prepares the local database; on failure writes the start-up line to standard error and
// returns (the program stays usable; database commands report their own errors).
void init_local_database();

// Runs the window edition until "quit"; returns the process exit code.
int run_window_app(int* argc, char*** argv, bool automation);

}  // namespace zelnar
