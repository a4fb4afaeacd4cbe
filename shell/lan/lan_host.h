#pragma once
// The process-wide LAN host: at most one runs; starting always stops the previous one first.
#include <cstdint>
#include <optional>
#include <string>

#include "lan/compact_json.h"
#include "lan/host_config.h"

namespace zelnar::lan {

struct HostStatus {
  bool running = false;
  uint16_t port = 0;
  std::optional<std::string> address;
};

// Stops any running host, checks the database and the port, then starts the server and the
// discovery threads. Answers the error text on failure (then no host runs).
std::optional<std::string> start(const HostConfig& config);

// Sets the running host's stop flag and waits long enough for both threads to have let go of
// their sockets. Does nothing when no host runs.
void stop();

HostStatus status();

// {"running", "port", "address"} in that order.
nlohmann::ordered_json host_status_json(const HostStatus& status);

}  // namespace zelnar::lan
