#include <gdk/gdkx.h>

#include <stdexcept>

#include "platform/linux/tray_linux.h"

namespace zelnar::platform {

namespace {

G_GNUC_BEGIN_IGNORE_DEPRECATIONS

// GtkStatusIcon is the XEmbed tray of desktops without a StatusNotifierWatcher; GTK 3 marks
// it deprecated but still ships it, and there is no other way to reach such a tray.
class StatusIconTray : public Tray {
 public:
  StatusIconTray(const TrayOptions& options, GdkPixbuf* icon)
      : on_event_(options.on_event), menu_(build_popup_menu(options)) {
    icon_ = gtk_status_icon_new_from_pixbuf(icon);
    gtk_status_icon_set_tooltip_text(icon_, options.tooltip.c_str());
    gtk_status_icon_set_title(icon_, options.tooltip.c_str());
    g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_, "button-release-event", G_CALLBACK(on_button), this);
    g_signal_connect(icon_, "popup-menu", G_CALLBACK(on_popup_menu), this);
    gtk_status_icon_set_visible(icon_, TRUE);
  }

  ~StatusIconTray() override {
    g_object_unref(icon_);
    g_object_unref(menu_);
  }

 private:
  static TrayEvent::Button button_of(guint button) {
    switch (button) {
      case 1:
        return TrayEvent::Button::kLeft;
      case 2:
        return TrayEvent::Button::kMiddle;
      case 3:
        return TrayEvent::Button::kRight;
      default:
        return TrayEvent::Button::kNone;
    }
  }

  static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
    TrayEvent tray_event{TrayEvent::Kind::kClick, button_of(event->button),
                         TrayEvent::State::kDown};
    if (event->type == GDK_BUTTON_RELEASE) tray_event.state = TrayEvent::State::kUp;
    if (event->type == GDK_2BUTTON_PRESS) tray_event.kind = TrayEvent::Kind::kDoubleClick;
    self->on_event_(tray_event);
    return FALSE;
  }

  static void on_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer data) {
    auto* self = static_cast<StatusIconTray*>(data);
    gtk_menu_popup(GTK_MENU(self->menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon,
                   button, time);
  }

  std::function<void(const TrayEvent&)> on_event_;
  GtkWidget* menu_;
  GtkStatusIcon* icon_ = nullptr;
};

G_GNUC_END_IGNORE_DEPRECATIONS

}  // namespace

std::unique_ptr<Tray> create_status_icon(const TrayOptions& options, GdkPixbuf* icon) {
  // Only X11 has the XEmbed system tray; elsewhere (Wayland) a GtkStatusIcon is never shown,
  // and a window closed to it could not be brought back.
  if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
    throw std::runtime_error(
        "no system tray: no StatusNotifierWatcher on the session bus, and the display has no "
        "XEmbed system tray");
  }
  return std::make_unique<StatusIconTray>(options, icon);
}

}  // namespace zelnar::platform
