#pragma once
// The client side of the LAN link: one HTTP request to a host with the pairing key, answered
// as the body text, or as an error text that tells an HTTP refusal ("401:" and the body) from
// a host that could not be reached ("unreachable:" and the transport error).
#include <optional>
#include <string>

namespace zelnar::lan {

struct LanCallRequest {
  std::string base;  // "http://address:port", trailing slashes allowed
  std::string key;
  std::string method;
  std::string path;
  std::optional<std::string> body;  // none: the request has no body
};

struct LanCallResult {
  bool ok;           // true: `text` is the 2xx (or other non-error) body
  std::string text;  // otherwise the error text
};

LanCallResult lan_call(const LanCallRequest& request);

}  // namespace zelnar::lan
