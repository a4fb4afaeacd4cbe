// A stand-in for a panel's XEmbed system tray on a test's Xvfb display (which has no panel):
// owns _NET_SYSTEM_TRAY_S<screen>, embeds every icon that asks to dock into its own small
// window at a fixed place, and then acts as the user's mouse and keyboard with XTest.
//
// Prints "ready" once it owns the selection, "docked X Y" (the icon's centre on the screen)
// when an icon has been embedded and mapped, and "menu X Y WIDTH HEIGHT" whenever a popup menu
// window maps. Reads commands on standard input, one a line, and answers each with "done" once
// the X server has taken the events: "press N" / "release N" (mouse button N on the docked
// icon), "key KEYSYM" (press and release, e.g. Down, Return).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr long kRequestDock = 0;     // SYSTEM_TRAY_REQUEST_DOCK
constexpr long kEmbeddedNotify = 0;  // XEMBED_EMBEDDED_NOTIFY
constexpr long kXembedMapped = 1;    // XEMBED_MAPPED flag of _XEMBED_INFO
constexpr int kTrayX = 1500, kTrayY = 20, kTraySize = 40;
constexpr int kIconOffset = 8, kIconSize = 24;

struct Tray {
  Display* display = nullptr;
  Window root = 0;
  Window manager = 0;
  Window icon = 0;
  Atom opcode = 0;
  Atom xembed = 0;
  Atom xembed_info = 0;
  Atom window_type = 0;
  Atom popup_menu_type = 0;
};

void say(const char* format, long a = 0, long b = 0, long c = 0, long d = 0) {
  std::printf(format, a, b, c, d);
  std::putchar('\n');
  std::fflush(stdout);
}

// Icons and menus come and go while we look at them; a vanished window is not an error here.
int ignore_errors(Display*, XErrorEvent*) {
  return 0;
}

bool claim_selection(Tray& tray) {
  Display* display = tray.display;
  const int screen = DefaultScreen(display);
  const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
  const Atom selection = XInternAtom(display, name.c_str(), False);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(display, screen);
  tray.manager =
      XCreateWindow(display, tray.root, kTrayX, kTrayY, kTraySize, kTraySize, 0, CopyFromParent,
                    InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  // GTK draws the icon in the visual the tray names: the screen's default one.
  const long visual = static_cast<long>(XVisualIDFromVisual(DefaultVisual(display, screen)));
  XChangeProperty(display, tray.manager, XInternAtom(display, "_NET_SYSTEM_TRAY_VISUAL", False),
                  XA_VISUALID, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&visual),
                  1);
  XMapWindow(display, tray.manager);
  XSetSelectionOwner(display, selection, tray.manager, CurrentTime);
  if (XGetSelectionOwner(display, selection) != tray.manager) return false;

  // Icons started before us wait for this announcement.
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = tray.root;
  event.xclient.message_type = XInternAtom(display, "MANAGER", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = static_cast<long>(selection);
  event.xclient.data.l[2] = static_cast<long>(tray.manager);
  XSendEvent(display, tray.root, False, StructureNotifyMask, &event);
  XSync(display, False);
  return true;
}

bool icon_wants_mapping(Tray& tray) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(tray.display, tray.icon, tray.xembed_info, 0, 2, False, AnyPropertyType,
                         &type, &format, &count, &after, &data) != Success ||
      !data) {
    return false;
  }
  const bool mapped = count == 2 && (reinterpret_cast<unsigned long*>(data)[1] & kXembedMapped);
  XFree(data);
  return mapped;
}

void show_icon_if_wanted(Tray& tray) {
  if (!icon_wants_mapping(tray)) return;
  XMapRaised(tray.display, tray.icon);
  XSync(tray.display, False);
  say("docked %ld %ld", kTrayX + kIconOffset + kIconSize / 2, kTrayY + kIconOffset + kIconSize / 2);
}

// The XEmbed embedder's part: take the icon in, tell it so, and map it when it asks to be.
void dock(Tray& tray, Window icon) {
  Display* display = tray.display;
  tray.icon = icon;
  XSelectInput(display, icon, PropertyChangeMask | StructureNotifyMask);
  XReparentWindow(display, icon, tray.manager, kIconOffset, kIconOffset);
  XResizeWindow(display, icon, kIconSize, kIconSize);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = icon;
  event.xclient.message_type = tray.xembed;
  event.xclient.format = 32;
  event.xclient.data.l[0] = CurrentTime;
  event.xclient.data.l[1] = kEmbeddedNotify;
  event.xclient.data.l[3] = static_cast<long>(tray.manager);
  event.xclient.data.l[4] = 0;  // protocol version
  XSendEvent(display, icon, False, NoEventMask, &event);
  XSync(display, False);
  show_icon_if_wanted(tray);
}

