/*
 * Publishes the tray as a StatusNotifierItem on the session bus. create_status_notifier_item
 * returns null unless the watcher name has an owner. StatusNotifierTray then exports a dbusmenu
 * copy of the menu at kMenuPath, registers the item object at kItemPath, and owns a per-process
 * service name. It registers that name with the watcher each time the watcher appears. Panel calls
 * come in through on_method and on_get_property, which read options_ and the cached pixmap_, and
 * dbusmenu activations are mapped back to item ids through menu_ids_.
 */
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/linux/tray_linux.h"

namespace zelnar::platform {

namespace {

// The Menu property returns kMenuPath, which is how a panel finds the dbusmenu export.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";

// This is the one interface registered: on_get_property must answer every property listed here,
// and on_method receives these four methods.
constexpr const char* kItemXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// Asks the bus daemon whether the watcher name has an owner, waiting at most 2000 ms. A failed
// call counts as no watcher, which sends create_tray to the GtkStatusIcon.
bool watcher_present(GDBusConnection* bus) {
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000,
      nullptr, nullptr);
  if (!answer) return false;
  gboolean has_owner = FALSE;
  g_variant_get(answer, "(b)", &has_owner);
  g_variant_unref(answer);
  return has_owner;
}

// The item's icon as the protocol wants it: ARGB32 pixels in network byte order.
GVariant* pixmap_of(GdkPixbuf* icon) {
  // add_alpha returns a copy with four bytes per pixel even for an RGB icon, so the loop below can
  // always step by 4.
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(icon, FALSE, 0, 0, 0);
  const int width = gdk_pixbuf_get_width(rgba);
  const int height = gdk_pixbuf_get_height(rgba);
  // Rows may be padded past width * 4 bytes, so each row starts at y * stride rather than at y *
  // width * 4.
  const int stride = gdk_pixbuf_get_rowstride(rgba);
  const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
  std::vector<guchar> argb;
  argb.reserve(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const guchar* p = pixels + y * stride + x * 4;
      // Reorders RGBA to ARGB: a pixel 10 20 30 ff (R G B A) becomes ff 10 20 30.
      argb.insert(argb.end(), {p[3], p[0], p[1], p[2]});
    }
  }
  g_object_unref(rgba);
  // The array is copied from argb, so the vector may go out of scope after this.
  GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
  // A one-entry list holding a single icon size; "@ay" consumes the floating byte array.
  g_variant_builder_add(&builder, "(ii@ay)", width, height, bytes);
  // The result is floating; the constructor sinks it into pixmap_.
  return g_variant_builder_end(&builder);
}

class StatusNotifierTray : public Tray {
 public:
  // The menu is exported before the item so the path that the Menu property names exists. service_
  // is set before the watch, because on_watcher_appeared sends it.
  StatusNotifierTray(GDBusConnection* bus, const TrayOptions& options, GdkPixbuf* icon)
      : bus_(G_DBUS_CONNECTION(g_object_ref(bus))),
        options_(options),
        pixmap_(g_variant_ref_sink(pixmap_of(icon))),
        popup_(build_popup_menu(options)) {
    export_menu();
    export_item();
    // The process id keeps two running copies from clashing: pid 4242 gives
    // org.kde.StatusNotifierItem-4242-1.
    service_ = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1";
    owner_id_ = g_bus_own_name_on_connection(bus_, service_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                             nullptr, nullptr, nullptr, nullptr);
    // A panel that starts (or restarts) later gets the item too.
    watch_id_ = g_bus_watch_name_on_connection(bus_, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               on_watcher_appeared, nullptr, this, nullptr);
  }

  // The watch goes first, so no watcher callback can reach an object whose members are already
  // released.
  ~StatusNotifierTray() override {
    g_bus_unwatch_name(watch_id_);
    g_bus_unown_name(owner_id_);
    g_dbus_connection_unregister_object(bus_, registration_id_);
    g_object_unref(menu_server_);
    g_object_unref(popup_);
    g_variant_unref(pixmap_);
    g_object_unref(bus_);
  }

