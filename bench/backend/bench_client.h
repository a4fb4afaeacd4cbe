#pragma once
// What the backend benchmarks share: a kept-alive client on the loopback port, signed in as a
// demo account, and a percentile of sorted timings.
#include <httplib.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace zelnar::bench {

// The client's bearer header for the demo account, or none when sign-in failed.
inline std::optional<httplib::Headers> sign_in(httplib::Client& client, const char* phone) {
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  auto login = client.Post("/api/v1/auth/login",
                           nlohmann::json{{"phone", phone}, {"password", "zelnar-demo"}}.dump(),
                           "application/json");
  if (!login || login->status != 200) return std::nullopt;
  const std::string token = nlohmann::json::parse(login->body)["access_token"];
  return httplib::Headers{{"Authorization", "Bearer " + token}};
}

// The q-quantile (0..1) of timings sorted ascending; not empty.
inline double percentile(const std::vector<double>& sorted, double q) {
  return sorted[std::min(sorted.size() - 1,
                         static_cast<size_t>(q * static_cast<double>(sorted.size())))];
}

}  // namespace zelnar::bench
