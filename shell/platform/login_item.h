#pragma once
// Starting the program when the user logs in, for this user, with no launch arguments.
namespace zelnar::platform {

// Throw std::runtime_error when the state cannot be read or set.
bool login_item_enabled();
void enable_login_item();

}  // namespace zelnar::platform
