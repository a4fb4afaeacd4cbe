// Does to a top-level X11 window what a window manager would, for tests under Xvfb (which has
// none): "close TITLE" sends the WM_DELETE_WINDOW request of the title-bar close button;
// "state TITLE" prints "viewable", "hidden" or "missing"; "geometry TITLE" prints
// "X Y WIDTH HEIGHT MIN_WIDTH MIN_HEIGHT FOCUSED" (FOCUSED 1 when it has the input focus).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstring>

namespace {

// Windows come and go while we look at them (the shell's menus and helper windows); one that
// is gone by the time we ask about it is simply not the window we want.
int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

// A tray icon that no system tray has embedded stays at the top level, unmapped, and GTK gives
// it the same title as the main window; it is not the window.
bool is_xembed_client(Display* display, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const Atom info = XInternAtom(display, "_XEMBED_INFO", False);
  const bool found = XGetWindowProperty(display, window, info, 0, 2, False, AnyPropertyType, &type,
                                        &format, &count, &after, &data) == Success &&
                     type != None;
  if (data) XFree(data);
  return found;
}

Window find_window(Display* display, Window parent, const char* title) {
  Window root_return = 0, parent_return = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, parent, &root_return, &parent_return, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    if (XFetchName(display, children[i], &name) && name) {
      if (std::strcmp(name, title) == 0 && !is_xembed_client(display, children[i])) {
        found = children[i];
      }
      XFree(name);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: x11_window_tool close|state|geometry TITLE\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cannot open display\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  const Window window = find_window(display, DefaultRootWindow(display), argv[2]);
  int status = 0;
  if (std::strcmp(argv[1], "state") == 0) {
    XWindowAttributes attributes{};
    if (!window || !XGetWindowAttributes(display, window, &attributes)) {
      std::puts("missing");
    } else {
      std::puts(attributes.map_state == IsViewable ? "viewable" : "hidden");
    }
  } else if (std::strcmp(argv[1], "geometry") == 0 && window) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    XSizeHints hints{};
    long supplied = 0;
    XGetWMNormalHints(display, window, &hints, &supplied);
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    const bool has_min = hints.flags & PMinSize;
    std::printf("%d %d %d %d %d %d %d\n", attributes.x, attributes.y, attributes.width,
                attributes.height, has_min ? hints.min_width : 0, has_min ? hints.min_height : 0,
                focus == window ? 1 : 0);
  } else if (std::strcmp(argv[1], "close") == 0 && window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
  } else {
    std::fprintf(stderr, "no window titled %s\n", argv[2]);
    status = 1;
  }
  XCloseDisplay(display);
  return status;
}
