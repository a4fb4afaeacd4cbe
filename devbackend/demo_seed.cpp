/*
 * Shared helpers for the demo seeding areas: the seed context's construction, text forms of times
 * and numbers, price rounding, reuse of prepared inserts and starting a pharmacy's counters.
 */
#include "devbackend/demo_seed.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/time_text.h"
#include "devbackend/seed.h"

namespace zelnar::backend {

bool DemoPharmacy::is_main_branch() const {
  return id == std::string(kDemoPharmacyDar);
}

DemoSeed::DemoSeed(db::Connection& conn, long long now, std::string password)
    : conn(conn), now(now), password(std::move(password)), rng(20261215), stock(conn), ledger(conn) {}

std::string demo_time(long long epoch) {
  return time_from_epoch(static_cast<uint64_t>(epoch));
}

std::string numbered(const char* prefix, long long n, int width) {
  char buf[48];
  // Wider numbers are not cut: numbered("B", 123456) is "B123456".
  std::snprintf(buf, sizeof buf, "%s%0*lld", prefix, width, n);
  return buf;
}

double round_price(double price) {
  // 1234 becomes 1230, 1235 becomes 1240 (halves round away from zero), and 4 rounds to 0 and is
  // raised to 10.
  return std::max(10.0, std::round(price / 10) * 10);
}

void run_and_reset(db::Statement& st) {
  st.run();
  // Without the reset the statement could not take the next row's bindings.
  st.reset();
}

void set_counter(db::Connection& conn, const std::string& pharmacy_id, const char* name,
                 long long value) {
  auto st = conn.prepare("INSERT INTO counters (pharmacy_id, name, value) VALUES (?,?,?)");
  st.bind(1, pharmacy_id).bind(2, name).bind(3, static_cast<int64_t>(value));
  st.run();
}

}  // namespace zelnar::backend
