#include "update/update_schedule.h"

#include <chrono>
#include <thread>

#include "common/settings.h"
#include "update/update_check.h"

namespace zelnar {

namespace {

constexpr std::chrono::seconds kCheckInterval{21600};

// Each check runs on its own thread so a slow download never delays the next tick; two checks
// may overlap, and whichever installs first restarts the process.
void launch_check(const update::UpdateSettings& settings, const std::vector<std::string>& argv) {
  try {
    std::thread([settings, argv] {
      update::check_for_update(settings, update::running_program_hooks(argv));
    }).detach();
  } catch (const std::exception&) {
    // No thread to spare: the next tick tries again.
  }
}

}  // namespace

void start_update_schedule(std::vector<std::string> argv) {
  update::UpdateSettings settings = update::update_settings_from(load_settings());
  if (settings.public_key.empty()) return;
  try {
    std::thread([settings, argv = std::move(argv)] {
      launch_check(settings, argv);
      for (;;) {
        std::this_thread::sleep_for(kCheckInterval);
        launch_check(settings, argv);
      }
    }).detach();
  } catch (const std::exception&) {
  }
}

}  // namespace zelnar
