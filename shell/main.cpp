// zelnar-pro: the desktop edition. See app/cli_options.h for the command line.
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/cli_options.h"
#include "app/invoke_cli.h"
#include "app/startup.h"
#include "command_registry.h"
#include "common/app_paths.h"

int main(int argc, char** argv) {
  zelnar::CliOptions options;
  try {
    // argv[0] is skipped; a malformed command line prints the parser's message and exits with
    // status 2 before anything else happens.
    options = zelnar::parse_cli(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const std::invalid_argument& e) {
    std::cerr << e.what() << std::endl;
    return 2;
  }
  if (options.mode == zelnar::CliOptions::Mode::kVersion) {
    std::cout << ZELNAR_VERSION << std::endl;
    return 0;
  }
  // The data directory override is applied before the database or the window is set up, so both
  // use it.
  if (options.data_dir) zelnar::set_data_dir_override(*options.data_dir);

  // Invoke mode runs one command against the local database and returns its exit status without
  // opening a window.
  if (options.mode == zelnar::CliOptions::Mode::kInvoke) {
    zelnar::init_local_database();
    const zelnar::CommandTable table = zelnar::build_command_table();
    return zelnar::run_invoke(table, options.command, options.command_json, std::cout, std::cerr);
  }
  for (const std::string& arg : options.ignored) {
    std::cerr << "zelnar-pro: ignoring unknown argument " << arg << std::endl;
  }
  return zelnar::run_window_app(&argc, &argv, options.automation);
}
