/*
 * Serves the medicine catalogue and each pharmacy's packs, stock batches, nicknames and counter
 * search over SQL, and fills the demo data for those tables. Handlers read `ctx.db` and either
 * stream rows through `JsonWriter` or build `Json` values; `register_routes` binds each one to a
 * path and a gate, and `catalog_area` hands those routes to the program with the schema and seed
 * functions. A batch's quantity never changes through a plain UPDATE here: a batch is inserted
 * with quantity 0 and every receipt or correction goes through `StockService::apply`, so the
 * movement log accounts for all stock. `seed` must run before `seed_pharmacy`, because the latter
 * reads `s.medicines`. Within `seed_pharmacy`, `seed_packages` fills a medicine's prices before
 * its batches read them.
 */
#include "devbackend/areas/catalog.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <tuple>
#include <unordered_map>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/catalog_rows.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/field_edits.h"
#include "devbackend/json_writer.h"
#include "devbackend/stock.h"
#include "devbackend/table_columns.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

// SQL fragment over the alias `p`: a pack counts as a retail pack only when it is active, sold at
// the counter and has a retail price. Every query that uses it must name `packages` as `p`.
const char* retail_package_sql() {
  return "p.is_active = 1 AND p.available_retail = 1 AND p.retail_price IS NOT NULL";
}

// Picks the smallest retail pack, with ties going to the oldest row. For example, with counter
// packs of 10 and 100 units, this returns the 10-unit pack. It returns nullopt when the medicine
// has no pack that passes `retail_package_sql`.
std::optional<RetailPackage> default_retail_package(db::Connection& conn,
                                                    const std::string& pharmacy_id,
                                                    const std::string& medicine_id) {
  auto st = conn.prepare(std::string("SELECT p.id, p.pack_size, p.retail_price FROM packages p "
                                     "WHERE p.pharmacy_id = ? AND p.medicine_id = ? AND ") +
                         retail_package_sql() + " ORDER BY p.pack_size, p.rowid LIMIT 1");
  st.bind(1, pharmacy_id).bind(2, medicine_id);
  if (!st.step()) return std::nullopt;
  // The column order id, pack_size, retail_price matches the field order of `RetailPackage`.
  return RetailPackage{st.text(0), st.int64(1), st.real(2)};
}

// Adds one price_history row per real change of a pack's retail price. The pharmacy and medicine
// are copied from the packages row, so an unknown package id inserts nothing.
void note_retail_price(db::Connection& conn, const std::string& package_id,
                       std::optional<double> old_price, std::optional<double> new_price,
                       const std::string& at) {
  // No new price means no entry. An old price equal to the new one, compared exactly as doubles,
  // also adds nothing: for example, 1200 followed by 1200 is skipped, while no old price and then
  // 1200 is recorded.
  if (!new_price || (old_price && *old_price == *new_price)) return;
  auto st = conn.prepare(
      "INSERT INTO price_history (pharmacy_id, medicine_id, package_id, price_retail, changed_at) "
      "SELECT pharmacy_id, medicine_id, id, ?, ? FROM packages WHERE id = ?");
  st.bind(1, *new_price).bind(2, at).bind(3, package_id);
  st.run();
}

// Filters by both the batch id and the pharmacy, so another pharmacy's batch gives the same 404 as
// a missing one.
Json load_batch(db::Connection& conn, const std::string& pharmacy_id,
                const std::string& inventory_id) {
  auto st = conn.prepare(std::string("SELECT ") + kBatchColumns +
                         " FROM inventory i WHERE i.id = ? AND i.pharmacy_id = ?");
  st.bind(1, inventory_id).bind(2, pharmacy_id);
  if (!st.step()) throw ApiError(404, "Stock batch not found");
  JsonWriter w;
  w.begin_object();
  write_batch_fields(w, st);
  w.end_object();
  return written(w);
}

namespace {

// The first ten characters of the current time text. `pos_search` compares this text with
// `expiry_date` to tell expired batches apart.
std::string today_text() {
  return now_time_text().substr(0, 10);
}

// The medicines ("m") a pharmacy (?1) stocks or prices, and their photos ("im").
const char* const kStockedBy =
    "(EXISTS (SELECT 1 FROM inventory i WHERE i.pharmacy_id = ?1 AND i.medicine_id = m.id) "
    "OR EXISTS (SELECT 1 FROM packages p WHERE p.pharmacy_id = ?1 AND p.medicine_id = m.id))";
// The same stocked-or-priced test as `kStockedBy`, but keyed on the photo's `im.medicine_id` so it
// can serve as the where clause of `medicine_images`. Both EXISTS parts reuse the one `?1`.
const char* const kStockedImages =
    "(EXISTS (SELECT 1 FROM inventory i WHERE i.pharmacy_id = ?1 AND i.medicine_id = "
    "im.medicine_id) OR EXISTS (SELECT 1 FROM packages p WHERE p.pharmacy_id = ?1 AND "
    "p.medicine_id = im.medicine_id))";

// One page of the pharmacy's batches, each with its medicine nested, sorted by brand, then expiry,
// then id. Without a `medicine_id` query value, the SQL's `?2 IS NULL` test lets every medicine's
// batches through.
ApiResponse list_batches(Context& ctx) {
  const SqlPage page = sql_page(ctx);
  const auto medicine_id = ctx.query_text("medicine_id");
  auto st =
      ctx.db.prepare(std::string("SELECT ") + kBatchColumns + ", " + kMedicineColumns +
                     " FROM inventory i JOIN medicines m ON m.id = i.medicine_id" + kCompanyJoin +
                     "WHERE i.pharmacy_id = ?1 AND (?2 IS NULL OR i.medicine_id = ?2) "
                     "ORDER BY m.brand_name, i.expiry_date, i.id LIMIT ?3 OFFSET ?4");
  st.bind(1, ctx.pharmacy_id()).bind(2, medicine_id);
  st.bind(3, static_cast<int64_t>(page.limit)).bind(4, static_cast<int64_t>(page.offset));
  // With a medicine filter, only that medicine's photos are read. Without one, the photos of every
  // medicine the pharmacy stocks or prices are read once for the whole page.
  const auto images = medicine_id ? medicine_images(ctx.db, "im.medicine_id = ?1", {*medicine_id})
                                  : medicine_images(ctx.db, kStockedImages, {ctx.pharmacy_id()});
  JsonWriter w;
  w.begin_array();
  while (st.step()) {
    w.begin_object();
    write_batch_fields(w, st);
    w.key("medicine");
    // Medicine columns follow the batch columns in the SELECT, so `write_medicine` starts reading
    // at `kBatchColumnCount`. The two column lists must stay in this order.
    write_medicine(w, st, kBatchColumnCount, images);
    w.end_object();
  }
  w.end_array();
  return json_text_answer(w);
}

// Callers also use this to check that a batch exists: it throws 404 when the batch is missing or
// belongs to another pharmacy.
Json one_batch(Context& ctx, const std::string& inventory_id) {
  return load_batch(ctx.db, ctx.pharmacy_id(), inventory_id);
}

// What the summary says of a medicine's batches.
struct StockTotals {
  long long quantity = 0;  // of the active batches
  long long batches = 0;
  std::optional<std::string> earliest_expiry;  // of the active batches with stock
  // The primary batch: the first in the batch list's order (no expiry date first, then by
  // date, then by id); its reorder level is the medicine's.
  std::optional<std::string> primary_expiry;
  std::string primary_id;
  long long min_threshold = 0;

