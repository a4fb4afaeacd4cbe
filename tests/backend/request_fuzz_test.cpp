// A bounded fuzz run over the backend's request handling, end to end over loopback: requests
// grown from a few real ones by random byte edits and hostile fragments. Whatever arrives, the
// backend answers, never with an internal error, always with JSON text (a refusal with its
// "detail") and no internal text in a header, and it still answers an ordinary request after.
// The seed of the run is fixed (ZELNAR_FUZZ_SEED overrides it) so that a failure repeats.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "backend_process.h"

namespace zelnar::backend::testing {
namespace {

struct Request {
  std::string method;
  std::string target;
  std::string body;
  bool signed_in = true;
};

const std::vector<Request>& seeds() {
  static const std::vector<Request> list = {
      {"GET", "/api/v1/pharmacies/ph_dar/pos/sales?limit=5&offset=1", ""},
      {"GET", "/api/v1/medicines?q=pan", ""},
      {"GET", "/api/v1/pharmacies/ph_dar/pos/lookup/search?q=amo", ""},
      {"GET",
       "/api/v1/pharmacies/ph_dar/reports/dashboard?period=custom&date_from=2024-01-01&date_to="
       "2024-02-01",
       ""},
      {"GET", "/api/v1/pharmacies/ph_dar/wholesale/network-search?q=07&limit=5", ""},
      {"POST", "/api/v1/pharmacies/ph_dar/wholesale/customers",
       R"({"name":"Fuzz","customer_type":"retail","phone":"0700000001","credit_limit":5000})"},
      {"POST", "/api/v1/pharmacies/ph_dar/pos/sales",
       R"({"payment_method":"cash","items":[{"inventory_id":"inv_1","quantity":1,"discount_percent":0}]})"},
      {"POST", "/api/v1/pharmacies/ph_dar/inventory", R"({"medicine_id":"med_1","quantity":10})"},
      {"PUT", "/api/v1/pharmacies/ph_dar/staff/usr_1/permissions",
       R"({"permissions":["pos_sales"]})"},
      {"POST", "/api/v1/auth/login", R"({"phone":"0712000003","password":"wrong"})", false},
  };
  return list;
}

const std::vector<std::string>& fragments() {
  static const std::vector<std::string> list = {
      "%FF", "%C3%28", "%00", "nan", "\"inf\"", "1e400", "-1", "99999999999999999999",
      "[[[[[[[[", "}}}}", "\"", "%", "_", "\\", "{\"a\":", "1e19", "\xFF\xFE", "/../", "?",
      "&limit=-5", "1969-12-31", "10000-01-01", "\"\\ud800\"", "null", "[]",
  };
  return list;
}

std::string mutate(std::string text, std::mt19937& rng) {
  const int edits = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < edits; ++i) {
    const size_t at = text.empty() ? 0 : rng() % (text.size() + 1);
    switch (rng() % 5) {
      case 0:
        if (!text.empty() && at < text.size()) text[at] = static_cast<char>(rng() % 256);
        break;
      case 1:
        text.insert(at, fragments()[rng() % fragments().size()]);
        break;
      case 2:
        if (at < text.size()) text.erase(at, 1 + rng() % 8);
        break;
      case 3:
        text.insert(at, std::string(1 + rng() % 600, "[{"[rng() % 2]));
        break;
      default:
        text = text.substr(0, at);
        break;
    }
  }
  return text;
}

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST(RequestFuzz, EveryRequestIsAnsweredPlainlyAndTheBackendStaysUp) {
  BackendProcess server;
  const std::string token = server.token_for(kOwnerPhone);
  const char* seed_text = std::getenv("ZELNAR_FUZZ_SEED");
  const unsigned seed = seed_text ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10)) : 15;
  std::mt19937 rng(seed);
  constexpr int kRuns = 1500;
  for (int run = 0; run < kRuns; ++run) {
    Request r = seeds()[rng() % seeds().size()];
    if (rng() % 2) r.target = mutate(r.target, rng);
    if (rng() % 2) r.body = mutate(r.body, rng);
    // A request target carries no raw spaces or line breaks on the wire.
    for (char& c : r.target) {
      if (c == ' ' || c == '\r' || c == '\n') c = '+';
    }
    if (r.target.empty() || r.target[0] != '/') r.target.insert(0, "/");
    httplib::Headers headers;
    if (r.signed_in) headers.emplace("Authorization", "Bearer " + token);
    if (rng() % 3 == 0) headers.emplace("Idempotency-Key", "fuzz-" + std::to_string(rng() % 20));
    if (rng() % 5 == 0) headers.emplace("X-Acting-User-Id", mutate("usr_cashier", rng));
    const Answer a = server.send(r.method, r.target, r.body, "application/json", headers);
    const std::string what = r.method + " " + r.target + " (run " + std::to_string(run) + ")";
    ASSERT_NE(a.status, 0) << "no answer to " << what;
    ASSERT_LT(a.status, 500) << what << " " << a.body.dump();
    if (a.status != 204) {
      ASSERT_FALSE(a.body.is_discarded()) << "not JSON: " << what;
    }
    if (a.status >= 400) {
      ASSERT_TRUE(a.body.is_object() && a.body["detail"].is_string()) << what;
    }
    for (const auto& [name, value] : a.headers) {
      ASSERT_EQ(lower(name + value).find("exception"), std::string::npos) << what;
    }
  }
  EXPECT_EQ(server.api("GET", "/users/me", token).status, 200);
}

}  // namespace
}  // namespace zelnar::backend::testing
