// A stand-in for a desktop panel's tray host on a test's private session bus: owns
// org.kde.StatusNotifierWatcher, prints "ready" once it does, and prints
// "item <bus name> <service>" for every item that registers, so the test can then drive the
// item over D-Bus the way a panel would.
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Introspection data for the watcher; on_bus registers its only interface, so calls and property
// reads arrive at on_method and on_property.
constexpr const char* kXml = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)XML";

// Service strings in the order items registered them; repeats are kept, and the
// RegisteredStatusNotifierItems property reads this list back.
std::vector<std::string> g_items;

void on_method(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
               const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation,
               gpointer) {
  if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* service = nullptr;
    // "&s" borrows the string from parameters, so it is copied into a std::string by the push_back
    // before the call returns.
    g_variant_get(parameters, "(&s)", &service);
    g_items.push_back(service);
    // The sender's unique bus name is printed beside the service string so the test can reach the
    // item even when the service is only an object path.
    std::printf("item %s %s\n", sender, service);
    // Flushed at once because the test reads this output line by line through a pipe.
    std::fflush(stdout);
  }
  // Every method, RegisterStatusNotifierHost included, gets an empty reply.
  g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                      GError**, gpointer) {
  // A host is always reported, and any property name other than these two answers with the item
  // list.
  if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  GVariantBuilder items;
  g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
  for (const std::string& item : g_items) g_variant_builder_add(&items, "s", item.c_str());
  return g_variant_builder_end(&items);
}

void on_bus(GDBusConnection* bus, const gchar*, gpointer) {
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
  // Static because the registration keeps this pointer; no set-property handler means every
  // property stays read-only.
  static const GDBusInterfaceVTable vtable{on_method, on_property, nullptr, {}};
  g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable,
                                    nullptr, nullptr, nullptr);
  g_dbus_node_info_unref(node);
}

// GDBus calls this after on_bus, so "ready" means the object is already registered when the test
// sees it.
void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::printf("ready\n");
  std::fflush(stdout);
}

// Quitting here is the only way the loop ends.
void on_lost(GDBusConnection*, const gchar*, gpointer loop) {
  std::fprintf(stderr, "cannot own org.kde.StatusNotifierWatcher\n");
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
}

}  // namespace

int main() {
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
                 on_bus, on_name, on_lost, loop, nullptr);
  g_main_loop_run(loop);
  // Reached only after on_lost, so any exit of this process is a failure.
  return 1;
}
