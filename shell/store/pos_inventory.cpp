// The offline sale stock: per pharmacy, one row per sellable batch. The point of sale
// replaces the whole set after each online stock fetch, searches it while offline (one batch
// per medicine, first-expiry-first-out), lowers it after each local sale and adds batches
// that so far exist only as unsent receivings.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/time_text.h"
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

// The order in which a medicine's batches are offered at the counter: stock on hand first,
// then batches with an expiry date before those without, then the earliest expiry.
#define BATCH_CHOICE_ORDER                                                                      \
  "CASE WHEN quantity > 0 THEN 0 ELSE 1 END, CASE WHEN expiry_date IS NULL THEN 1 ELSE 0 END, " \
  "expiry_date ASC"

// What the list and the search answer: one batch per medicine, numbered in the choice order,
// by brand name, among the batches that may still be sold (?4 is today's date: a batch whose
// expiry date is before it is never offered, as the backend would refuse the sale). The
// markers are replaced as plain text, never with anything a page sent.
const char kOneBatchPerMedicine[] =
    "SELECT {COLS} FROM ("
    "SELECT *, ROW_NUMBER() OVER (PARTITION BY medicine_id ORDER BY " BATCH_CHOICE_ORDER
    ") AS batch_rank "
    "FROM pos_inventory_cache WHERE pharmacy_id = ?1{FILTER}{UNEXPIRED}"
    ") WHERE batch_rank = 1 ORDER BY brand_name ASC LIMIT {LIMIT}";

// Numbering every batch of the pharmacy in a window costs several milliseconds per keystroke
// at a few thousand batches, so the commands read the same answer in two cheaper steps:
//  - Batches come medicine by medicine and, within one, in rowid order, as they lie in
//    idx_pos_inventory_medicine; each medicine keeps its first batch in the window's own order
//    (chosen_before). The statement above reads them off that same index and its sort keeps
//    that order between batches equal on the three keys, so such ties go to the lower rowid,
//    the batch stored first, in both. The kept batch is the one numbered 1.
//  - The chosen batches are ordered by brand name byte-wise and, between equal names, by
//    medicine id: the order in which they reach the statement's final sort, which keeps the
//    first of equal rows.
// The search does not visit every medicine: walking idx_pos_inventory_brand it collects the
// medicines whose matching batches start, by brand name, no later than the brand name of the
// {LIMIT}-th medicine met (the cut). When the answer built from those medicines ends at or
// before the cut, no other medicine can enter it. Only a medicine whose batches carry
// different brand names can spoil that proof; the search then walks once more to twice the
// limit, which leaves room for a few such medicines, and after that the statement above
// answers.
// The walk reads the brand index alone and so also meets medicines whose matching batches have
// all expired. Such a medicine only leaves the answer short, which sends the search on to the
// next reach; the proof stands, as a medicine the walk did not meet has no batch, expired or
// not, at or before the cut.
const char kBatchesByMedicine[] =
    "SELECT {COLS} FROM pos_inventory_cache WHERE pharmacy_id = ?1{FILTER}{UNEXPIRED} "
    "ORDER BY medicine_id, rowid";
// The same for the medicines named in ?3, a JSON array of medicine ids.
const char kBatchesOfMedicines[] =
    "SELECT {COLS} FROM pos_inventory_cache WHERE pharmacy_id = ?1{FILTER}{UNEXPIRED} "
    "AND medicine_id IN (SELECT value FROM json_each(?3)) ORDER BY medicine_id, rowid";
const char kMedicinesByBrand[] =
    "SELECT medicine_id, brand_name FROM pos_inventory_cache WHERE pharmacy_id = ?1{FILTER} "
    "ORDER BY brand_name";
#undef BATCH_CHOICE_ORDER

const char kItemColumns[] =
    "inventory_id, medicine_id, brand_name, generic_name, strength, dosage_form, quantity, "
    "expiry_date, price_retail";
const char kNameFilter[] = " AND (brand_name LIKE ?2 OR generic_name LIKE ?2)";
// Expiry dates compare as text, so a date written like the backend's ("2026-03-31", or with a
// time after it) is kept through the whole of its day.
const char kUnexpired[] = " AND (expiry_date IS NULL OR expiry_date >= ?4)";