 private:
  // Builds a dbusmenu tree that mirrors options_.items, one child of the root per item, in the
  // same order.
  void export_menu() {
    menu_server_ = dbusmenu_server_new(kMenuPath);
    DbusmenuMenuitem* root = dbusmenu_menuitem_new();
    for (const TrayMenuItem& item : options_.items) {
      DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
      dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item.label.c_str());
      dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
      // Links dbusmenu's numeric id for the entry to the shell's item id, which on_menu_item looks
      // up.
      menu_ids_.push_back({dbusmenu_menuitem_get_id(entry), item.id});
      g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(on_menu_item),
                       this);
      dbusmenu_menuitem_child_append(root, entry);
      // After child_append the root holds the entry, so the local reference is dropped.
      g_object_unref(entry);
    }
    dbusmenu_server_set_root(menu_server_, root);
    g_object_unref(root);
  }

  void export_item() {
    GError* error = nullptr;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, &error);
    if (!node) throw_error("cannot describe the tray item", error);
    // The table is static so it outlives the registration. It has no set_property handler because
    // every property is read-only.
    static const GDBusInterfaceVTable vtable{on_method, on_get_property, nullptr, {}};
    // kItemXml declares exactly one interface, so interfaces[0] is the item interface.
    registration_id_ = g_dbus_connection_register_object(bus_, kItemPath, node->interfaces[0],
                                                         &vtable, this, nullptr, &error);
    g_dbus_node_info_unref(node);
    if (registration_id_ == 0) throw_error("cannot export the tray item", error);
  }

  // Frees the GError, which may be null, before throwing its message.
  [[noreturn]] static void throw_error(const char* what, GError* error) {
    std::string text = std::string(what) + ": " + (error ? error->message : "unknown error");
    g_clear_error(&error);
    throw std::runtime_error(text);
  }

  // Called when the watcher name gains an owner, including a watcher already present when the
  // watch starts. The call is asynchronous with no reply handler, so a refusal goes unnoticed.
  static void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    g_dbus_connection_call(bus, kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem",
                           g_variant_new("(s)", self->service_.c_str()), nullptr,
                           G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
  }

  // A linear search over menu_ids_; an id it does not know is ignored.
  static void on_menu_item(DbusmenuMenuitem* entry, guint, gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    const int id = dbusmenu_menuitem_get_id(entry);
    for (const auto& [menu_id, item_id] : self->menu_ids_) {
      if (menu_id == id) return self->options_.on_menu_item(item_id);
    }
  }

  // Every method gets an empty reply before it is dispatched. Scroll and any name not matched
  // below get only that reply.
  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    const std::string name = method;
    // Answer first: what the click does may take a while (showing the window).
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (name == "Activate") {
      // The panel sends Activate for a completed primary (left) click.
      self->options_.on_event(
          {TrayEvent::Kind::kClick, TrayEvent::Button::kLeft, TrayEvent::State::kUp});
    } else if (name == "SecondaryActivate") {
      // SecondaryActivate is reported as a middle click.
      self->options_.on_event(
          {TrayEvent::Kind::kClick, TrayEvent::Button::kMiddle, TrayEvent::State::kUp});
    } else if (name == "ContextMenu") {
      // The panel asks the item to show its own menu at a point of the screen.
      gint x = 0, y = 0;
      g_variant_get(parameters, "(ii)", &x, &y);
      // A 1x1 rectangle at the panel's point on the root window; the menu's top-left corner is
      // placed on it.
      const GdkRectangle point{x, y, 1, 1};
      gtk_menu_popup_at_rect(GTK_MENU(self->popup_), gdk_get_default_root_window(), &point,
                             GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, nullptr);
    }
  }

  // Returns new floating variants, or an extra reference to pixmap_. An unknown name returns null
  // without setting an error.
  static GVariant* on_get_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                   const gchar* property, GError**, gpointer data) {
    auto* self = static_cast<StatusNotifierTray*>(data);
    const std::string name = property;
    if (name == "Category") return g_variant_new_string("ApplicationStatus");
    if (name == "Id") return g_variant_new_string(self->options_.id.c_str());
    if (name == "Title") return g_variant_new_string(self->options_.tooltip.c_str());
    if (name == "Status") return g_variant_new_string("Active");
    if (name == "WindowId") return g_variant_new_int32(0);
    // Both names are empty, so IconPixmap is the only icon the item gives.
    if (name == "IconName" || name == "AttentionIconName") return g_variant_new_string("");
    if (name == "IconPixmap") return g_variant_ref(self->pixmap_);
    if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (name == "Menu") return g_variant_new_object_path(kMenuPath);
    if (name == "ToolTip") {
      // The fields are icon name, icon pixmaps, title and text: the tooltip text goes in the
      // title, and the other strings are empty.
      return g_variant_new("(s@a(iiay)ss)", "", g_variant_ref(self->pixmap_),
                           self->options_.tooltip.c_str(), "");
    }
    return nullptr;
  }

  GDBusConnection* bus_;
  TrayOptions options_;
  // Built once in the constructor and shared by IconPixmap and ToolTip.
  GVariant* pixmap_;
  GtkWidget* popup_;
  DbusmenuServer* menu_server_ = nullptr;
  // Pairs of dbusmenu id and shell item id, filled in export_menu.
  std::vector<std::pair<int, std::string>> menu_ids_;
  std::string service_;
  // Each id stays 0 until its bus call in the constructor sets it.
  guint registration_id_ = 0;
  guint owner_id_ = 0;
  guint watch_id_ = 0;
};

}  // namespace

std::unique_ptr<Tray> create_status_notifier_item(GDBusConnection* bus, const TrayOptions& options,
                                                  GdkPixbuf* icon) {
  // Returns null, leading to the fallback, only when no watcher is found; failures while exporting
  // throw from the constructor.
  if (!watcher_present(bus)) return nullptr;
  return std::make_unique<StatusNotifierTray>(bus, options, icon);
}

}  // namespace zelnar::platform
