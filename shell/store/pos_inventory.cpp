// The offline sale stock: per pharmacy, one row per sellable batch. The point of sale
// replaces the whole set after each online stock fetch, searches it while offline (one batch
// per medicine, first-expiry-first-out), lowers it after each local sale and adds batches
// that so far exist only as unsent receivings.
#include <algorithm>

#include "core/time_text.h"
#include "store/command_parts.h"
#include "store/pos_records.h"

namespace zelnar::store {

namespace {

#define POS_INSERT                                                                        \
  "INSERT INTO pos_inventory_cache (pharmacy_id, inventory_id, medicine_id, brand_name, " \
  "generic_name, strength, dosage_form, quantity, expiry_date, price_retail, cached_at) " \
  "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"

// No conflict clause: a repeated inventory_id within one save fails the whole save.
const char kInsert[] = POS_INSERT;
const char kUpsert[] = POS_INSERT
    " ON CONFLICT(pharmacy_id, inventory_id) DO UPDATE SET medicine_id = excluded.medicine_id, "
    "brand_name = excluded.brand_name, generic_name = excluded.generic_name, "
    "strength = excluded.strength, dosage_form = excluded.dosage_form, "
    "quantity = excluded.quantity, expiry_date = excluded.expiry_date, "
    "price_retail = excluded.price_retail, cached_at = excluded.cached_at";
#undef POS_INSERT

const char kDeletePharmacy[] = "DELETE FROM pos_inventory_cache WHERE pharmacy_id = ?1";
const char kApplySaleLine[] =
    "UPDATE pos_inventory_cache SET quantity = MAX(0, quantity - ?3) "
    "WHERE pharmacy_id = ?1 AND inventory_id = ?2";

// One batch per medicine: stock on hand first, then batches with an expiry date before those
// without, then the earliest expiry. The markers are replaced as plain text, never with
// anything a page sent. The ordering expressions are repeated verbatim in the index
// idx_pos_inventory_batch_choice (database.cpp); change both together or the index goes unused.
const char kOneBatchPerMedicine[] =
    "SELECT {COLS} FROM ("
    "SELECT *, ROW_NUMBER() OVER (PARTITION BY medicine_id ORDER BY "
    "CASE WHEN quantity > 0 THEN 0 ELSE 1 END, "
    "CASE WHEN expiry_date IS NULL THEN 1 ELSE 0 END, "
    "expiry_date ASC) AS batch_rank "
    "FROM pos_inventory_cache WHERE pharmacy_id = ?1{FILTER}"
    ") WHERE batch_rank = 1 ORDER BY brand_name ASC LIMIT {LIMIT}";
const char kItemColumns[] =
    "inventory_id, medicine_id, brand_name, generic_name, strength, dosage_form, quantity, "
    "expiry_date, price_retail";
const char kNameFilter[] = " AND (brand_name LIKE ?2 OR generic_name LIKE ?2)";

void replace_marker(std::string& text, std::string_view marker, std::string_view value) {
  text.replace(text.find(marker), marker.size(), value);
}

std::string one_batch_per_medicine(std::string_view filter, std::string_view limit) {
  std::string sql = kOneBatchPerMedicine;
  replace_marker(sql, "{COLS}", kItemColumns);
  replace_marker(sql, "{FILTER}", filter);
  replace_marker(sql, "{LIMIT}", limit);
  return sql;
}

const std::string& list_statement() {
  static const std::string sql = one_batch_per_medicine("", "1000");
  return sql;
}

const std::string& search_statement() {
  static const std::string sql = one_batch_per_medicine(kNameFilter, "50");
  return sql;
}

void bind_item(db::Statement& insert, const std::string& pharmacy_id, const PosInventoryItem& item,
               const std::string& cached_at) {
  insert.bind(1, pharmacy_id).bind(2, item.inventory_id).bind(3, item.medicine_id);
  insert.bind(4, item.brand_name).bind(5, item.generic_name).bind(6, item.strength);
  insert.bind(7, item.dosage_form).bind(8, item.quantity).bind(9, item.expiry_date);
  insert.bind(10, item.price_retail).bind(11, cached_at);
}

// `pattern` is the search's LIKE pattern (?2); the list has none.
Ordered select_items(const std::string& sql, const std::string& pharmacy_id,
                     const std::string* pattern = nullptr) {
  auto conn = open();
  auto select = conn.prepare(sql);
  select.bind(1, pharmacy_id);
  if (pattern) select.bind(2, *pattern);
  Ordered items = Ordered::array();
  while (select.step()) items.push_back(pos_inventory_item_json(row_to_item(select)));
  return items;
}

Ordered save_pos_inventory(const Args& args) {
  const auto pharmacy_id = args.text("pharmacyId");
  const auto items = args.array_of<PosInventoryItem>("items", pos_inventory_item_from_json);
  auto conn = open();
  db::Transaction transaction(conn);
  conn.prepare(kDeletePharmacy).bind(1, pharmacy_id).run();
  const std::string cached_at = now_time_text();
  auto insert = conn.prepare(kInsert);
  for (const auto& item : items) {
    bind_item(insert, pharmacy_id, item, cached_at);
    insert.run();
    insert.reset();
  }
  transaction.commit();
  return nullptr;
}

Ordered list_pos_inventory(const Args& args) {
  return select_items(list_statement(), args.text("pharmacyId"));
}

// "%" and "_" typed by the user are dropped rather than escaped; an empty remainder matches
// every batch of the pharmacy.
Ordered search_pos_inventory(const Args& args) {
  const auto pharmacy_id = args.text("pharmacyId");
  auto query = args.text("query");
  std::erase_if(query, [](char c) { return c == '%' || c == '_'; });
  const std::string pattern = "%" + query + "%";
  return select_items(search_statement(), pharmacy_id, &pattern);
}

// A line naming a batch that is not stored changes nothing; stock never goes below 0.
Ordered apply_local_sale(const Args& args) {
  const auto pharmacy_id = args.text("pharmacyId");
  const auto lines = args.array_of<PosSaleLine>("items", pos_sale_line_from_json);
  auto conn = open();
  db::Transaction transaction(conn);
  auto update = conn.prepare(kApplySaleLine);
  for (const auto& line : lines) {
    update.bind(1, pharmacy_id).bind(2, line.inventory_id).bind(3, line.quantity);
    update.run();
    update.reset();
  }
  transaction.commit();
  return nullptr;
}

Ordered upsert_local_pos_batch(const Args& args) {
  const auto pharmacy_id = args.text("pharmacyId");
  const auto item = args.record("item", pos_inventory_item_from_json);
  auto conn = open();
  auto upsert = conn.prepare(kUpsert);
  bind_item(upsert, pharmacy_id, item, now_time_text());
  upsert.run();
  return nullptr;
}

}  // namespace

void add_pos_inventory_commands(CommandTable& table) {
  table.add_ordered("save_pos_inventory", Runs::kInline, save_pos_inventory);
  table.add_ordered("list_pos_inventory", Runs::kInline, list_pos_inventory);
  table.add_ordered("search_pos_inventory", Runs::kInline, search_pos_inventory);
  table.add_ordered("apply_local_sale_to_pos_inventory", Runs::kInline, apply_local_sale);
  table.add_ordered("upsert_local_pos_batch", Runs::kInline, upsert_local_pos_batch);
}

}  // namespace zelnar::store
