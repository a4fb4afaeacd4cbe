/*
 * Parses the program's arguments from left to right into CliOptions. A malformed line throws
 * std::invalid_argument with the usage text appended.
 */
#include "app/cli_options.h"

#include <stdexcept>

namespace zelnar {

namespace {

constexpr const char* kUsage =
    "usage: zelnar-pro [--data-dir DIR] [--automation] | "
    "zelnar-pro [--data-dir DIR] invoke NAME [JSON] | zelnar-pro --version";

[[noreturn]] void usage_error(const std::string& what) {
  throw std::invalid_argument(what + "\n" + kUsage);
}

}  // namespace

CliOptions parse_cli(const std::vector<std::string>& args) {
  CliOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--data-dir") {
      if (i + 1 >= args.size() || args[i + 1].empty()) usage_error("--data-dir needs a directory");
      options.data_dir = args[++i];
    } else if (arg.rfind("--data-dir=", 0) == 0) {
      // 11 is the length of "--data-dir=", so an empty value is refused.
      if (arg.size() == 11) usage_error("--data-dir needs a directory");
      options.data_dir = arg.substr(11);
    } else if (arg == "--automation") {
      options.automation = true;
    } else if (arg == "--version") {
      options.mode = CliOptions::Mode::kVersion;
    } else if (arg == "invoke" && options.mode == CliOptions::Mode::kWindow) {
      if (i + 1 >= args.size()) usage_error("invoke needs a command name");
      options.mode = CliOptions::Mode::kInvoke;
      options.command = args[++i];
    } else if (options.mode == CliOptions::Mode::kInvoke) {
      if (options.command_json) usage_error("invoke takes one JSON argument object");
      options.command_json = arg;
    } else {
      // With "--version invoke" the mode is already version, so "invoke" lands here as an ignored
      // argument.
      options.ignored.push_back(arg);
    }
  }
  return options;
}

}  // namespace zelnar
