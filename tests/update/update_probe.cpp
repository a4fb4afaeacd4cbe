// Stands in for zelnar-pro in the restart test: it logs its version and arguments, then runs
// one update check the way the program does (its own file, a real pause, a real restart),
// except that the notification goes to a file. Built twice, as version 1.0.0 and 2.0.0.
//
//   update_probe LOG_FILE NOTIFICATION_FILE [more arguments...]
#include <dirent.h>
#include <fcntl.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/own_environment.h"
#include "common/settings.h"
#include "update/update_check.h"

namespace {

void append(const std::string& path, const std::string& line) {
  std::ofstream(path, std::ios::app) << line << "\n";
}

// Descriptors beyond the standard three that this process started with.
int inherited_descriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  if (!dir) return -1;
  while (dirent* entry = ::readdir(dir)) {
    int fd = std::atoi(entry->d_name);
    if (fd > 2 && fd != ::dirfd(dir)) ++count;
  }
  ::closedir(dir);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (args.size() < 3) return 2;
  std::string joined;
  for (std::size_t i = 1; i < args.size(); ++i) joined += (i > 1 ? " " : "") + args[i];
  append(args[1], "version=" PROBE_VERSION " args=" + joined);
  append(args[1], "descriptors=" + std::to_string(inherited_descriptors()));
  // What a version puts in its own environment must not reach the next one.
  const char* own = std::getenv("ZELNAR_PROBE_OWN");
  append(args[1], std::string("own=") + (own ? own : "none"));
  zelnar::set_own_variable("ZELNAR_PROBE_OWN", PROBE_VERSION);
  // Like a listening LAN port opened without close-on-exec: must not reach the new version.
  ::open("/dev/null", O_RDONLY);

  auto hooks = zelnar::update::running_program_hooks(args);
  hooks.current_version = PROBE_VERSION;
  const std::string notification_file = args[2];
  hooks.notify = [&](const std::string& title, const std::string& body) {
    append(notification_file, title + "|" + body);
  };
  auto settings = zelnar::update::update_settings_from(zelnar::load_settings());
  auto result = zelnar::update::check_for_update(settings, hooks);
  append(args[1],
         "outcome=" + std::to_string(static_cast<int>(result.outcome)) + " " + result.detail);
  return 0;
}
