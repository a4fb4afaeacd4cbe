#pragma once
// The demo pharmacy: one owner with branches in Dar es Salaam and Arusha, a pharmacist and
// a cashier, a catalogue with batches, 90 days of sales, online orders in every status,
// wholesale accounts, reviews and notifications. The same seed gives the same data,
// placed relative to the moment of seeding so that recent periods are never empty.
#include <string>

#include "common/sqlite_db.h"

namespace zelnar::backend {

struct DemoAccount {
  const char* role;
  const char* phone;
  const char* full_name;
};

// Owner, pharmacist and cashier, in that order.
const DemoAccount* demo_accounts(size_t* count);

constexpr const char* kDemoPharmacyDar = "ph_dar";
constexpr const char* kDemoPharmacyArusha = "ph_arusha";

// How much demo data: the small default that starts quickly, or a year of a busy main branch
// (1,250 medicines, 5,000 batches, about 50,000 counter sales, 2,000 wholesale invoices) for
// measuring pages at real sizes.
enum class DemoScale { kDefault, kLarge };

// Fills an empty database in one transaction, area by area (see areas/areas.h). `now` is the
// seeding moment in epoch seconds.
void seed_demo_data(db::Connection& conn, const std::string& password, long long now,
                    DemoScale scale = DemoScale::kDefault);

}  // namespace zelnar::backend
