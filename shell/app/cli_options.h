#pragma once
// The program's command line:
//   zelnar-pro [--data-dir DIR] [--automation]            the window
//   zelnar-pro [--data-dir DIR] invoke NAME [JSON]        one bridge command, no window
//   zelnar-pro --version
#include <optional>
#include <string>
#include <vector>

namespace zelnar {

struct CliOptions {
  enum class Mode { kWindow, kInvoke, kVersion };
  Mode mode = Mode::kWindow;
  std::optional<std::string> data_dir;
  bool automation = false;
  std::string command;
  std::optional<std::string> command_json;
  // Arguments the shell does not know; the window ignores them with a warning.
  std::vector<std::string> ignored;
};

// Throws std::invalid_argument with a usage text when the line cannot be understood.
CliOptions parse_cli(const std::vector<std::string>& args);

}  // namespace zelnar
