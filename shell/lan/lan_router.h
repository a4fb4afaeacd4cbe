#pragma once
// The host's request router: one request in (method, raw path, raw query, body text), one
// status and JSON answer out. It knows nothing of sockets or keys; the server checks the key
// before calling it and calls it for one request at a time.
#include <string>
#include <string_view>

#include "lan/answer_memo.h"
#include "lan/compact_json.h"
#include "lan/host_config.h"

namespace zelnar::lan {

struct RouteAnswer {
  int status;
  std::string body;  // compact JSON text
};

// Opens the database, ensures the tables, answers the route; database failures answer 500
// with the engine's text, unknown method/path pairs 404 "unknown route". With a memo, the
// single-row reads reuse the answers they wrote before from the same row.
RouteAnswer route(const HostConfig& config, std::string_view method, std::string_view path,
                  std::string_view query, std::string_view body, AnswerMemo* memo = nullptr);

// {"error": message}
Json error_body(std::string_view message);

}  // namespace zelnar::lan
