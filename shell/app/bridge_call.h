#pragma once
// One message from the bridge's relay: {"origin": ..., "name": ..., "args": {...}}.
// The relay runs in the shell's isolated script world of the top frame and adds the
// document's real origin; only calls from the shell's own origin reach the command table.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>

namespace zelnar {

struct BridgeCall {
  std::string name;
  nlohmann::json args;  // an object (a missing "args" is an empty object)
};

// Why a message was not taken as a call; it never reaches any command.
struct BridgeRefusal {
  std::string text;
};

std::variant<BridgeCall, BridgeRefusal> read_bridge_call(std::string_view message_json,
                                                         std::string_view allowed_origin);

}  // namespace zelnar
