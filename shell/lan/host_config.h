#pragma once
// What a running LAN host needs to know; each host thread keeps its own copy.
#include <cstdint>
#include <string>

namespace zelnar::lan {

constexpr uint16_t kDefaultHttpPort = 8765;
constexpr uint16_t kDiscoveryPort = 8766;

struct HostConfig {
  std::string db_path;      // the local database file
  std::string key;          // pairing key every HTTP request must carry
  std::string name;         // display name shown to clients
  std::string pharmacy_id;  // may be empty
  uint16_t port = kDefaultHttpPort;
  uint16_t discovery_port = kDiscoveryPort;
};

}  // namespace zelnar::lan

#include <atomic>
#include <memory>

namespace zelnar::lan {

// Set once to end a running host; shared by the slot and both host threads, so it lives as
// long as the last of them.
using StopFlag = std::shared_ptr<std::atomic<bool>>;

}  // namespace zelnar::lan
