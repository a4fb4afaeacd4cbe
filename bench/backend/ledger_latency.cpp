// Reads one customer's ledger of 5,000 entries again and again from a running backend and
// reports the latency spread: backend_ledger_bench PORT [COUNT]. It first builds the ledger
// through the routes, as a long-standing account gets it: a balance brought forward, then
// invoices and account payments taking turns. The first read warms the server's caches and is
// not counted.
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench_client.h"

using Json = nlohmann::json;

namespace {

constexpr int kEntries = 5000;

bool post(httplib::Client& client, const httplib::Headers& auth, const std::string& path,
          const Json& body, Json* answer = nullptr) {
  auto res = client.Post(path, auth, body.dump(), "application/json");
  if (!res || res->status != 201) {
    std::fprintf(stderr, "POST %s failed: %s\n", path.c_str(),
                 res ? res->body.c_str() : "no answer");
    return false;
  }
  if (answer) *answer = Json::parse(res->body);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: backend_ledger_bench PORT [COUNT]\n");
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
  const std::string customers = "/api/v1/pharmacies/ph_dar/wholesale/customers";
  Json customer;
  if (!post(client, auth, customers,
            {{"name", "Ledger Bench Hospital"},
             {"customer_type", "hospital"},
             {"phone", "0700 500 000"}},
            &customer)) {
    return 1;
  }
  const std::string account = customers + "/" + customer["id"].get<std::string>();
  if (!post(client, auth, account + "/opening-balance", {{"amount", 1e9}})) return 1;
  for (int i = 1; i < kEntries; ++i) {
    const bool ok = i % 2 == 1
                        ? post(client, auth, "/api/v1/pharmacies/ph_dar/wholesale/invoices",
                               {{"customer_id", customer["id"]},
                                {"items",
                                 {{{"medicine_name", "Bench supplies"},
                                   {"quantity", 2},
                                   {"unit_price", 1500}}}}})
                        : post(client, auth, account + "/payments",
                               {{"amount", 2000}, {"method", "Cash"}, {"auto_allocate", false}});
    if (!ok) return 1;
  }

  const auto reads = zelnar::bench::timed_reads(client, auth, account + "/ledger", count);
  if (!reads) return 1;
  const std::vector<double>& ms = reads->ms;
  const size_t entries = Json::parse(reads->first_body)["entries"].size();
  const size_t bytes = reads->first_body.size();
  auto at = [&](double q) { return zelnar::bench::percentile(ms, q); };
  std::printf("customer ledger: %zu entries, %.2f MB, %d reads\n", entries,
              static_cast<double>(bytes) / 1e6, count);
  std::printf("latency ms: median %.2f, p90 %.2f, max %.2f\n", at(0.5), at(0.9), ms.back());
  return 0;
}