constexpr size_t kListLimit = 1000;
constexpr size_t kSearchLimit = 50;
// Beyond this many contenders per answered row (medicines tied at the cut), looking them up
// one by one costs more than the statement itself.
constexpr size_t kContendersPerRow = 4;
// How far the walks of the search reach, in answered rows.
constexpr size_t kReaches[] = {1, 2};

// The pharmacy, for the search the LIKE pattern (?2), and today's date (?4) in the clock
// routine's form, "YYYY-MM-DD".
struct Selection {
  std::string pharmacy_id;
  std::optional<std::string> pattern;
  size_t limit;
  std::string today;
};

std::string today_text() { return now_time_text().substr(0, 10); }

std::string fill_markers(std::string sql, const Selection& selection) {
  const std::pair<std::string_view, std::string> markers[] = {
      {"{COLS}", kItemColumns},
      {"{FILTER}", selection.pattern ? kNameFilter : ""},
      {"{UNEXPIRED}", kUnexpired},
      {"{LIMIT}", std::to_string(selection.limit)}};
  for (const auto& [marker, value] : markers) {
    if (auto at = sql.find(marker); at != std::string::npos) sql.replace(at, marker.size(), value);
  }
  return sql;
}

// By default the engine compiles a statement again whenever a LIKE pattern parameter is bound,
// in case the pattern lets an index narrow the match. No index here can serve a
// case-insensitive LIKE, so the plan never depends on the pattern; keeping plans as prepared
// saves compiling every statement twice and the per-medicine statement once per medicine.
db::Connection open_for_reading() {
  auto conn = open();
  sqlite3_db_config(conn.raw(), SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
  return conn;
}

db::Statement prepare_selection(db::Connection& conn, const char* sql, const Selection& selection) {
  auto statement = conn.prepare(fill_markers(sql, selection));
  statement.bind(1, selection.pharmacy_id);
  if (selection.pattern) statement.bind(2, *selection.pattern);
  if (std::string_view(sql).find("{UNEXPIRED}") != std::string_view::npos) {
    statement.bind(4, selection.today);
  }
  return statement;
}

std::vector<PosInventoryItem> read_items(db::Statement& select) {
  std::vector<PosInventoryItem> items;
  while (select.step()) items.push_back(row_to_item(select));
  return items;
}

// Keeps the first `limit` items by brand name, equal names by medicine id. Sorting pointers
// spares moving whole records around the heap.
void keep_first_by_brand(std::vector<PosInventoryItem>& items, size_t limit) {
  std::vector<PosInventoryItem*> order;
  order.reserve(items.size());
  for (auto& item : items) order.push_back(&item);
  const auto end = order.begin() + static_cast<std::ptrdiff_t>(std::min(limit, order.size()));
  std::partial_sort(order.begin(), end, order.end(), [](const auto* a, const auto* b) {
    return std::tie(a->brand_name, a->medicine_id) < std::tie(b->brand_name, b->medicine_id);
  });
  std::vector<PosInventoryItem> kept;
  kept.reserve(static_cast<size_t>(end - order.begin()));
  for (auto it = order.begin(); it != end; ++it) kept.push_back(std::move(**it));
  items = std::move(kept);
}

// Whether the batch in the current row of `row` is offered before `chosen` (BATCH_CHOICE_ORDER;
// expiry dates compare byte-wise, as the engine compares text). Equal batches keep `chosen`.
bool chosen_before(const db::Statement& row, const PosInventoryItem& chosen) {
  const bool in_stock = row.int64(6) > 0;
  if (in_stock != (chosen.quantity > 0)) return in_stock;
  const auto expiry = row.text_or_null(7);
  if (expiry.has_value() != chosen.expiry_date.has_value()) return expiry.has_value();
  return expiry && *expiry < *chosen.expiry_date;
}

// Each medicine's first batch in the choice order, from batches that come medicine by medicine
// and, within one, in rowid order.
std::vector<PosInventoryItem> first_batch_of_each(db::Statement& select) {
  std::vector<PosInventoryItem> items;
  while (select.step()) {
    if (items.empty() || select.text(1) != items.back().medicine_id) {
      items.push_back(row_to_item(select));
    } else if (chosen_before(select, items.back())) {
      items.back() = row_to_item(select);
    }
  }
  return items;
}

std::vector<PosInventoryItem> first_batch_of_every_medicine(db::Connection& conn,
                                                            const Selection& selection) {
  auto select = prepare_selection(conn, kBatchesByMedicine, selection);
  auto items = first_batch_of_each(select);
  keep_first_by_brand(items, selection.limit);
  return items;
}

// The medicines that can make the answer, in brand name order of their first matching batch,
// and the cut: the brand name at which `reach` medicines were met (none when the walk ran out,
// in which case every matching medicine is listed). Nothing when too many medicines tie.
struct Contenders {
  std::vector<std::string> medicine_ids;
  std::optional<std::string> cut;
};

std::optional<Contenders> find_contenders(db::Connection& conn, const Selection& selection,
                                          size_t reach) {
  auto walk = prepare_selection(conn, kMedicinesByBrand, selection);
  Contenders found;
  std::unordered_set<std::string> seen;
  while (walk.step()) {
    std::string brand = walk.text(1);
    if (found.cut && brand != *found.cut) break;
    std::string medicine_id = walk.text(0);
    if (!seen.insert(medicine_id).second) continue;
    found.medicine_ids.push_back(std::move(medicine_id));
    if (found.medicine_ids.size() > kContendersPerRow * selection.limit) return std::nullopt;
    if (!found.cut && found.medicine_ids.size() == reach) found.cut = std::move(brand);
  }
  return found;
}

std::optional<std::vector<PosInventoryItem>> first_batch_of_contenders(db::Connection& conn,
                                                                       const Selection& selection,
                                                                       size_t reach) {
  const auto contenders = find_contenders(conn, selection, reach);
  if (!contenders) return std::nullopt;
  auto select = prepare_selection(conn, kBatchesOfMedicines, selection);
  select.bind(3, Json(contenders->medicine_ids).dump());
  auto items = first_batch_of_each(select);
  keep_first_by_brand(items, selection.limit);
  const auto& cut = contenders->cut;
  if (cut && (items.size() < selection.limit || items.back().brand_name > *cut)) {
    return std::nullopt;
  }
  return items;
}

Ordered answer(const std::vector<PosInventoryItem>& items) {
  Ordered out = Ordered::array();
  for (const auto& item : items) out.push_back(pos_inventory_item_json(item));
  return out;
}

void bind_item(db::Statement& insert, const std::string& pharmacy_id, const PosInventoryItem& item,
               const std::string& cached_at) {
  insert.bind(1, pharmacy_id).bind(2, item.inventory_id).bind(3, item.medicine_id);
  insert.bind(4, item.brand_name).bind(5, item.generic_name).bind(6, item.strength);
  insert.bind(7, item.dosage_form).bind(8, item.quantity).bind(9, item.expiry_date);
  insert.bind(10, item.price_retail).bind(11, cached_at);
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
  const Selection selection{args.text("pharmacyId"), std::nullopt, kListLimit, today_text()};
  auto conn = open_for_reading();
  return answer(first_batch_of_every_medicine(conn, selection));
}

// "%" and "_" typed by the user are dropped rather than escaped; an empty remainder matches
// every batch of the pharmacy. The reads share one snapshot, so a save by another connection
// cannot land between them.
Ordered search_pos_inventory(const Args& args) {
  const auto pharmacy_id = args.text("pharmacyId");
  auto query = args.text("query");
  std::erase_if(query, [](char c) { return c == '%' || c == '_'; });
  const Selection selection{pharmacy_id, "%" + query + "%", kSearchLimit, today_text()};
  auto conn = open_for_reading();
  db::Transaction snapshot(conn);
  std::optional<std::vector<PosInventoryItem>> items;
  for (size_t reach : kReaches) {
    items = first_batch_of_contenders(conn, selection, reach * selection.limit);
    if (items) break;
  }
  if (!items) {
    auto select = prepare_selection(conn, kOneBatchPerMedicine, selection);
    items = read_items(select);
  }
  snapshot.commit();
  return answer(*items);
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
