#pragma once
// The LAN commands of the bridge: "lan_host_start", "lan_host_stop", "lan_host_status"
// (inline), "lan_discover" and "lan_call" (on the pool, they block on the network).
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "core/command_table.h"
#include "lan/discovery.h"

namespace zelnar::lan {

struct LanCommandOptions {
  // The local database file; throws std::runtime_error whose text the start command answers.
  std::function<std::string()> db_path;
  // Where the search sends its probe and where a started host answers probes. The shell uses
  // the broadcast address and 8766; tests keep both on the loopback address.
  std::string discover_address = kBroadcastAddress;
  uint16_t discovery_port = kDiscoveryPort;
  std::chrono::milliseconds discover_time = kDiscoverTime;
};

void register_lan_commands(CommandTable& table, LanCommandOptions options);

}  // namespace zelnar::lan

namespace zelnar {

// The shell's registration: the host's database is the store's file.
void register_lan_commands(CommandTable& table);

}  // namespace zelnar
