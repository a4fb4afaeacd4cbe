/*
 * Starts the window edition. run_window_app reads the settings, initialises the UI, and builds the
 * static command table and the main window. It then runs the setup steps (database, update
 * schedule, login item, tray) before entering the event loop. The settings feed both the page
 * settings script and the GPU choice. The tray's callbacks hold a reference to the window, and the
 * tray is declared after the window, so it is destroyed first.
 */
#include "app/startup.h"

#include <iostream>
#include <memory>
#include <stdexcept>

#include "app/embedded_files.h"
#include "app/shell_origin.h"
#include "command_registry.h"
#include "common/app_paths.h"
#include "common/settings.h"
#include "platform/login_item.h"
#include "platform/tray.h"
#include "platform/ui.h"
#include "platform/window.h"
#include "store/database.h"
#include "update/update_schedule.h"

namespace zelnar {

namespace {

constexpr const char* kProductName = "Zelnar PRO";
constexpr const char* kWindowIcon = "128x128.png";

// Prints the error with the product name and gives exit code 1 for the caller to return.
int fail(const std::string& error) {
  std::cerr << "error while running " << kProductName << ": " << error << std::endl;
  return 1;
}

std::string_view window_icon() {
  const auto icon = app_icons().find(kWindowIcon);
  // Gives an empty view when the icon is not embedded.
  return icon ? *icon : std::string_view();
}

// The pages' local storage and IndexedDB live beside the database; without a usable data
// directory they are kept in memory so the window still opens.
std::optional<std::string> web_data_dir() {
  try {
    return ensure_app_data_dir();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool gpu_rendering(const nlohmann::json& settings) {
  const auto it = settings.find("gpu_rendering");
  // Only a JSON true turns GPU rendering on. A missing key, a string "true" or any other value
  // means off.
  return it != settings.end() && it->is_boolean() && it->get<bool>();
}

platform::WindowOptions main_window_options(const CommandTable& commands, bool automation,
                                            const nlohmann::json& settings) {
  platform::WindowOptions options;
  options.title = kProductName;
  options.width = 1440;
  options.height = 900;
  options.min_width = 1024;
  options.min_height = 700;
  options.start_uri = kStartUri;
  options.deployment_script = page_settings_script(settings);
  options.gpu_rendering = gpu_rendering(settings);
  options.web_data_dir = web_data_dir();
  options.icon_png = window_icon();
  options.automation = automation;
  options.app_name = kProductName;
  options.app_version = ZELNAR_VERSION;
  // The table passed in is the function-local static of run_window_app, so this pointer stays
  // valid as long as the window does.
  options.commands = &commands;
  return options;
}

// A user who switched the login item off gets it back at the next start; failures to read
// or write it never stop the program.
void keep_login_item_enabled() {
  try {
    // If reading the state fails, the code falls through and still tries to enable the login item.
    if (platform::login_item_enabled()) return;
  } catch (const std::exception&) {
  }
  try {
    platform::enable_login_item();
  } catch (const std::exception&) {
  }
}

bool shows_window(const platform::TrayEvent& event) {
  using Event = platform::TrayEvent;
  // Only the release of a left click shows the window; the press and other buttons do nothing.
  return event.kind == Event::Kind::kClick && event.button == Event::Button::kLeft &&
         event.state == Event::State::kUp;
}

std::unique_ptr<platform::Tray> build_tray(platform::Window& window) {
  auto show_main_window = [&window] {
    window.show();
    window.focus();
  };
  platform::TrayOptions options;
  options.id = ZELNAR_BUNDLE_ID;
  options.tooltip = kProductName;
  options.icon_png = window_icon();
  options.items = {{"show", "Show Zelnar PRO"}, {"quit", "Quit Zelnar PRO"}};
  options.on_menu_item = [show_main_window](std::string_view id) {
    if (id == "show") show_main_window();
    if (id == "quit") platform::quit_event_loop();
  };
  options.on_event = [show_main_window](const platform::TrayEvent& event) {
    if (shows_window(event)) show_main_window();
  };
  return platform::create_tray(options);
}

}  // namespace

void init_local_database() {
  try {
    store::init_db();
  } catch (const std::exception& e) {
    std::cerr << "Local database init failed (offline cache will be unavailable): " << e.what()
              << std::endl;
  }
}

int run_window_app(int* argc, char*** argv, bool automation) {
  // launch_args is copied before init_ui runs, because init_ui takes argc and argv by pointer and
  // may change them.
  std::vector<std::string> launch_args(*argv, *argv + *argc);  // before GTK takes its options
  const nlohmann::json settings = load_settings();
  platform::prepare_web_rendering(gpu_rendering(settings));
  std::string error;
  if (!platform::init_ui(argc, argv, &error)) return fail(error);

  static const CommandTable commands = build_command_table();
  std::unique_ptr<platform::Window> window =
      platform::create_main_window(main_window_options(commands, automation, settings));

  // Setup routine: runs before the event loop serves any page command.
  init_local_database();
  start_update_schedule(launch_args);  // the update check now, then every six hours
  keep_login_item_enabled();
  std::unique_ptr<platform::Tray> tray;
  try {
    tray = build_tray(*window);
  } catch (const std::exception& e) {
    // A tray failure ends the program with exit code 1, even though the window already exists.
    return fail(e.what());
  }

  // Blocks here until the loop stops, for example from the tray's quit item; the exit code is then
  // 0.
  platform::run_event_loop();
  return 0;
}

}  // namespace zelnar
