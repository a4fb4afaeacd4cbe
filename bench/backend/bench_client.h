#pragma once
// What the backend benchmarks share: a kept-alive client on the loopback port, signed in as a
// demo account, and a percentile of sorted timings.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// One read to warm the server's caches, then `count` timed reads of the same path.
struct TimedReads {
  std::string first_body;  // the warming read's answer
  std::vector<double> ms;  // the timed reads, sorted ascending
};

// The reads of `path`, or none (said on standard error) when one fails.
inline std::optional<TimedReads> timed_reads(httplib::Client& client, const httplib::Headers& auth,
                                             const std::string& path, int count) {
  TimedReads reads;
  for (int i = 0; i <= count; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto res = client.Get(path, auth);
    const auto t1 = std::chrono::steady_clock::now();
    if (!res || res->status != 200) {
      std::fprintf(stderr, "read of %s failed: %s\n", path.c_str(),
                   res ? res->body.c_str() : "no answer");
      return std::nullopt;
    }
    if (i == 0)
      reads.first_body = res->body;
    else
      reads.ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(reads.ms.begin(), reads.ms.end());
  return reads;
}

}  // namespace zelnar::bench