  // Expects the columns id, quantity, expiry_date, is_active, min_threshold in positions 0 to 4,
  // as `stock_totals` selects them. `batches` counts inactive batches too, while `quantity` sums
  // only active ones.
  void add(const db::Statement& st) {
    const std::string id = st.text(0);
    const auto expiry = st.text_or_null(2);
    const bool active = st.int64(3) != 0;
    ++batches;
    if (active) quantity += st.int64(1);
    // Only an active batch with stock and a known expiry date can set the earliest expiry. An
    // empty or inactive batch never does, whatever its date.
    if (active && st.int64(1) > 0 && expiry && (!earliest_expiry || *expiry < *earliest_expiry)) {
      earliest_expiry = expiry;
    }
    // A batch without an expiry date beats a dated one. Between two batches of the same kind, the
    // (expiry, id) pair decides. For example, (2025-03-01, inv_2) loses to (2025-03-01, inv_1),
    // and either one loses to (none, inv_9). Inactive batches compete too.
    const bool first =
        batches == 1 || (expiry.has_value() != primary_expiry.has_value()
                             ? !expiry.has_value()
                             : std::tie(expiry, id) < std::tie(primary_expiry, primary_id));
    if (first) {
      primary_expiry = expiry;
      primary_id = id;
      min_threshold = st.int64(4);
    }
  }
};

// The medicine's stock totals, one pass over the pharmacy's batches in any order.
std::unordered_map<std::string, StockTotals> stock_totals(Context& ctx) {
  // Has no ORDER BY, because `add` gives the same totals whatever order the rows arrive in. Ids
  // are unique, so two batches never tie for primary.
  auto st = ctx.db.prepare(
      "SELECT id, quantity, expiry_date, is_active, min_threshold, medicine_id FROM inventory "
      "WHERE pharmacy_id = ?");
  st.bind(1, ctx.pharmacy_id());
  std::unordered_map<std::string, StockTotals> totals;
  while (st.step()) totals[st.text(5)].add(st);
  return totals;
}

// Each medicine's packages as the JSON text of an array, in the order they were made.
ArraysByKey package_lists(Context& ctx) {
  // Sorting by medicine_id keeps each medicine's packs together, and rowid puts them in creation
  // order. Column 1 of `kPackageColumns` is the grouping key given to `arrays_by_key`.
  auto pk = ctx.db.prepare(std::string("SELECT ") + kPackageColumns +
                           " FROM packages p WHERE p.pharmacy_id = ? ORDER BY p.medicine_id, "
                           "p.rowid");
  pk.bind(1, ctx.pharmacy_id());
  return arrays_by_key(pk, 1,
                       [](JsonWriter& w, const db::Statement& row) { write_package(w, row); });
}

// One row per medicine the pharmacy stocks or prices: the medicine, its packages in the order
// they were made, and the stock totals of its batches. A large pharmacy's summary is over a
// megabyte, so it is written as text in one pass; the batches, packages and photos are each
// read once for the whole pharmacy (sorting the batches in SQL cost more than the rest).
ApiResponse inventory_summary(Context& ctx) {
  // The batch totals, pack lists and photos cover the whole pharmacy, not just this page. They are
  // all read before the page query, which then only looks them up by medicine id.
  const SqlPage page = sql_page(ctx);
  const auto totals = stock_totals(ctx);
  const auto packages = package_lists(ctx);
  const auto images = medicine_images(ctx.db, kStockedImages, {ctx.pharmacy_id()});
  auto st =
      ctx.db.prepare(std::string("SELECT ") + kMedicineColumns + " FROM " + kMedicineFrom +
                     " WHERE " + kStockedBy + " ORDER BY m.brand_name, m.id LIMIT ?2 OFFSET ?3");
  // `?1` appears in both EXISTS clauses of `kStockedBy`, but it is bound once.
  st.bind(1, ctx.pharmacy_id());
  st.bind(2, static_cast<int64_t>(page.limit)).bind(3, static_cast<int64_t>(page.offset));
  // Stands in for a medicine that is priced but has no batch: zero quantity, zero batches, a null
  // earliest expiry and a threshold of 0.
  const StockTotals none;
  JsonWriter w;
  // 1 << 21 reserves 2,097,152 bytes up front, so a summary of over a megabyte is not copied as
  // the buffer grows.
  w.reserve(1 << 21);
  w.begin_array();
  while (st.step()) {
    const std::string id = st.text(0);
    auto t = totals.find(id);
    const StockTotals& stock = t == totals.end() ? none : t->second;
    auto found = packages.find(id);
    w.begin_object();
    w.field("medicine_id", id);
    w.key("medicine");
    write_medicine(w, st, 0, images);
    // Splices in the pack array text that was already built. A medicine that is stocked but has no
    // pack gets an empty array.
    w.key("packages").raw(found == packages.end() ? std::string_view("[]") : found->second);
    w.field("total_quantity", static_cast<int64_t>(stock.quantity));
    w.field("batch_count", static_cast<int64_t>(stock.batches));
    w.key("earliest_expiry_date");
    if (stock.earliest_expiry)
      w.value(*stock.earliest_expiry);
    else
      w.null();
    w.field("min_threshold", static_cast<int64_t>(stock.min_threshold));
    w.end_object();
  }
  w.end_array();
  return json_text_answer(w);
}

// The catalogue is shared, so this lookup is not limited to any pharmacy. The route needs only a
// signed-in user.
ApiResponse one_medicine(Context& ctx) {
  const std::string id = ctx.param("medicine_id");
  auto st = ctx.db.prepare(std::string("SELECT ") + kMedicineColumns + " FROM " + kMedicineFrom +
                           " WHERE m.id = ?");
  st.bind(1, id);
  if (!st.step()) throw ApiError(404, "Medicine not found");
  JsonWriter w;
  write_medicine(w, st, 0, medicine_images(ctx.db, "im.medicine_id = ?1", {id}));
  return json_text_answer(w);
}

// The catalogue search: brand or generic name containing the term, the term's "%" and "_"
// taken literally.
ApiResponse search_medicines(Context& ctx) {
  const SqlPage page = sql_page(ctx);
  // A missing `q` is searched as an empty term.
  const std::string like = like_containing(ctx.query_text("q").value_or(""));
  const std::string matches =
      "(m.brand_name LIKE ?1 ESCAPE '\\' OR m.generic_name LIKE ?1 ESCAPE '\\')";
  auto st = ctx.db.prepare(std::string("SELECT ") + kMedicineColumns + " FROM " + kMedicineFrom +
                           " WHERE " + matches + " ORDER BY m.brand_name, m.id LIMIT ?2 OFFSET ?3");
  st.bind(1, like)
      .bind(2, static_cast<int64_t>(page.limit))
      .bind(3, static_cast<int64_t>(page.offset));
  // Photos are loaded for every medicine the term matches, not only those on this page, by
  // repeating the same match in a subquery bound to the same pattern.
  const auto images = medicine_images(
      ctx.db, "im.medicine_id IN (SELECT m.id FROM medicines m WHERE " + matches + ")", {like});
  JsonWriter w;
  w.begin_array();
  while (st.step()) write_medicine(w, st, 0, images);
  w.end_array();
  return json_text_answer(w);
}

// Has no check that the medicine exists: an unknown id gives an empty array, not a 404.
ApiResponse medicine_packages(Context& ctx) {
  auto st = ctx.db.prepare(std::string("SELECT ") + kPackageColumns +
                           " FROM packages p WHERE p.pharmacy_id = ? AND p.medicine_id = ? "
                           "ORDER BY p.rowid");
  st.bind(1, ctx.pharmacy_id()).bind(2, ctx.param("medicine_id"));
  JsonWriter w;
  w.begin_array();
  while (st.step()) write_package(w, st);
  w.end_array();
  return json_text_answer(w);
}

// Throws 404 both for a missing pack and for one owned by another pharmacy. `edit_package` relies
// on this before it writes.
Json one_package(Context& ctx, const std::string& package_id) {
  auto st = ctx.db.prepare(std::string("SELECT ") + kPackageColumns +
                           " FROM packages p WHERE p.id = ? AND p.pharmacy_id = ?");
  st.bind(1, package_id).bind(2, ctx.pharmacy_id());
  if (!st.step()) throw ApiError(404, "Package not found");
  JsonWriter w;
  write_package(w, st);
  return written(w);
}

// The counter's search: one row per matching medicine, selling from the batch that expires
// first among the unexpired ones with stock (first expiry, first out). Quantities are in
// units of the default retail package.
ApiResponse pos_search(Context& ctx) {
  // The batch subquery sorts dated batches before undated ones (`expiry_date IS NULL` is 0 for a
  // dated batch), then by date, then by id. This is the reverse of the primary-batch order in
  // `StockTotals`. A batch expiring today still counts, since the test is `>=`. A medicine with
  // inventory rows but no sellable batch still appears, with a null batch. At most 50 rows are
  // built, and they are then passed to `paginate`.
  const std::string like = like_containing(ctx.query_text("q").value_or(""));
  auto st = ctx.db.prepare(
      "SELECT m.id, m.brand_name, m.generic_name, m.strength, m.dosage_form, m.description, "
      "(SELECT i.id FROM inventory i WHERE i.pharmacy_id = ?1 AND i.medicine_id = m.id "
      "   AND i.is_active = 1 AND i.quantity > 0 AND (i.expiry_date IS NULL OR i.expiry_date >= ?3)"
      "   ORDER BY i.expiry_date IS NULL, i.expiry_date, i.id LIMIT 1) AS batch "
      "FROM medicines m WHERE m.id IN (SELECT medicine_id FROM inventory WHERE pharmacy_id = ?1) "
      "AND (m.brand_name LIKE ?2 ESCAPE '\\' OR m.generic_name LIKE ?2 ESCAPE '\\') "
      "ORDER BY m.brand_name, m.id LIMIT 50");
  st.bind(1, ctx.pharmacy_id()).bind(2, like).bind(3, today_text());
  Json rows = Json::array();
  while (st.step()) {
    const std::string id = st.text(0);
    auto pack = default_retail_package(ctx.db, ctx.pharmacy_id(), id);
    // Column 6 is the chosen batch. The quantity and expiry stay at 0 and null unless a batch was
    // found.
    Json row = {{"inventory_id", text_or_null(st, 6)},
                {"medicine_id", id},
                {"medicine_name", st.text(1)},
                {"generic_name", text_or_null(st, 2)},
                {"strength", text_or_null(st, 3)},
                {"dosage_form", text_or_null(st, 4)},
                {"description", text_or_null(st, 5)},
                {"price_retail", pack ? Json(pack->retail_price) : Json()},
                {"quantity", 0},
                {"expiry_date", nullptr},
                {"images", Json::array()}};
    // Photos are fetched one medicine at a time inside the row loop, in sort_order then id order.
    auto images = ctx.db.prepare(
        "SELECT image_url FROM medicine_images WHERE medicine_id = ? ORDER BY sort_order, id");
    images.bind(1, id);
    while (images.step()) row["images"].push_back(images.text(0));
    if (!st.is_null(6)) {
      Json batch = one_batch(ctx, st.text(6));
      // Integer division turns units into whole retail packs, dropping any remainder. For example,
      // 255 units with a 10-unit pack give 25. Without a retail pack, the divisor is 1 and the raw
      // unit count is shown.
      row["quantity"] = batch["quantity"].get<long long>() / (pack ? pack->pack_size : 1);
      row["expiry_date"] = batch["expiry_date"];
    }
    rows.push_back(row);
  }
  return ok(paginate(ctx, rows));
}

// Counts cover the whole catalogue, not one pharmacy. `category` is NOT NULL, so every key is
// text, while dosage forms skip nulls.
ApiResponse taxonomy(Context& ctx) {
  Json answer = {{"categories", Json::array()}, {"dosage_forms", Json::array()}};
  auto cats =
      ctx.db.prepare("SELECT category, COUNT(*) FROM medicines GROUP BY category ORDER BY 1");
  while (cats.step())
    answer["categories"].push_back({{"key", cats.text(0)}, {"count", cats.int64(1)}});
  auto forms = ctx.db.prepare(
      "SELECT DISTINCT dosage_form FROM medicines WHERE dosage_form IS NOT NULL ORDER BY 1");
  while (forms.step()) answer["dosage_forms"].push_back(forms.text(0));
  return ok(answer);
}

// Receiving a batch: the row starts empty and its stock arrives through the movement log.
ApiResponse receive_batch(Context& ctx) {
  // The order matters: the quantity is checked, then the medicine, then the row is inserted at 0,
  // and only then does the stock service add the full quantity as a "receipt" referring to the
  // batch. That keeps the movement log's total equal to the batch quantity.
  const std::string medicine_id = body_text(ctx.body, "medicine_id");
  // The cast truncates: 2.7 becomes 2, and 0.5 becomes 0, which is refused by the check below.
  const auto quantity = static_cast<long long>(body_quantity(ctx.body, "quantity"));
  if (quantity <= 0) throw ApiError(422, "quantity must be above 0");
  auto med = ctx.db.prepare("SELECT 1 FROM medicines WHERE id = ?");
  med.bind(1, medicine_id);
  if (!med.step()) throw ApiError(404, "Medicine not found");
  const std::string id = new_id("inv");
  const std::string now = now_time_text();
  auto st = ctx.db.prepare(
      "INSERT INTO inventory (id, pharmacy_id, medicine_id, batch_number, quantity, expiry_date, "
      "buying_price, supplier_name, received_at) VALUES (?,?,?,?,0,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, medicine_id);
  // `batch_number` is NOT NULL, so a body without one falls back to the new batch id.
  st.bind(4, body_text_or_null(ctx.body, "batch_number").value_or(id));
  st.bind(5, body_text_or_null(ctx.body, "expiry_date"));
  st.bind(6, body_number_or_null(ctx.body, "buying_price"));
  st.bind(7, body_text_or_null(ctx.body, "supplier_name")).bind(8, now);
  st.run();
  StockService(ctx.db).apply(
      {ctx.pharmacy_id(), id, quantity, "receipt", "batch", id, ctx.actor_id, now});
  return created(one_batch(ctx, id));
}

// What the stock screens may change on a batch; its quantity changes only by adjustment.
const std::vector<EditableField>& batch_fields() {
  // Each entry maps a body key to a column; `discount_percent` is written to
  // `clearance_discount_percent`. Quantity is absent, so these edits can never change stock.
  static const std::vector<EditableField> fields = {
      {"buying_price", "buying_price", FieldKind::kMoney},
      {"discount_percent", "clearance_discount_percent", FieldKind::kPercent},
      {"min_threshold", "min_threshold", FieldKind::kCount, false},
      {"batch_number", "batch_number", FieldKind::kText, false},
      {"expiry_date", "expiry_date", FieldKind::kDate},
      {"storage_location", "storage_location", FieldKind::kText},
      {"supplier_name", "supplier_name", FieldKind::kText},
  };
  return fields;
}

ApiResponse edit_batch(Context& ctx) {
  const std::string id = ctx.param("inventory_id");
  // Called only for its 404, so a missing or foreign batch is refused before `apply_changes`
  // touches anything.
  one_batch(ctx, id);
  apply_changes(ctx.db, "inventory", id, present_changes(ctx.body, batch_fields()));
  return ok(one_batch(ctx, id));
}

ApiResponse batch_visibility(Context& ctx) {
  const std::string id = ctx.param("inventory_id");
  one_batch(ctx, id);
  // The only field this route accepts. A body without it yields no changes and gets a 422, not a
  // silent 200.
  static const std::vector<EditableField> visibility = {
      {"is_visible_online", "is_visible_online", FieldKind::kFlag, false}};
  const auto changes = present_changes(ctx.body, visibility);
  if (changes.empty()) throw ApiError(422, "is_visible_online is required");
  apply_changes(ctx.db, "inventory", id, changes);
  return ok(one_batch(ctx, id));
}

// A counted correction of a batch's stock (damage, a recount), logged with its reason.
ApiResponse adjust_stock(Context& ctx) {
  const std::string id = ctx.param("inventory_id");
  const double asked = body_quantity(ctx.body, "delta");
  // A delta of 2.5 is refused, while -3.0 passes and becomes -3.
  if (asked != std::floor(asked)) throw ApiError(422, "delta must be a whole number of units");
  const auto delta = static_cast<long long>(asked);
  if (delta == 0) throw ApiError(422, "delta must not be 0");
  const Json batch = one_batch(ctx, id);
  const long long quantity = batch["quantity"];
  if (quantity + delta < 0) {
    throw ApiError(409, "Only " + std::to_string(quantity) +
                            " units in this batch: an adjustment of " + std::to_string(delta) +
                            " would take it below zero");
  }
  auto reason = body_text_or_null(ctx.body, "reason");
  // A missing or blank reason, including all spaces, is logged as "adjustment".
  const std::string why = trimmed(reason.value_or(""));
  StockService(ctx.db).apply({ctx.pharmacy_id(), id, delta, why.empty() ? "adjustment" : why,
                              "adjustment", std::nullopt, ctx.actor_id, now_time_text()});
  return ok(one_batch(ctx, id));
}

// A pack's counter, online and wholesale terms.
const std::vector<EditableField>& package_fields() {
  // The body keys match the column names one for one, covering the counter, online and wholesale
  // terms of a pack.
  static const std::vector<EditableField> fields = {
      {"pack_name", "pack_name", FieldKind::kText, false},
      {"pack_size", "pack_size", FieldKind::kPackSize, false},
      {"retail_price", "retail_price", FieldKind::kMoney},
      {"available_retail", "available_retail", FieldKind::kFlag, false},
      {"online_pack_name", "online_pack_name", FieldKind::kText},
      {"online_pack_size", "online_pack_size", FieldKind::kPackSize},
      {"online_price", "online_price", FieldKind::kMoney},
      {"online_min_qty", "online_min_qty", FieldKind::kCount},
      {"online_discount_percent", "online_discount_percent", FieldKind::kPercent},
      {"available_online", "available_online", FieldKind::kFlag, false},
      {"wholesale_price", "wholesale_price", FieldKind::kMoney},
      {"wholesale_min_qty", "wholesale_min_qty", FieldKind::kCount},
      {"discount_percent", "discount_percent", FieldKind::kPercent},
      {"available_wholesale", "available_wholesale", FieldKind::kFlag, false},
  };
  return fields;
}

// Writes the pack's fields that the body carries; a new retail price enters the price history.
void write_package_changes(Context& ctx, const std::string& package_id,
                           std::optional<double> old_price) {
  // All present fields are written first; only then is the price history touched. The history
  // insert reads pharmacy and medicine from the packages row, which exists by then.
  const auto changes = present_changes(ctx.body, package_fields());
  apply_changes(ctx.db, "packages", package_id, changes);
  for (const FieldChange& c : changes) {
    // `column` is compared as a std::string. A retail price cleared to null is written but does
    // not enter the history.
    if (std::string(c.column) != "retail_price" || c.value.is_null()) continue;
    note_retail_price(ctx.db, package_id, old_price, c.value.get<double>(), now_time_text());
  }
}

ApiResponse edit_package(Context& ctx) {
  const std::string id = ctx.param("package_id");
  // The pack is read before any write, both for its 404 and for the old price that
  // `note_retail_price` compares against.
  const Json before = one_package(ctx, id);
  std::optional<double> old_price;
  if (!before["retail_price"].is_null()) old_price = before["retail_price"].get<double>();
  write_package_changes(ctx, id, old_price);
  return ok(one_package(ctx, id));
}

// Checks the shared catalogue only; it does not check that the pharmacy stocks the medicine.
void require_medicine(Context& ctx, const std::string& medicine_id) {
  auto med = ctx.db.prepare("SELECT 1 FROM medicines WHERE id = ?");
  med.bind(1, medicine_id);
  if (!med.step()) throw ApiError(404, "Medicine not found");
}

// A new pack of a medicine, usually its wholesale pack; it starts as the body describes it.
ApiResponse add_package(Context& ctx) {
  const std::string medicine_id = ctx.param("medicine_id");
  require_medicine(ctx, medicine_id);
  // Only checks that the key `pack_name` is present; `present_changes` judges its value.
  if (!ctx.body.is_object() || !ctx.body.contains("pack_name")) {
    throw ApiError(422, "pack_name is required");
  }
  present_changes(ctx.body, package_fields());  // refuses a bad body before anything is written
  const std::string id = new_id("pkg");
  // The placeholder name '' and size 1 satisfy the NOT NULL columns until `write_package_changes`
  // overwrites them from the body.
  auto st = ctx.db.prepare(
      "INSERT INTO packages (id, pharmacy_id, medicine_id, pack_name, pack_size) "
      "VALUES (?, ?, ?, '', 1)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, medicine_id);
  st.run();
  // There is no old price, so any retail price in the body becomes the pack's first history entry.
  write_package_changes(ctx, id, std::nullopt);
  return created(one_package(ctx, id));
}

// Returns a null nickname when none is stored, including for a medicine id that does not exist.
ApiResponse get_nickname(Context& ctx) {
  auto st = ctx.db.prepare(
      "SELECT nickname FROM medicine_nicknames WHERE pharmacy_id = ? AND medicine_id = ?");
  st.bind(1, ctx.pharmacy_id()).bind(2, ctx.param("medicine_id"));
  Json nickname = st.step() ? Json(st.text(0)) : Json();
  return ok({{"medicine_id", ctx.param("medicine_id")}, {"nickname", nickname}});
}

// The pharmacy's private name for a medicine; null or blank clears it.
ApiResponse put_nickname(Context& ctx) {
  const std::string medicine_id = ctx.param("medicine_id");
  require_medicine(ctx, medicine_id);
  // Trims the nickname first, so a value of "   " clears it just as null or a missing key does.
  const std::string nickname = trimmed(body_text_or_null(ctx.body, "nickname").value_or(""));
  if (nickname.empty()) {
    auto del =
        ctx.db.prepare("DELETE FROM medicine_nicknames WHERE pharmacy_id = ? AND medicine_id = ?");
    del.bind(1, ctx.pharmacy_id()).bind(2, medicine_id);
    del.run();
  } else {
    // An upsert on the (pharmacy_id, medicine_id) primary key: it replaces an existing nickname
    // instead of failing on the duplicate.
    auto put = ctx.db.prepare(
        "INSERT INTO medicine_nicknames (pharmacy_id, medicine_id, nickname, updated_at) "
        "VALUES (?, ?, ?, ?) ON CONFLICT (pharmacy_id, medicine_id) DO UPDATE SET "
        "nickname = excluded.nickname, updated_at = excluded.updated_at");
    put.bind(1, ctx.pharmacy_id()).bind(2, medicine_id).bind(3, nickname).bind(4, now_time_text());
    put.run();
  }
  // Answers by reading the row again, so the reply shows what was stored or that it was cleared.
  return get_nickname(ctx);
}

// Data folders seeded before the catalogue's full record existed gain its columns at start.
void add_missing_columns(db::Connection& conn) {
  // The CREATE TABLE for medicines has none of these columns, so every data folder, new or old,
  // gets them through `add_missing_column`.
  static const char* const kAdded[][2] = {
      {"subcategory", "TEXT"},
      {"volume", "TEXT"},
      {"is_controlled", "INTEGER NOT NULL DEFAULT 0"},
      {"is_tmda_verified", "INTEGER NOT NULL DEFAULT 0"},
      {"tmda_registration_number", "TEXT"},
      {"company_id", "TEXT"},
      {"rating_average", "REAL"},
      {"rating_count", "INTEGER NOT NULL DEFAULT 0"},
  };
  for (const auto& [name, definition] : kAdded) {
    add_missing_column(conn, "medicines", name, definition);
  }
}

void create_schema(db::Connection& conn) {
  // Every statement uses IF NOT EXISTS, so running this at each start leaves existing tables and
  // their rows untouched.
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS companies (
  id TEXT PRIMARY KEY, name TEXT NOT NULL, logo_url TEXT, country TEXT);
CREATE TABLE IF NOT EXISTS medicines (
  id TEXT PRIMARY KEY, brand_name TEXT NOT NULL, generic_name TEXT, strength TEXT,
  dosage_form TEXT, category TEXT NOT NULL, manufacturer TEXT, description TEXT,
  requires_prescription INTEGER NOT NULL DEFAULT 0, image_url TEXT, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS medicine_images (
  id TEXT PRIMARY KEY, medicine_id TEXT NOT NULL REFERENCES medicines(id), image_url TEXT NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0, is_locked INTEGER NOT NULL DEFAULT 0,
  state TEXT NOT NULL DEFAULT 'approved', is_primary INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS medicine_images_medicine ON medicine_images(medicine_id, sort_order);
CREATE TABLE IF NOT EXISTS medicine_nicknames (
  pharmacy_id TEXT NOT NULL, medicine_id TEXT NOT NULL, nickname TEXT NOT NULL,
  updated_at TEXT NOT NULL, PRIMARY KEY (pharmacy_id, medicine_id));
CREATE TABLE IF NOT EXISTS packages (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, medicine_id TEXT NOT NULL REFERENCES medicines(id),
  pack_name TEXT NOT NULL, pack_size INTEGER NOT NULL, retail_price REAL, online_price REAL,
  wholesale_price REAL, is_active INTEGER NOT NULL DEFAULT 1,
  available_retail INTEGER NOT NULL DEFAULT 1, available_online INTEGER NOT NULL DEFAULT 1,
  available_wholesale INTEGER NOT NULL DEFAULT 1,
  online_pack_name TEXT, online_pack_size INTEGER, online_min_qty INTEGER,
  online_discount_percent REAL, wholesale_min_qty INTEGER, discount_percent REAL);
CREATE INDEX IF NOT EXISTS packages_medicine ON packages(pharmacy_id, medicine_id);
CREATE TABLE IF NOT EXISTS inventory (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, medicine_id TEXT NOT NULL REFERENCES medicines(id),
  batch_number TEXT NOT NULL, quantity INTEGER NOT NULL CHECK (quantity >= 0),
  expiry_date TEXT, buying_price REAL, clearance_discount_percent REAL,
  is_active INTEGER NOT NULL DEFAULT 1, is_visible_online INTEGER NOT NULL DEFAULT 1,
  supplier_name TEXT, received_at TEXT NOT NULL,
  min_threshold INTEGER NOT NULL DEFAULT 0, storage_location TEXT);
CREATE INDEX IF NOT EXISTS inventory_medicine ON inventory(pharmacy_id, medicine_id);
CREATE TABLE IF NOT EXISTS stock_movements (
  id INTEGER PRIMARY KEY, pharmacy_id TEXT NOT NULL, inventory_id TEXT NOT NULL,
  medicine_id TEXT NOT NULL, change INTEGER NOT NULL, quantity_after INTEGER NOT NULL,
  reason TEXT NOT NULL, ref_type TEXT, ref_id TEXT, user_id TEXT, created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS movements_batch ON stock_movements(inventory_id, id);
CREATE TABLE IF NOT EXISTS price_history (
  id INTEGER PRIMARY KEY, pharmacy_id TEXT NOT NULL, medicine_id TEXT NOT NULL,
  package_id TEXT NOT NULL, price_retail REAL NOT NULL, changed_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS price_history_medicine ON price_history(pharmacy_id, medicine_id, id);
CREATE TABLE IF NOT EXISTS purchase_history (
  id INTEGER PRIMARY KEY, pharmacy_id TEXT NOT NULL, inventory_id TEXT NOT NULL,
  medicine_id TEXT NOT NULL, grn_id TEXT, grn_number TEXT, received_date TEXT NOT NULL,
  quantity INTEGER NOT NULL, unit_cost REAL, created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS purchase_history_batch ON purchase_history(inventory_id, id);
)sql");
  // Must run after the CREATE TABLE statements, because it alters `medicines`.
  add_missing_columns(conn);
}

// The demo catalogue's grouping below its category, by generic name.
const char* demo_subcategory(const std::string& generic) {
  // Matches by prefix, taking the first entry in table order. For example, "Paracetamol 500" gives
  // "pain_relief". A name that matches nothing returns nullptr, which the seed stores as NULL.
  static const std::pair<const char*, const char*> kByName[] = {
      {"Paracetamol", "pain_relief"},
      {"Ibuprofen", "pain_relief"},
      {"Diclofenac", "pain_relief"},
      {"Amoxicillin", "antibiotics"},
      {"Azithromycin", "antibiotics"},
      {"Ciprofloxacin", "antibiotics"},
      {"Metronidazole", "antibiotics"},
      {"Doxycycline", "antibiotics"},
      {"Cotrimoxazole", "antibiotics"},
      {"Artemether", "antimalarials"},
      {"Quinine", "antimalarials"},
      {"Sulfadoxine", "antimalarials"},
      {"Metformin", "diabetes"},
      {"Glibenclamide", "diabetes"},
      {"Amlodipine", "cardiovascular"},
      {"Nifedipine", "cardiovascular"},
      {"Losartan", "cardiovascular"},
      {"Atenolol", "cardiovascular"},
      {"Hydrochlorothiazide", "cardiovascular"},
      {"Atorvastatin", "cardiovascular"},
      {"Omeprazole", "digestive_health"},
      {"Esomeprazole", "digestive_health"},
      {"Ranitidine", "digestive_health"},
      {"Magnesium", "digestive_health"},
      {"Loperamide", "digestive_health"},
      {"Oral Rehydration", "digestive_health"},
      {"Cetirizine", "allergy"},
      {"Loratadine", "allergy"},
      {"Chlorphenamine", "allergy"},
      {"Salbutamol", "respiratory"},
      {"Hydrocortisone", "skin_care"},
      {"Clotrimazole", "skin_care"},
      {"Fluconazole", "antifungals"},
      {"Albendazole", "dewormers"},
      {"Mebendazole", "dewormers"},
      {"Vitamin", "vitamins"},
      {"Multivitamin", "vitamins"},
      {"Ferrous", "minerals"},
      {"Calcium", "minerals"},
      {"Zinc", "minerals"},
  };
  for (const auto& [prefix, subcategory] : kByName) {
    if (generic.rfind(prefix, 0) == 0) return subcategory;
  }
  return nullptr;
}

// The volume of a liquid or gel: its strength when that is a plain volume, else a 100 ml bottle.
std::optional<std::string> demo_volume(const DemoMedicine& m) {
  // Only syrups, suspensions and gels have a volume; every other form gets nullopt.
  if (m.dosage_form != "Syrup" && m.dosage_form != "Suspension" && m.dosage_form != "Gel") {
    return std::nullopt;
  }
  // "100ml" is plain and kept as is. "5mg/5ml" contains '/', and a bare "ml" is only two
  // characters, so both fall back to "100ml".
  const bool plain = m.strength.size() > 2 && m.strength.ends_with("ml") &&
                     m.strength.find('/') == std::string::npos;
  return plain ? m.strength : "100ml";
}

// The makers of the demo catalogue, one company each, in the order they first appear.
std::map<std::string, std::string> seed_companies(DemoSeed& s) {
  // Keyed by manufacturer name. A maker seen again is skipped, so its first appearance fixes its
  // company number.
  std::map<std::string, std::string> ids;
  auto st =
      s.conn.prepare("INSERT INTO companies (id, name, logo_url, country) VALUES (?,?,NULL,?)");
  for (const DemoMedicine& m : s.medicines) {
    if (ids.count(m.manufacturer)) continue;
    const std::string id = numbered("co_", static_cast<long long>(ids.size() + 1), 2);
    ids[m.manufacturer] = id;
    st.bind(1, id).bind(2, m.manufacturer);
    st.bind(3, m.manufacturer == "Sai Life Sciences" ? "India" : "Tanzania");
    run_and_reset(st);
  }
  return ids;
}

// The demo catalogue: always the same medicines in the same order, as many as the pharmacy
// that stocks the most needs. Two in three are registered with the regulator (one of those
// two still awaiting its number), and three in four have ratings.
void seed(DemoSeed& s) {
  // Seeding fails outright if the catalogue cannot cover the pharmacy that stocks the most
  // medicines.
  s.medicines = demo_medicines(s.catalogue_size);
  if (s.medicines.size() < s.catalogue_size) {
    throw std::logic_error("The demo catalogue has fewer medicines than a pharmacy stocks");
  }
  const auto companies = seed_companies(s);
  auto st = s.conn.prepare(
      "INSERT INTO medicines (id, brand_name, generic_name, strength, dosage_form, category, "
      "manufacturer, description, requires_prescription, created_at, subcategory, volume, "
      "is_tmda_verified, tmda_registration_number, company_id, rating_average, rating_count) "
      "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  // With i taken mod 3: 0 gives a verified medicine with a registration number, 1 a verified one
  // without a number, and 2 an unverified one. With i mod 4 equal to 3, a medicine has no rating
  // and a count of 0. Otherwise the average is 3.5 + 0.2·(i mod 7), from 3.5 to 4.7, with a count
  // from 1 to 40. For example, i = 5 gets 4.5 from 6 ratings.
  for (size_t i = 0; i < s.medicines.size(); ++i) {
    const DemoMedicine& m = s.medicines[i];
    st.bind(1, m.id).bind(2, m.brand_name).bind(3, m.generic_name).bind(4, m.strength);
    st.bind(5, m.dosage_form).bind(6, m.category).bind(7, m.manufacturer);
    st.bind(8, m.generic_name + " " + m.strength + " " + m.dosage_form);
    st.bind(9, m.requires_prescription ? 1 : 0).bind(10, demo_time(s.now - 400 * kDay));
    const char* subcategory = demo_subcategory(m.generic_name);
    if (subcategory)
      st.bind(11, subcategory);
    else
      st.bind_null(11);
    st.bind(12, demo_volume(m));
    st.bind(13, i % 3 != 2 ? 1 : 0);
    if (i % 3 == 0)
      st.bind(14, "TAN " + std::to_string(18 + i % 6) + " HM " + numbered("", 100 + i, 4));
    else
      st.bind_null(14);
    st.bind(15, companies.at(m.manufacturer));
    if (i % 4 == 3) {
      st.bind_null(16).bind(17, 0);
    } else {
      st.bind(16, 3.5 + 0.2 * static_cast<double>(i % 7));
      st.bind(17, static_cast<int64_t>(1 + i % 40));
    }
    run_and_reset(st);
  }
}

// A pharmacy's packages: the counter pack, which also sells online, and the bulk pack that is
// the wholesale pack. Some medicines had their bulk pack made first, so it leads their package
// list; a few have had price changes.
void seed_packages(DemoSeed& s, const DemoPharmacy& p, size_t b, const DemoMedicine& m) {
  // The unit pack is never sold wholesale and has no wholesale price. The bulk pack sells at the
  // counter only when the medicine is priced. A medicine is unpriced when (b + 7) mod 37 is 0,
  // which happens at b = 30, 67 and so on.
  auto unit_pack = s.conn.prepare(
      "INSERT INTO packages (id, pharmacy_id, medicine_id, pack_name, pack_size, retail_price, "
      "online_price, wholesale_price, is_active, available_retail, available_wholesale, "
      "online_min_qty, online_discount_percent) VALUES (?,?,?,?,?,?,?,NULL,1,1,0,1,?)");
  auto bulk_pack = s.conn.prepare(
      "INSERT INTO packages (id, pharmacy_id, medicine_id, pack_name, pack_size, retail_price, "
      "online_price, wholesale_price, is_active, available_retail, available_wholesale, "
      "wholesale_min_qty, discount_percent) VALUES (?,?,?,?,?,?,?,?,1,?,1,?,?)");
  // A few medicines are stocked but have no retail price yet.
  const bool priced = (b + 7) % 37 != 0;
  const double unit = round_price(m.unit_price * (p.code == std::string("ARU") ? 1.05 : 1.0));
  const std::string pack_id = std::string("pkg_") + p.code + "_" + m.id;
  // With a unit price of 100, a 10-unit pack costs 1000, and its online price is 5% above that,
  // 1050.
  const double per_pack = round_price(unit * static_cast<double>(m.unit_size));
  unit_pack.bind(1, pack_id + "_u").bind(2, p.id).bind(3, m.id).bind(4, m.unit_pack);
  unit_pack.bind(5, static_cast<int64_t>(m.unit_size));
  if (priced)
    unit_pack.bind(6, per_pack);
  else
    unit_pack.bind_null(6);
  unit_pack.bind(7, round_price(per_pack * 1.05));
  if (b % 6 == 0)
    unit_pack.bind(8, 5.0);
  else
    unit_pack.bind_null(8);
  bulk_pack.bind(1, pack_id + "_b").bind(2, p.id).bind(3, m.id).bind(4, m.bulk_pack);
  // With a unit price of 100 and a bulk size of 100, the retail, online and wholesale prices are
  // 9200, 9500 and 8000.
  bulk_pack.bind(5, static_cast<int64_t>(m.bulk_size))
      .bind(6, round_price(unit * m.bulk_size * 0.92));
  bulk_pack.bind(7, round_price(unit * m.bulk_size * 0.95));
  bulk_pack.bind(8, round_price(unit * m.bulk_size * 0.8)).bind(9, priced ? 1 : 0);
  bulk_pack.bind(10, static_cast<int64_t>(b % 3 + 1));
  if (b % 4 == 0)
    bulk_pack.bind(11, 5.0);
  else
    bulk_pack.bind_null(11);
  // When b mod 7 is 3, the bulk pack is inserted first, so it has the lower rowid and leads the
  // medicine's pack list.
  if (b % 7 == 3) {
    bulk_pack.run();
    unit_pack.run();
  } else {
    unit_pack.run();
    bulk_pack.run();
  }
  // Two history rows, 150 and then 40 days ago, run from 90% of the price up to the current price.
  // They match the unit pack's stored price.
  if (priced && b % 13 == 4) {
    const double earlier = round_price(per_pack * 0.9);
    note_retail_price(s.conn, pack_id + "_u", std::nullopt, earlier, demo_time(s.now - 150 * kDay));
    note_retail_price(s.conn, pack_id + "_u", earlier, per_pack, demo_time(s.now - 40 * kDay));
  }
  // Unpriced medicines record 0 here. `seed_pharmacy` reads these maps for the batch's cost and
  // price, so this must run before that medicine's batches.
  s.unit_prices[m.id] = priced ? unit : 0;
  s.pack_prices[m.id] = priced ? per_pack : 0;
}

// A pharmacy's packages and batches: one batch per stocked medicine and some second batches,
// each received through the stock service so that the movement log accounts for it, with its
// purchase. Among the medicines with one batch, a few were counted down to little stock and a
// few written off to none.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  // Batch b belongs to medicine b mod `p.medicines`. The first pass gives every medicine its packs
  // and one batch, and the extra batches wrap round to the first medicines as second batches.
  auto batch = s.conn.prepare(
      "INSERT INTO inventory (id, pharmacy_id, medicine_id, batch_number, quantity, expiry_date, "
      "buying_price, supplier_name, received_at, is_visible_online, min_threshold, "
      "storage_location) VALUES (?,?,?,?,0,?,?,?,?,?,?,?)");
  auto purchase = s.conn.prepare(
      "INSERT INTO purchase_history (pharmacy_id, inventory_id, medicine_id, grn_id, grn_number, "
      "received_date, quantity, unit_cost, created_at) VALUES (?,?,?,NULL,?,?,?,?,?)");
  static const std::vector<std::string> suppliers = {"MSD Tanzania", "Salama Pharmaceuticals",
                                                     "Laborex Tanzania", "Mansoor Daya Chemicals"};
  const size_t total_batches = p.medicines + p.extra_batches;
  for (size_t b = 0; b < total_batches; ++b) {
    const DemoMedicine& m = s.medicines[b % p.medicines];
    if (b < p.medicines) seed_packages(s, p, b, m);
    // Expiry spread: about one batch in ten expired, one in eight within 90 days.
    const long long roll = s.rng.range(1, 100);
    const long long days = roll <= 10   ? s.rng.range(-120, -1)
                           : roll <= 22 ? s.rng.range(1, 90)
                                        : s.rng.range(91, 900);
    // As many packs as a batch of single units would hold, so strips sell as long as tablets
    // did.
    DemoBatch bt{std::string("inv_") + p.code + "_" + numbered("", static_cast<long long>(b + 1)),
                 m.id,
                 m.brand_name,
                 s.rng.range(60, 600) * m.unit_size,
                 demo_time(s.now + days * kDay).substr(0, 10),
                 s.pack_prices[m.id],
                 m.unit_size};
    const long long received = s.now - s.rng.range(95, 200) * kDay;
    // For example, a unit price of 100 gives a cost of 100 × 0.65 + 10 = 75. An unpriced medicine
    // costs 10.
    const double cost = round_price(s.unit_prices[m.id] * 0.65 + 10) / 1.0;
    batch.bind(1, bt.id).bind(2, p.id).bind(3, m.id);
    batch.bind(4, std::string(p.code) + "-" + numbered("B", static_cast<long long>(b + 1), 5));
    batch.bind(5, bt.expiry).bind(6, cost);
    batch.bind(7, s.rng.pick(suppliers))
        .bind(8, demo_time(received))
        .bind(9, s.rng.chance(90) ? 1 : 0);
    // The reorder level is 20 packs' worth of units, and every third batch is stored at "Godown".
    batch.bind(10, static_cast<int64_t>(20 * m.unit_size))
        .bind(11, b % 3 == 0 ? "Godown" : "Onsite");
    run_and_reset(batch);
    s.stock.apply(
        {p.id, bt.id, bt.quantity, "receipt", "batch", bt.id, s.user_ids[0], demo_time(received)});
    purchase.bind(1, p.id).bind(2, bt.id).bind(3, m.id);
    if (b % 4 == 0)
      purchase.bind_null(4);
    else
      purchase.bind(4, std::string("GRN-") + p.code + numbered("-", static_cast<long long>(b + 1)));
    purchase.bind(5, demo_time(received).substr(0, 10)).bind(6, static_cast<int64_t>(bt.quantity));
    purchase.bind(7, cost).bind(8, demo_time(received));
    run_and_reset(purchase);
    // Medicines from index `p.extra_batches` onward never get a second batch. For example, with
    // 100 medicines and 20 extra batches, medicines 20 to 99 have one batch each.
    const bool only_batch = b < p.medicines && b >= p.extra_batches;
    // When b mod 29 is 11, a recount leaves 4 packs' worth of units. Otherwise, when b mod 31 is
    // 17, the stock is written off to 0. Any other batch keeps its stock, and −1 marks that case.
    const long long left = !only_batch    ? -1
                           : b % 29 == 11 ? 4 * m.unit_size
                           : b % 31 == 17 ? 0
                                          : -1;
    if (left >= 0) {
      // The delta is the left amount minus the received quantity, so it is negative. It is logged
      // ten days after receipt, with a reason that depends on whether any stock is left.
      s.stock.apply({p.id, bt.id, left - bt.quantity, left ? "Stock recount" : "Damaged in storage",
                     "adjustment", std::nullopt, s.user_ids[0], demo_time(received + 10 * kDay)});
      // Kept out of the demo's counter sales, so that it stays as low as it was counted.
      bt.quantity = 0;
    }
    s.pharmacy.batches.push_back(bt);
  }
}

// Catalogue reads need only a signed-in user; pharmacy reads need membership. Writes need
// "inventory_edit", stock adjustments also accept "stocktake", and the counter lookup needs
// "pos_sales". The path /medicines/taxonomy would also fit the /medicines/{medicine_id} pattern.
void register_routes(Router& r) {
  const Gate edit = Gate::any_of({"inventory_edit"});
  r.get("/medicines/taxonomy", Gate::signed_in(), taxonomy);
  r.get("/medicines", Gate::signed_in(), search_medicines);
  r.get("/medicines/{medicine_id}", Gate::signed_in(), one_medicine);
  r.get("/pharmacies/{id}/medicines/{medicine_id}/packages", Gate::member(), medicine_packages);
  r.post("/pharmacies/{id}/medicines/{medicine_id}/packages", edit, add_package);
  r.patch("/pharmacies/{id}/packages/{package_id}", edit, edit_package);
  r.get("/pharmacies/{id}/medicines/{medicine_id}/nickname", Gate::member(), get_nickname);
  r.put("/pharmacies/{id}/medicines/{medicine_id}/nickname", edit, put_nickname);
  r.get("/pharmacies/{id}/inventory/summary", Gate::member(), inventory_summary);
  r.get("/pharmacies/{id}/inventory", Gate::member(), list_batches);
  r.post("/pharmacies/{id}/inventory", edit, receive_batch);
  // Answers with the same scoped lookup as `one_batch`, including its 404.
  r.get("/pharmacies/{id}/inventory/{inventory_id}", Gate::member(),
        [](Context& c) { return ok(load_batch(c.db, c.pharmacy_id(), c.param("inventory_id"))); });
  r.patch("/pharmacies/{id}/inventory/{inventory_id}", edit, edit_batch);
  r.patch("/pharmacies/{id}/inventory/{inventory_id}/visibility", edit, batch_visibility);
  r.post("/pharmacies/{id}/inventory/{inventory_id}/adjust-stock",
         Gate::any_of({"inventory_edit", "stocktake"}), adjust_stock);
  r.get("/pharmacies/{id}/pos/lookup/search", Gate::any_of({"pos_sales"}), pos_search);
}

}  // namespace

// Pairs the area's name with its schema setup, catalogue seed, per-pharmacy seed and route
// registration.
Area catalog_area() {
  return {"catalog", create_schema, seed, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
