#pragma once
// Finding the host on the local network: a UDP responder that answers the fixed probe with
// the host's name, pharmacy and HTTP port, and the search that sends the probe once and
// collects the answers for a fixed time. Also the rule by which a computer names its own
// LAN address.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lan/compact_json.h"
#include "lan/host_config.h"

namespace zelnar::lan {

constexpr std::string_view kProbe = "ZELNAR-DISCOVER";
constexpr const char* kBroadcastAddress = "255.255.255.255";
constexpr std::chrono::milliseconds kDiscoverTime{1600};

struct Found {
  std::string host;  // the source address of the reply, not anything the reply claims
  uint16_t port = kDefaultHttpPort;
  std::string name;
  std::string pharmacy_id;
};

// Host thread: answers probes on config.discovery_port until the flag is set (seen within
// 400 ms). Ends silently when the port cannot be bound. `tried` runs once the bind has been
// attempted, whatever its outcome.
void discovery_responder(HostConfig config, StopFlag stop, std::function<void()> tried = {});

// Sends one probe to `address`:`port` and collects the first reply of each source address,
// in order of arrival, for `listen_for`. Never fails: problems give fewer or no entries.
std::vector<Found> discover(uint16_t port, std::chrono::milliseconds listen_for,
                            const std::string& address = kBroadcastAddress);

// Reads one reply datagram; none when it is not JSON.
std::optional<Found> parse_reply(std::string_view datagram, std::string host);

// The address this computer would use to reach the internet, as text; none when unknown.
std::optional<std::string> lan_ip();

}  // namespace zelnar::lan
