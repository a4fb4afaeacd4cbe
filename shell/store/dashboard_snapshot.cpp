// The last dashboard rendered online, one row per pharmacy, shown when the dashboard opens
// offline.
#include "common/time_text.h"
#include "store/command_parts.h"
#include "store/database.h"

namespace zelnar::store {

namespace {

// Every block is overwritten, including with null: a save never keeps an older block.
const char kSave[] =
    "INSERT INTO dashboard_snapshot (pharmacy_id, kpis_json, top_products_json, "
    "orders_by_status_json, satisfaction_json, cached_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(pharmacy_id) DO UPDATE SET kpis_json = excluded.kpis_json, "
    "top_products_json = excluded.top_products_json, "
    "orders_by_status_json = excluded.orders_by_status_json, "
    "satisfaction_json = excluded.satisfaction_json, cached_at = excluded.cached_at";

// Reads the five columns in the positions snapshot_from_row expects: the four blocks at 0 to 3,
// cached_at at 4.
const char kGet[] =
    "SELECT kpis_json, top_products_json, orders_by_status_json, satisfaction_json, cached_at "
    "FROM dashboard_snapshot WHERE pharmacy_id = ?1";

// Only pharmacyId must be present; each block that is absent is written as null. cached_at is
// stamped here, at save time, not taken from the page.
Ordered save(const Args& args) {
  const auto pharmacy_id = args.text("pharmacyId");
  const auto kpis = args.text_or_null("kpisJson");
  const auto top_products = args.text_or_null("topProductsJson");
  const auto orders_by_status = args.text_or_null("ordersByStatusJson");
  const auto satisfaction = args.text_or_null("satisfactionJson");
  // The texts bind to ?1 through ?6 in this order, so they must follow the column list of kSave.
  run_once(kSave,
           {pharmacy_id, kpis, top_products, orders_by_status, satisfaction, now_time_text()});
  return nullptr;
}

// Each block comes back as the text it was stored as, unparsed, with a null column as JSON null.
// cached_at is read with text() because its column is NOT NULL.
Ordered snapshot_from_row(const db::Statement& select) {
  Ordered snapshot = Ordered::object();
  snapshot["kpis_json"] = text_or_null(select.text_or_null(0));
  snapshot["top_products_json"] = text_or_null(select.text_or_null(1));
  snapshot["orders_by_status_json"] = text_or_null(select.text_or_null(2));
  snapshot["satisfaction_json"] = text_or_null(select.text_or_null(3));
  snapshot["cached_at"] = select.text(4);
  return snapshot;
}

// Answers null for a pharmacy that has never saved a snapshot.
Ordered get(const Args& args) {
  return first_row(kGet, args.text("pharmacyId"), snapshot_from_row);
}

}  // namespace

void add_dashboard_commands(CommandTable& table) {
  table.add_ordered("save_dashboard_snapshot", Runs::kInline, save);
  table.add_ordered("get_dashboard_snapshot", Runs::kInline, get);
}

}  // namespace zelnar::store