bool is_popup_menu(Tray& tray, Window window) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(tray.display, window, tray.window_type, 0, 1, False, XA_ATOM, &type,
                         &format, &count, &after, &data) != Success ||
      !data) {
    return false;
  }
  const bool menu = count == 1 && reinterpret_cast<Atom*>(data)[0] == tray.popup_menu_type;
  XFree(data);
  return menu;
}

void handle_event(Tray& tray, const XEvent& event) {
  if (event.type == ClientMessage && event.xclient.message_type == tray.opcode &&
      event.xclient.data.l[1] == kRequestDock) {
    dock(tray, static_cast<Window>(event.xclient.data.l[2]));
  } else if (event.type == PropertyNotify && event.xproperty.window == tray.icon &&
             event.xproperty.atom == tray.xembed_info) {
    show_icon_if_wanted(tray);
  } else if (event.type == MapNotify && event.xmap.event == tray.root &&
             is_popup_menu(tray, event.xmap.window)) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(tray.display, event.xmap.window, &attributes);
    say("menu %ld %ld %ld %ld", attributes.x, attributes.y, attributes.width, attributes.height);
  }
}

void run_command(Tray& tray, const std::string& line) {
  Display* display = tray.display;
  unsigned button = 0;
  char keysym[64] = {};
  if (std::sscanf(line.c_str(), "press %u", &button) == 1 ||
      std::sscanf(line.c_str(), "release %u", &button) == 1) {
    const bool press = line.rfind("press", 0) == 0;
    XTestFakeMotionEvent(display, DefaultScreen(display), kTrayX + kIconOffset + kIconSize / 2,
                         kTrayY + kIconOffset + kIconSize / 2, CurrentTime);
    XTestFakeButtonEvent(display, button, press, CurrentTime);
  } else if (std::sscanf(line.c_str(), "key %63s", keysym) == 1) {
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(keysym));
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
  } else {
    std::fprintf(stderr, "x11_tray_host: unknown command %s\n", line.c_str());
  }
  XSync(display, False);
  say("done");
}

// Returns false at the end of standard input.
bool read_commands(Tray& tray, std::string& pending) {
  char buffer[256];
  const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
  if (got <= 0) return false;
  pending.append(buffer, static_cast<size_t>(got));
  for (size_t newline; (newline = pending.find('\n')) != std::string::npos;) {
    run_command(tray, pending.substr(0, newline));
    pending.erase(0, newline + 1);
  }
  return true;
}

}  // namespace

int main() {
  Tray tray;
  tray.display = XOpenDisplay(nullptr);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!tray.display ||
      !XTestQueryExtension(tray.display, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "x11_tray_host: no display with XTest\n");
    return 2;
  }
  XSetErrorHandler(ignore_errors);
  tray.root = DefaultRootWindow(tray.display);
  tray.opcode = XInternAtom(tray.display, "_NET_SYSTEM_TRAY_OPCODE", False);
  tray.xembed = XInternAtom(tray.display, "_XEMBED", False);
  tray.xembed_info = XInternAtom(tray.display, "_XEMBED_INFO", False);
  tray.window_type = XInternAtom(tray.display, "_NET_WM_WINDOW_TYPE", False);
  tray.popup_menu_type = XInternAtom(tray.display, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
  XSelectInput(tray.display, tray.root, SubstructureNotifyMask);
  if (!claim_selection(tray)) {
    std::fprintf(stderr, "x11_tray_host: another system tray owns the selection\n");
    return 1;
  }
  say("ready");

  std::string pending;
  pollfd fds[2] = {{ConnectionNumber(tray.display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    while (XPending(tray.display)) {
      XEvent event;
      XNextEvent(tray.display, &event);
      handle_event(tray, event);
    }
    if (poll(fds, 2, -1) < 0) continue;
    if ((fds[1].revents & (POLLIN | POLLHUP)) && !read_commands(tray, pending)) break;
  }
  XCloseDisplay(tray.display);
  return 0;
}
