#pragma once
// The main window: one web view on the shell's embedded pages, hidden (never destroyed) on a
// close request so that its pages keep running.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_table.h"

namespace zelnar::platform {

struct WindowOptions {
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
  std::string start_uri;
  // Answers "js/deployment.js" under the shell's scheme.
  std::string deployment_script;
  // Where the web engine keeps local storage, IndexedDB and caches; none keeps them in memory.
  std::optional<std::string> web_data_dir;
  // The application's default window icon (PNG).
  std::string_view icon_png;
  // Lets WebKitWebDriver drive this window (end-to-end tests).
  bool automation = false;
  // Off: pages are drawn on the CPU without GL compositing. The counter's pages are plain
  // documents, and this saves about a third of the memory and the GL start-up.
  bool gpu_rendering = false;
  std::string app_name;
  std::string app_version;
  const CommandTable* commands = nullptr;
};

class Window {
 public:
  virtual ~Window() = default;
  virtual void show() = 0;
  virtual void focus() = 0;
  virtual void hide() = 0;
};

// Chooses how the web engine draws before any web process or thread starts (it reads the
// environment); gpu_rendering as in WindowOptions.
void prepare_web_rendering(bool gpu_rendering);

std::unique_ptr<Window> create_main_window(const WindowOptions& options);

}  // namespace zelnar::platform
