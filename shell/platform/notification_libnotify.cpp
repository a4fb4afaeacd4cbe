// Linux: notifications through libnotify (the freedesktop notification daemon over D-Bus).
#include <libnotify/notify.h>

#include <mutex>

#include "platform/notification.h"

namespace zelnar::platform {

bool show_notification(const std::string& title, const std::string& body) {
  // notify_init is not thread-safe; every later call is.
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = notify_init("Zelnar PRO"); });
  if (!ready) return false;
  NotifyNotification* note = notify_notification_new(title.c_str(), body.c_str(), nullptr);
  if (!note) return false;
  GError* error = nullptr;
  bool shown = notify_notification_show(note, &error);
  if (error) g_error_free(error);
  g_object_unref(note);
  return shown;
}

}  // namespace zelnar::platform
