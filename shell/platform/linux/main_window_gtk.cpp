/*
 * Builds the single GTK window that holds the shell's web view. The constructor wires these in
 * order: the data manager and web context with the shell scheme, a content manager carrying the
 * bridge, the view with navigation kept inside, optional automation, and then the window. It then
 * loads the start page. Closing the window only hides it.
 */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "platform/linux/bridge.h"
#include "platform/linux/navigation_policy.h"
#include "platform/linux/scheme_handler.h"
#include "platform/window.h"

namespace zelnar::platform {

namespace {

WebKitWebsiteDataManager* make_data_manager(const std::optional<std::string>& dir) {
  // Without a directory nothing is stored on disk; with one, data and cache sit under its webkit
  // folder, as in dir/webkit/data.
  if (!dir) return webkit_website_data_manager_new_ephemeral();
  const std::string data = *dir + "/webkit/data";
  const std::string cache = *dir + "/webkit/cache";
  return webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                         "base-cache-directory", cache.c_str(), nullptr);
}

// Hiding keeps the page, its timers and its connections alive; the tray brings it back.
gboolean on_delete(GtkWidget* window, GdkEvent*, gpointer) {
  // Returning TRUE stops GTK from destroying the window.
  gtk_widget_hide(window);
  return TRUE;
}

struct AutomationState {
  WebKitWebView* view;
  std::string name;
  std::string version;
};

// Automation sessions never get a new view: each create-web-view request is answered with the
// window's one view.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<AutomationState*>(data)->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* state = static_cast<AutomationState*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, state->name.c_str());
  guint64 major = 0, minor = 0, micro = 0;
  // Parts that are missing stay 0, so "3.2" gives version 3.2.0 and an unparsable text gives
  // 0.0.0.
  std::sscanf(state->version.c_str(),
              "%" G_GUINT64_FORMAT ".%" G_GUINT64_FORMAT ".%" G_GUINT64_FORMAT, &major, &minor,
              &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), state);
}

void set_default_icon(std::string_view png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  // Without a PNG loader, or when the bytes fail to load, the default icon is left as it was.
  if (!loader) return;
  const auto* bytes = reinterpret_cast<const guchar*>(png.data());
  if (gdk_pixbuf_loader_write(loader, bytes, png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    gtk_window_set_default_icon(gdk_pixbuf_loader_get_pixbuf(loader));
  }
  g_object_unref(loader);
}

class GtkMainWindow : public Window {
 public:
  explicit GtkMainWindow(const WindowOptions& options) {
    WebKitWebsiteDataManager* data = make_data_manager(options.web_data_dir);
    context_ = webkit_web_context_new_with_website_data_manager(data);
    // The context keeps its own reference to the data manager, so this one can be dropped.
    g_object_unref(data);
    // The scheme is registered on the context before the view exists or loads anything.
    register_shell_scheme(context_, options.deployment_script);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge is attached before the view is built on this content manager, so its scripts are
    // present from the first page.
    attach_bridge(content, *options.commands);

    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager", content,
                     "is-controlled-by-automation", options.automation, nullptr));
    g_object_unref(content);
    // Unless GPU rendering is asked for, WebKit is told never to use hardware acceleration.
    if (!options.gpu_rendering) {
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    keep_navigation_inside(view_);
    if (options.automation) {
      webkit_web_context_set_automation_allowed(context_, TRUE);
      // The state lives with the window, which stays until the process ends, so the signal handler
      // can read it at any time.
      automation_ = new AutomationState{view_, options.app_name, options.app_version};
      g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started),
                       automation_);
    }

    // The default icon is set before the window is created, so the new window takes it.
    set_default_icon(options.icon_png);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(window_);
    gtk_window_set_title(window, options.title.c_str());
    gtk_window_set_default_size(window, options.width, options.height);
    GdkGeometry hints{};
    hints.min_width = options.min_width;
    hints.min_height = options.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(window, TRUE);
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), nullptr);

    // Loading starts before the window is shown; focus then goes to the view so that keys reach
    // the page.
    webkit_web_view_load_uri(view_, options.start_uri.c_str());
    gtk_widget_show_all(window_);
    gtk_window_present(window);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }

  // The window lives until the process ends; nothing to tear down before exit.
  ~GtkMainWindow() override = default;

  void show() override { gtk_widget_show(window_); }
  void focus() override {
    gtk_window_present(GTK_WINDOW(window_));
    gtk_widget_grab_focus(GTK_WIDGET(view_));
  }
  void hide() override { gtk_widget_hide(window_); }

 private:
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWidget* window_ = nullptr;
  AutomationState* automation_ = nullptr;
};

}  // namespace

std::unique_ptr<Window> create_main_window(const WindowOptions& options) {
  return std::make_unique<GtkMainWindow>(options);
}

}  // namespace zelnar::platform
