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
  const auto reads = zelnar::bench::timed_reads(
      client, auth, "/api/v1/pharmacies/ph_dar/inventory/summary", count);
  if (!reads) return 1;
  const std::vector<double>& ms = reads->ms;
  const size_t rows = Json::parse(reads->first_body).size();
  const size_t bytes = reads->first_body.size();
  auto at = [&](double q) { return zelnar::bench::percentile(ms, q); };
  std::printf("stock summary: %zu medicines, %.2f MB, %d reads\n", rows,
              static_cast<double>(bytes) / 1e6, count);
  std::printf("latency ms: median %.2f, p90 %.2f, max %.2f\n", at(0.5), at(0.9), ms.back());
  return 0;
}
