/*
 * Turns one relay message into a command call or a refusal. The text must parse as a JSON object
 * whose "origin" string equals the allowed origin exactly and which carries a string "name".
 */
#include "app/bridge_call.h"

namespace zelnar {

std::variant<BridgeCall, BridgeRefusal> read_bridge_call(std::string_view message_json,
                                                         std::string_view allowed_origin) {
  const nlohmann::json message = nlohmann::json::parse(message_json, nullptr, false);
  if (!message.is_object()) return BridgeRefusal{"bridge message is not an object"};
  const auto origin = message.find("origin");
  if (origin == message.end() || !origin->is_string() ||
      origin->get<std::string>() != allowed_origin) {
    return BridgeRefusal{"bridge calls are only taken from the shell's own pages"};
  }
  const auto name = message.find("name");
  if (name == message.end() || !name->is_string()) {
    return BridgeRefusal{"bridge call without a command name"};
  }
  BridgeCall call{name->get<std::string>(), nlohmann::json::object()};
  // A missing or null "args" keeps the empty object; any other value is taken as it stands.
  if (const auto args = message.find("args"); args != message.end() && !args->is_null()) {
    call.args = *args;
  }
  return call;
}

}  // namespace zelnar
