#pragma once
// The host's HTTP server thread: listens on every interface at the configured port until the
// stop flag is set, checks the pairing key of every request first and routes the requests
// one at a time.
#include <functional>
#include <optional>
#include <string>

#include "lan/host_config.h"

namespace zelnar::lan {

// Called once the listening socket is bound (none) or could not be (the error text).
using ServeReady = std::function<void(const std::optional<std::string>& error)>;

// Runs until the flag is set (seen within 400 ms) or the listener fails. Answers the text
// "could not listen on port N: ..." when the port cannot be bound, none otherwise.
std::optional<std::string> serve(HostConfig config, StopFlag stop, ServeReady ready = {});

}  // namespace zelnar::lan
