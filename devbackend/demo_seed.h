#pragma once
// What the areas share while they seed the demo pharmacy: one random sequence, the seeding
// moment, and what earlier areas made that later ones build on (users, medicines and their
// prices, a pharmacy's batches, customers and orders). The areas seed in the order of the
// area list, pharmacy by pharmacy, so the same seed always gives the same data.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "common/sqlite_db.h"
#include "devbackend/ledger.h"
#include "devbackend/seed_catalog.h"
#include "devbackend/stock.h"

namespace zelnar::backend {

constexpr long long kDay = 86400;

// splitmix64: small, fast and the same on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // Whole number in [lo, hi].
  long long range(long long lo, long long hi) {
    return lo + static_cast<long long>(next() % static_cast<uint64_t>(hi - lo + 1));
  }
  bool chance(int percent) { return range(1, 100) <= percent; }
  template <class T>
  const T& pick(const std::vector<T>& items) {
    return items[static_cast<size_t>(range(0, static_cast<long long>(items.size()) - 1))];
  }

 private:
  uint64_t state_;
};

// One demo pharmacy and how much of everything it gets.
struct DemoPharmacy {
  const char* id;
  const char* code;
  const char* name;
  const char* city;
  const char* region;
  const char* address;
  double lat, lng;
  size_t medicines;           // stocks the first N medicines of the catalogue
  size_t extra_batches;       // second batches beyond one per medicine
  int sales_low, sales_high;  // counter sales per day
  int orders;
  int wholesale_customers, retail_customers, invoices, pos_customers, reviews, notifications;
  int days = 90;  // how far back counter sales and wholesale invoices go

  bool is_main_branch() const;
};

struct DemoBatch {
  std::string id;
  std::string medicine_id;
  std::string name;
  long long quantity;   // base units
  std::string expiry;   // date
  double unit_price;    // retail price of the default package; 0 when it has none
  long long pack_size;  // base units in the default package
};

// What the areas seeded for the pharmacy being seeded; cleared before the next one.
struct SeededPharmacy {
  std::vector<DemoBatch> batches;
  std::vector<std::string> pos_customers;
  std::vector<std::string> wholesale_customers;
  std::vector<std::string> credit_accounts;  // retail accounts the counter may bill
  std::vector<std::string> order_ids;
};

struct DemoSeed {
  DemoSeed(db::Connection& conn, long long now, std::string password);

  db::Connection& conn;
  const long long now;  // the seeding moment, epoch seconds
  const std::string password;
  Random rng;
  StockService stock;
  LedgerService ledger;  // the seed's money posts here as the routes' does
  size_t catalogue_size = 0;  // the medicines the catalogue seeds: the most any pharmacy stocks
  std::vector<DemoMedicine> medicines;
  std::vector<std::string> user_ids;          // owner, pharmacist, cashier
  std::map<std::string, double> unit_prices;  // per base unit
  std::map<std::string, double> pack_prices;  // per default retail package
  SeededPharmacy pharmacy;
};

std::string demo_time(long long epoch);
// `prefix` and `n` with at least `width` digits: numbered("B", 7, 5) is "B00007".
std::string numbered(const char* prefix, long long n, int width = 4);
// To the nearest ten shillings, at least ten.
double round_price(double price);
// Runs a prepared insert and makes it ready for the next row.
void run_and_reset(db::Statement& st);
// Where a pharmacy's numbering (invoice numbers) goes on from.
void set_counter(db::Connection& conn, const std::string& pharmacy_id, const char* name,
                 long long value);

}  // namespace zelnar::backend
