// Posts counter sales one after another to a running backend and reports the latency
// spread: backend_sale_bench PORT [COUNT]. Each sale sells one unit from a rotating set of
// batches under its own Idempotency-Key.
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
    std::fprintf(stderr, "usage: backend_sale_bench PORT [COUNT]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  // Without a second argument, 1,000 sales are posted.
  const int count = argc > 2 ? std::atoi(argv[2]) : 1000;
  httplib::Client client("127.0.0.1", port);
  const auto signed_in = zelnar::bench::sign_in(client, "0712000003");
  if (!signed_in) {
    std::fprintf(stderr, "sign-in failed\n");
    return 1;
  }
  const httplib::Headers& auth = *signed_in;
  std::vector<std::string> batches;
  // Three one-letter searches gather candidate batches. A row is kept only when it has an
  // inventory_id, a numeric retail price and a quantity of at least 20. A search that fails is
  // skipped rather than ending the run.
  for (const char* term : {"a", "e", "o"}) {
    auto found = client.Get(
        ("/api/v1/pharmacies/ph_dar/pos/lookup/search?q=" + std::string(term)).c_str(), auth);
    if (!found || found->status != 200) continue;
    for (const Json& row : Json::parse(found->body)) {
      if (!row["inventory_id"].is_null() && row["price_retail"].is_number() &&
          row["quantity"] >= 20) {
        batches.push_back(row["inventory_id"]);
      }
    }
  }
  // Sorting and then removing duplicates leaves each batch once. A batch whose row matched more
  // than one of the three letters would otherwise be sold from more often than the others.
  std::sort(batches.begin(), batches.end());
  batches.erase(std::unique(batches.begin(), batches.end()), batches.end());
  if (batches.empty()) {
    std::fprintf(stderr, "no sellable batches\n");
    return 1;
  }
  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(count));
  // This clock spans the whole loop, so the sales-per-second figure also includes building each
  // request body.
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    // Sales go round-robin over the batches. With 30 batches and 1,000 sales, batch k is used for
    // sales k, k+30, k+60 and so on, which makes 34 sales for ten of the batches and 33 for the
    // other twenty.
    const Json body = {
        {"payment_method", "cash"},
        {"items",
         {{{"inventory_id", batches[static_cast<size_t>(i) % batches.size()]}, {"quantity", 1}}}}};
    httplib::Headers headers = auth;
    // Each sale gets its own key, "bench-" followed by the sale's index, so within one run no two
    // sales share a key.
    headers.emplace("Idempotency-Key", "bench-" + std::to_string(i));
    const auto t0 = std::chrono::steady_clock::now();
    auto res = client.Post("/api/v1/pharmacies/ph_dar/pos/sales", headers, body.dump(),
                           "application/json");
    const auto t1 = std::chrono::steady_clock::now();
    // A sale answered with anything other than 201 ends the run, so the reported figures only ever
    // cover complete runs.
    if (!res || res->status != 201) {
      std::fprintf(stderr, "sale %d failed: %s\n", i, res ? res->body.c_str() : "no answer");
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  const double total_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::sort(ms.begin(), ms.end());
  // With the default 1,000 sales, p90 is ms[900] and p99 is ms[990] of the sorted list.
  auto at = [&](double q) { return zelnar::bench::percentile(ms, q); };
  std::printf("sales: %d over %zu batches, %.1f sales/s\n", count, batches.size(), count / total_s);
  std::printf("latency ms: median %.2f, p90 %.2f, p99 %.2f, max %.2f\n", at(0.5), at(0.9), at(0.99),
              ms.back());
  return 0;
}
