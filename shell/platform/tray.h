#pragma once
// The tray icon with its menu. Events are reported as the platform sees them; the shell
// decides what they mean.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelnar::platform {

struct TrayMenuItem {
  std::string id;
  std::string label;
};

struct TrayEvent {
  enum class Kind { kClick, kDoubleClick, kEnter, kMove, kLeave };
  enum class Button { kNone, kLeft, kRight, kMiddle };
  enum class State { kUp, kDown };
  Kind kind;
  Button button;
  State state;
};

struct TrayOptions {
  std::string id;  // the application's identifier
  std::string tooltip;
  std::string_view icon_png;  // the application's default window icon
  std::vector<TrayMenuItem> items;
  std::function<void(std::string_view id)> on_menu_item;
  std::function<void(const TrayEvent&)> on_event;
};

class Tray {
 public:
  virtual ~Tray() = default;
};

// Throws std::runtime_error with the cause when the icon cannot be built.
std::unique_ptr<Tray> create_tray(const TrayOptions& options);

}  // namespace zelnar::platform
