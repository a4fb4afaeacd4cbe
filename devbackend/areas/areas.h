#pragma once
// The backend, area by area. Each area creates its tables, seeds its part of the demo
// pharmacy and registers its routes; one ordered list names them. At start every area's
// schema is made (on every start) and, in a new data folder, every area seeds; no request
// creates or seeds anything. The list's order is the seeding order (a later area builds on
// what an earlier one seeded) and the order routes are registered in.
#include <string>
#include <vector>

#include "common/sqlite_db.h"
#include "devbackend/router.h"

namespace zelnar::backend {

struct DemoSeed;
struct DemoPharmacy;

struct Area {
  const char* name;
  // Creates what is missing; safe on an existing database. May be null.
  void (*create_schema)(db::Connection& conn) = nullptr;
  // The area's demo data outside any pharmacy, before any pharmacy is seeded. May be null.
  void (*seed)(DemoSeed& seed) = nullptr;
  // The area's demo data of one pharmacy. May be null.
  void (*seed_pharmacy)(DemoSeed& seed, const DemoPharmacy& pharmacy) = nullptr;
  void (*register_routes)(Router& r) = nullptr;
};

// Every area, in order.
const std::vector<Area>& all_areas();

// Each area's entry, given by its file in devbackend/areas/.
Area auth_area();
Area pharmacies_area();
Area pharmacy_settings_area();
Area pharmacy_pictures_area();
Area staff_area();
Area catalog_area();
Area stock_requests_area();
Area batch_history_area();
Area suppliers_area();
Area receiving_area();
Area customers_area();
Area credit_customers_area();
Area wholesale_customers_area();
Area account_payments_area();
Area orders_area();
Area sales_area();
Area wholesale_invoices_area();
Area wholesale_complaints_area();
Area wholesale_proformas_area();
Area wholesale_invoice_drafts_area();
Area ledger_area();
Area care_area();
Area prescriptions_area();
Area feed_area();
Area messages_area();
Area support_area();
Area disputes_area();
Area reports_area();
Area placeholders_area();
Area simulate_area();

}  // namespace zelnar::backend
