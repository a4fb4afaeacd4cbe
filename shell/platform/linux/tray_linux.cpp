/*
 * Builds the tray icon and its GTK menu. create_tray decodes the PNG once and first tries a
 * StatusNotifierItem on the session bus. It falls back to a GtkStatusIcon when the bus cannot be
 * reached or no item is made. Its own icon reference is released on every path, including a throw
 * from either tray.
 */
#include "platform/linux/tray_linux.h"

#include <stdexcept>

namespace zelnar::platform {

namespace {

// The returned pixbuf carries one reference owned by the caller. An empty or undecodable PNG
// throws, with the loader's message or, when there is no error, the missing-icon text.
GdkPixbuf* decode_icon(std::string_view png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  GError* error = nullptr;
  const auto* bytes = reinterpret_cast<const guchar*>(png.data());
  const bool ok = loader && !png.empty() &&
                  gdk_pixbuf_loader_write(loader, bytes, png.size(), &error) &&
                  gdk_pixbuf_loader_close(loader, &error);
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // The pixbuf belongs to the loader, which is unreffed below, so it takes its own reference
  // first.
  if (pixbuf) g_object_ref(pixbuf);
  std::string why = error ? error->message : "the application icon is missing";
  g_clear_error(&error);
  if (loader) g_object_unref(loader);
  if (!pixbuf) throw std::runtime_error("cannot load the tray icon: " + why);
  return pixbuf;
}

struct MenuItemData {
  std::function<void(std::string_view)> on_menu_item;
  std::string id;
};

}  // namespace

GtkWidget* build_popup_menu(const TrayOptions& options) {
  GtkWidget* menu = gtk_menu_new();
  for (const TrayMenuItem& item : options.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
    // Each entry gets its own heap copy of the callback and id. The destroy notify passed below
    // deletes it when the handler is disconnected.
    auto* data = new MenuItemData{options.on_menu_item, item.id};
    g_signal_connect_data(
        entry, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
          auto* item_data = static_cast<MenuItemData*>(d);
          item_data->on_menu_item(item_data->id);
        }),
        data, [](gpointer d, GClosure*) { delete static_cast<MenuItemData*>(d); },
        GConnectFlags(0));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), entry);
  }
  gtk_widget_show_all(menu);
  // ref_sink turns the floating menu into a reference the caller owns and must unref.
  return g_object_ref_sink(menu);
}

std::unique_ptr<Tray> create_tray(const TrayOptions& options) {
  GdkPixbuf* icon = decode_icon(options.icon_png);
  std::unique_ptr<Tray> tray;
  try {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus) {
      tray = create_status_notifier_item(bus, options, icon);
      g_object_unref(bus);
    } else {
      g_clear_error(&error);
    }
    // A null item, meaning no watcher on the bus, also falls back to the XEmbed icon.
    if (!tray) tray = create_status_icon(options, icon);
  } catch (...) {
    g_object_unref(icon);
    throw;
  }
  g_object_unref(icon);
  return tray;
}

}  // namespace zelnar::platform
