// Reads a pharmacy's stock summary again and again from a running backend and reports the
// latency spread and the answer's size: backend_summary_bench PORT [COUNT]. The first read
// warms the server's caches and is not counted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_client.h"

using Json = nlohmann::json;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: backend_summary_bench PORT [COUNT]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const int count = argc > 2 ? std::atoi(argv[2]) : 50;
  httplib::Client client("127.0.0.1", port);
  const auto signed_in = zelnar::bench::sign_in(client, "0712000001");
  if (!signed_in) {
    std::fprintf(stderr, "sign-in failed\n");
    return 1;
  }
  const httplib::Headers& auth = *signed_in;
  const char* path = "/api/v1/pharmacies/ph_dar/inventory/summary";
  size_t rows = 0, bytes = 0;
  std::vector<double> ms;
  for (int i = 0; i <= count; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto res = client.Get(path, auth);
    const auto t1 = std::chrono::steady_clock::now();
    if (!res || res->status != 200) {
      std::fprintf(stderr, "summary read failed: %s\n", res ? res->body.c_str() : "no answer");
      return 1;
    }
    if (i == 0) {
      rows = Json::parse(res->body).size();
      bytes = res->body.size();
      continue;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return zelnar::bench::percentile(ms, q); };
  std::printf("stock summary: %zu medicines, %.2f MB, %d reads\n", rows,
              static_cast<double>(bytes) / 1e6, count);
  std::printf("latency ms: median %.2f, p90 %.2f, max %.2f\n", at(0.5), at(0.9), ms.back());
  return 0;
}
