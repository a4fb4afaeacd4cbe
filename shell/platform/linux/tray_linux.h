#pragma once
// The two Linux trays: a StatusNotifierItem over D-Bus where a StatusNotifierWatcher (the
// panel's tray host) is on the session bus, else a GtkStatusIcon (XEmbed system tray).
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <memory>

#include "platform/tray.h"

namespace zelnar::platform {

// Both trays pop this menu up themselves when asked for it (ContextMenu, popup-menu).
GtkWidget* build_popup_menu(const TrayOptions& options);

// Null when no watcher is on `bus`; throws std::runtime_error when the item cannot be
// exported.
std::unique_ptr<Tray> create_status_notifier_item(GDBusConnection* bus, const TrayOptions& options,
                                                  GdkPixbuf* icon);
// Throws std::runtime_error when the display has no XEmbed system tray (not X11).
std::unique_ptr<Tray> create_status_icon(const TrayOptions& options, GdkPixbuf* icon);

}  // namespace zelnar::platform
