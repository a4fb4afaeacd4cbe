#pragma once
// The system notification service: one short message with a title and a body, shown by the
// desktop's notification daemon. Safe to call from any thread.
#include <string>

namespace zelnar::platform {

// False when no notification could be shown (no daemon, no session bus); callers may ignore it.
bool show_notification(const std::string& title, const std::string& body);

}  // namespace zelnar::platform
