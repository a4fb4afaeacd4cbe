/*
 * Fills a database with demo data for two branches inside one transaction, replacing the first
 * branch with a year-long busy variant at large scale. The catalogue size is settled first as the
 * largest any branch asks for. Then each area's shared seed step runs once, and after it each
 * area's per-branch step runs for every branch in turn.
 */
#include "devbackend/seed.h"

#include <algorithm>
#include <vector>

#include "devbackend/areas/areas.h"
#include "devbackend/demo_seed.h"

namespace zelnar::backend {

namespace {

const DemoAccount kAccounts[] = {
    {"owner", "0712000001", "Amani Mollel"},
    {"pharmacist", "0712000002", "Neema Kweka"},
    {"cashier", "0712000003", "Baraka Mushi"},
};

const DemoPharmacy kPharmacies[] = {
    {kDemoPharmacyDar, "DAR", "Zelnar Demo Pharmacy Kariakoo", "Dar es Salaam", "Dar es Salaam",
     "Msimbazi Street, Kariakoo", -6.8190, 39.2745, 300, 200, 18, 30, 140, 7, 4, 45, 30, 40, 25},
    {kDemoPharmacyArusha, "ARU", "Zelnar Demo Pharmacy Arusha", "Arusha", "Arusha",
     "Sokoine Road, Arusha", -3.3731, 36.6880, 200, 100, 8, 16, 70, 4, 2, 18, 12, 15, 12},
};

// The large main branch: a year at about 137 counter sales a day.
const DemoPharmacy kLargeDar = {kDemoPharmacyDar, "DAR", "Zelnar Demo Pharmacy Kariakoo",
                                "Dar es Salaam", "Dar es Salaam", "Msimbazi Street, Kariakoo",
                                -6.8190, 39.2745, 1250, 3750, 110, 164, 140, 300, 12, 2000, 30,
                                40, 25, 365};

}  // namespace

const DemoAccount* demo_accounts(size_t* count) {
  *count = std::size(kAccounts);
  return kAccounts;
}

void seed_demo_data(db::Connection& conn, const std::string& password, long long now,
                    DemoScale scale) {
  std::vector<DemoPharmacy> pharmacies(std::begin(kPharmacies), std::end(kPharmacies));
  // Index 0 is the Dar entry, so only the main branch grows; Arusha keeps its default figures.
  if (scale == DemoScale::kLarge) pharmacies[0] = kLargeDar;
  db::Transaction tx(conn);
  DemoSeed seed(conn, now, password);
  for (const DemoPharmacy& pharmacy : pharmacies) {
    // Shared seeding runs before any branch, so the catalogue must already be big enough for the
    // branch that stocks the most medicines.
    seed.catalogue_size = std::max(seed.catalogue_size, pharmacy.medicines);
  }
  for (const Area& area : all_areas()) {
    if (area.seed) area.seed(seed);
  }
  for (const DemoPharmacy& pharmacy : pharmacies) {
    // Resets the per-branch state so nothing from the previous branch carries into the next.
    seed.pharmacy = {};
    for (const Area& area : all_areas()) {
      if (area.seed_pharmacy) area.seed_pharmacy(seed, pharmacy);
    }
  }
  tx.commit();
}

}  // namespace zelnar::backend
