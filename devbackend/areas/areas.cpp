#include "devbackend/areas/areas.h"

namespace zelnar::backend {

const std::vector<Area>& all_areas() {
  // The seed's random sequence follows this order: moving an area changes the demo data.
  // Routes do not depend on it: the router prefers a literal segment wherever it stands.
  static const std::vector<Area> areas = {
      auth_area(),
      pharmacies_area(),
      pharmacy_settings_area(),
      pharmacy_pictures_area(),
      staff_area(),
      catalog_area(),
      stock_requests_area(),
      batch_history_area(),
      suppliers_area(),
      receiving_area(),
      customers_area(),
      credit_customers_area(),
      wholesale_customers_area(),
      account_payments_area(),
      orders_area(),
      sales_area(),
      wholesale_invoices_area(),
      wholesale_complaints_area(),
      wholesale_proformas_area(),
      wholesale_invoice_drafts_area(),
      ledger_area(),
      care_area(),
      prescriptions_area(),
      feed_area(),
      messages_area(),
      support_area(),
      disputes_area(),
      reports_area(),
      placeholders_area(),
      simulate_area(),
  };
  return areas;
}

}  // namespace zelnar::backend
