#pragma once
// Keeps the main window on the shell's own pages: outside addresses go to the system browser.
#include <webkit2/webkit2.h>

namespace zelnar::platform {

void keep_navigation_inside(WebKitWebView* view);

}  // namespace zelnar::platform
