// Verifying 50-line goods received notes against a running backend (grn-verify.sh starts one
// at the large demo scale): backend_grn_verify_bench PORT [NOTES]. Each note tops up an
// existing batch on every other line and opens a new batch on the rest; its lines are checked
// first, and only the verify is timed.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

using Json = nlohmann::json;

namespace {

// Each note carries this many lines, and the figure also sets how far apart the notes start in the
// list of batches read below.
constexpr int kLines = 50;
const std::string kBase = "/api/v1/pharmacies/ph_dar";

// Answers true only when a response came back with exactly `status`; otherwise it prints the
// response body, or "no answer" when the request got none, to standard error so the caller can
// stop with exit code 1.
bool expect(const httplib::Result& res, int status, const char* what) {
  if (res && res->status == status) return true;
  std::fprintf(stderr, "%s failed: %s\n", what, res ? res->body.c_str() : "no answer");
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: backend_grn_verify_bench PORT [NOTES]\n");
    return 2;
  }
  const int port = std::atoi(argv[1]);
  // Without a second argument, 9 notes are verified.
  const int notes = argc > 2 ? std::atoi(argv[2]) : 9;
  httplib::Client client("127.0.0.1", port);
  client.set_keep_alive(true);
  client.set_tcp_nodelay(true);
  // A 60-second read timeout, so a slow verify is waited out rather than returned as no answer.
  client.set_read_timeout(60, 0);
  auto login = client.Post("/api/v1/auth/login",
                           Json{{"phone", "0712000001"}, {"password", "zelnar-demo"}}.dump(),
                           "application/json");
  if (!expect(login, 200, "sign-in")) return 1;
  const httplib::Headers auth = {
      {"Authorization", "Bearer " + Json::parse(login->body)["access_token"].get<std::string>()}};
  // The pharmacy's existing batches give each note line its medicine_id and, on even lines, the
  // batch number that is topped up.
  auto stock = client.Get((kBase + "/inventory").c_str(), auth);
  if (!expect(stock, 200, "reading the batches")) return 1;
  const Json batches = Json::parse(stock->body);
  std::printf("pharmacy batches: %zu\n", batches.size());

  std::vector<double> ms;
  for (int n = 0; n < notes; ++n) {
    Json items = Json::array();
    for (int i = 0; i < kLines; ++i) {
      // The batch index steps by 7 through the list, starting each note 50 positions further
      // along. For example, with 1,000 batches, note 0 uses indices 0, 7, 14, … and note 1 starts
      // at (50 × 7) % 1000 = 350.
      const Json& b = batches[static_cast<size_t>(n * kLines + i) * 7 % batches.size()];
      // Even lines reuse the chosen batch's own number. Odd lines get "BENCH-<note>-<line>", which
      // differs for every note and line, so each odd line names a batch that did not exist before.
      items.push_back(
          {{"medicine_id", b["medicine_id"]},
           {"quantity_ordered", 20},
           {"quantity_received", 20},
           {"unit_cost", 120},
           {"batch_number", i % 2 == 0 ? b["batch_number"].get<std::string>()
                                       : "BENCH-" + std::to_string(n) + "-" + std::to_string(i)},
           {"expiry_date", "2031-01-31"},
           {"retail_price", 2500},
           {"pack_name", "Strip"},
           {"pack_size", 10},
           {"wholesale_price", 20000},
           {"ws_pack_name", "Box"},
           {"ws_pack_size", 100}});
    }
    // The note must be created with status 201. Its answer carries the note's id and an id for
    // each line, and these ids are used for the check and verify paths.
    auto made = client.Post((kBase + "/grn").c_str(), auth,
                            Json{{"received_date", "2026-12-01"}, {"items", items}}.dump(),
                            "application/json");
    if (!expect(made, 201, "creating a note")) return 1;
    const Json note = Json::parse(made->body);
    const std::string path = kBase + "/grn/" + note["id"].get<std::string>();
    // Every line is marked checked before the verify. Each check is a separate PATCH and none of
    // them is timed.
    for (const Json& line : note["items"]) {
      auto checked =
          client.Patch((path + "/items/" + line["id"].get<std::string>() + "/check").c_str(), auth,
                       R"({"is_checked": true})", "application/json");
      if (!expect(checked, 200, "checking a line")) return 1;
    }
    // Only the verify POST, sent with an empty body, falls inside the timing.
    const auto t0 = std::chrono::steady_clock::now();
    auto verified = client.Post((path + "/verify").c_str(), auth, "", "application/json");
    const auto t1 = std::chrono::steady_clock::now();
    if (!expect(verified, 200, "verifying")) return 1;
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // The lambda picks the value at index floor(q × count), capped at the last index. With 9 notes,
  // the median is index 4 and p90 is index 8, which is the same value as max.
  auto at = [&](double q) {
    return ms[std::min(ms.size() - 1, static_cast<size_t>(q * static_cast<double>(ms.size())))];
  };
  std::printf("verify of a %d-line note, %zu notes: median %.2f ms, p90 %.2f ms, max %.2f ms\n",
              kLines, ms.size(), at(0.5), at(0.9), ms.back());
  return 0;
}
