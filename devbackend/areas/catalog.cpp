#include "devbackend/areas/catalog.h"

#include <map>
#include <stdexcept>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/stock.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

const char* retail_package_sql() {
  return "p.is_active = 1 AND p.available_retail = 1 AND p.retail_price IS NOT NULL";
}

std::optional<RetailPackage> default_retail_package(db::Connection& conn,
                                                    const std::string& pharmacy_id,
                                                    const std::string& medicine_id) {
  auto st = conn.prepare(std::string("SELECT p.id, p.pack_size, p.retail_price FROM packages p "
                                     "WHERE p.pharmacy_id = ? AND p.medicine_id = ? AND ") +
                         retail_package_sql() + " ORDER BY p.pack_size, p.rowid LIMIT 1");
  st.bind(1, pharmacy_id).bind(2, medicine_id);
  if (!st.step()) return std::nullopt;
  return RetailPackage{st.text(0), st.int64(1), st.real(2)};
}

void note_retail_price(db::Connection& conn, const std::string& package_id,
                       std::optional<double> old_price, std::optional<double> new_price,
                       const std::string& at) {
  if (!new_price || (old_price && *old_price == *new_price)) return;
  auto st = conn.prepare(
      "INSERT INTO price_history (pharmacy_id, medicine_id, package_id, price_retail, changed_at) "
      "SELECT pharmacy_id, medicine_id, id, ?, ? FROM packages WHERE id = ?");
  st.bind(1, *new_price).bind(2, at).bind(3, package_id);
  st.run();
}

namespace {

const char* const kMedicineColumns =
    "m.id, m.brand_name, m.generic_name, m.strength, m.dosage_form, m.category, m.manufacturer, "
    "m.description, m.requires_prescription, m.image_url";

Json medicine_row(const db::Statement& st, int c = 0) {
  Json images = Json::array();
  if (!st.is_null(c + 9)) images.push_back({{"image_url", st.text(c + 9)}, {"is_primary", true}});
  return {{"id", st.text(c)},
          {"brand_name", st.text(c + 1)},
          {"generic_name", text_or_null(st, c + 2)},
          {"strength", text_or_null(st, c + 3)},
          {"dosage_form", text_or_null(st, c + 4)},
          {"category", st.text(c + 5)},
          {"manufacturer", text_or_null(st, c + 6)},
          {"description", text_or_null(st, c + 7)},
          {"requires_prescription", st.int64(c + 8) != 0},
          {"images", images}};
}

const char* const kPackageColumns =
    "p.id, p.medicine_id, p.pack_name, p.pack_size, p.retail_price, p.online_price, "
    "p.wholesale_price, p.is_active, p.available_retail, p.available_online, p.available_wholesale, "
    "p.online_pack_name, p.online_pack_size, p.online_min_qty, p.online_discount_percent, "
    "p.wholesale_min_qty, p.discount_percent";

Json package_row(const db::Statement& st) {
  return {{"id", st.text(0)},
          {"medicine_id", st.text(1)},
          {"pack_name", st.text(2)},
          {"pack_size", st.int64(3)},
          {"retail_price", real_or_null(st, 4)},
          {"online_price", real_or_null(st, 5)},
          {"wholesale_price", real_or_null(st, 6)},
          {"is_active", st.int64(7) != 0},
          {"available_retail", st.int64(8) != 0},
          {"available_online", st.int64(9) != 0},
          {"available_wholesale", st.int64(10) != 0},
          {"online_pack_name", text_or_null(st, 11)},
          {"online_pack_size", int_or_null(st, 12)},
          {"online_min_qty", int_or_null(st, 13)},
          {"online_discount_percent", real_or_null(st, 14)},
          {"wholesale_min_qty", int_or_null(st, 15)},
          {"discount_percent", real_or_null(st, 16)}};
}

const char* const kBatchColumns =
    "i.id, i.pharmacy_id, i.medicine_id, i.batch_number, i.quantity, i.expiry_date, "
    "i.buying_price, i.clearance_discount_percent, i.is_active, i.is_visible_online, "
    "i.supplier_name, i.received_at, i.min_threshold, i.storage_location";

Json batch_row(const db::Statement& st) {
  return {{"id", st.text(0)},
          {"pharmacy_id", st.text(1)},
          {"medicine_id", st.text(2)},
          {"batch_number", st.text(3)},
          {"quantity", st.int64(4)},
          {"expiry_date", text_or_null(st, 5)},
          {"buying_price", real_or_null(st, 6)},
          {"clearance_discount_percent", real_or_null(st, 7)},
          {"is_active", st.int64(8) != 0},
          {"is_visible_online", st.int64(9) != 0},
          {"supplier_name", text_or_null(st, 10)},
          {"received_at", st.text(11)},
          {"discount_percent", real_or_null(st, 7)},
          {"min_threshold", st.int64(12)},
          {"storage_location", text_or_null(st, 13)}};
}

std::string today_text() {
  return now_time_text().substr(0, 10);
}

ApiResponse list_batches(Context& ctx) {
  auto st = ctx.db.prepare(std::string("SELECT ") + kBatchColumns + ", " + kMedicineColumns +
                           " FROM inventory i JOIN medicines m ON m.id = i.medicine_id "
                           "WHERE i.pharmacy_id = ?1 AND (?2 IS NULL OR i.medicine_id = ?2) "
                           "ORDER BY m.brand_name, i.expiry_date, i.id");
  st.bind(1, ctx.pharmacy_id()).bind(2, ctx.query_text("medicine_id"));
  Json rows = Json::array();
  while (st.step()) {
    Json row = batch_row(st);
    row["medicine"] = medicine_row(st, 14);
    rows.push_back(row);
  }
  return ok(paginate(ctx, rows));
}

Json one_batch(Context& ctx, const std::string& inventory_id) {
  auto st = ctx.db.prepare(std::string("SELECT ") + kBatchColumns +
                           " FROM inventory i WHERE i.id = ? AND i.pharmacy_id = ?");
  st.bind(1, inventory_id).bind(2, ctx.pharmacy_id());
  if (!st.step()) throw ApiError(404, "Stock batch not found");
  return batch_row(st);
}

// One row per medicine the pharmacy stocks or prices, with its packages and stock totals.
ApiResponse inventory_summary(Context& ctx) {
  std::map<std::string, Json> packages;
  auto pk =
      ctx.db.prepare(std::string("SELECT ") + kPackageColumns +
                     " FROM packages p WHERE p.pharmacy_id = ? ORDER BY p.pack_size, p.rowid");
  pk.bind(1, ctx.pharmacy_id());
  while (pk.step()) {
    Json& list = packages[pk.text(1)];
    if (list.is_null()) list = Json::array();
    list.push_back(package_row(pk));
  }
  auto st = ctx.db.prepare(
      std::string("SELECT ") + kMedicineColumns +
      ", COALESCE(SUM(CASE WHEN i.is_active = 1 THEN i.quantity END), 0), COUNT(i.id), "
      "MIN(CASE WHEN i.quantity > 0 THEN i.expiry_date END), "
      "COALESCE(SUM(CASE WHEN i.is_active = 1 AND i.expiry_date < ?2 THEN i.quantity END), 0) "
      "FROM medicines m LEFT JOIN inventory i ON i.medicine_id = m.id AND i.pharmacy_id = ?1 "
      "WHERE m.id IN (SELECT medicine_id FROM inventory WHERE pharmacy_id = ?1 "
      "UNION SELECT medicine_id FROM packages WHERE pharmacy_id = ?1) "
      "GROUP BY m.id ORDER BY m.brand_name, m.id");
  st.bind(1, ctx.pharmacy_id()).bind(2, today_text());
  Json rows = Json::array();
  while (st.step()) {
    const std::string id = st.text(0);
    auto found = packages.find(id);
    rows.push_back({{"medicine_id", id},
                    {"medicine", medicine_row(st)},
                    {"packages", found == packages.end() ? Json::array() : found->second},
                    {"total_quantity", st.int64(10)},
                    {"batch_count", st.int64(11)},
                    {"nearest_expiry", text_or_null(st, 12)},
                    {"expired_quantity", st.int64(13)}});
  }
  return ok(paginate(ctx, rows));
}

ApiResponse one_medicine(Context& ctx) {
  auto st = ctx.db.prepare(std::string("SELECT ") + kMedicineColumns +
                           " FROM medicines m WHERE m.id = ?");
  st.bind(1, ctx.param("medicine_id"));
  if (!st.step()) throw ApiError(404, "Medicine not found");
  return ok(medicine_row(st));
}

ApiResponse search_medicines(Context& ctx) {
  const std::string like = like_containing(ctx.query_text("q").value_or(""));
  auto st = ctx.db.prepare(std::string("SELECT ") + kMedicineColumns +
                           " FROM medicines m WHERE m.brand_name LIKE ?1 ESCAPE '\\' "
                           "OR m.generic_name LIKE ?1 ESCAPE '\\' ORDER BY m.brand_name, m.id");
  st.bind(1, like);
  Json rows = Json::array();
  while (st.step()) rows.push_back(medicine_row(st));
  return ok(paginate(ctx, rows));
}

ApiResponse medicine_packages(Context& ctx) {
  auto st = ctx.db.prepare(std::string("SELECT ") + kPackageColumns +
                           " FROM packages p WHERE p.pharmacy_id = ? AND p.medicine_id = ? "
                           "ORDER BY p.pack_size, p.rowid");
  st.bind(1, ctx.pharmacy_id()).bind(2, ctx.param("medicine_id"));
  Json rows = Json::array();
  while (st.step()) rows.push_back(package_row(st));
  return ok(rows);
}

ApiResponse batch_history(Context& ctx) {
  one_batch(ctx, ctx.param("inventory_id"));
  auto st = ctx.db.prepare(
      "SELECT id, change, quantity_after, reason, ref_type, ref_id, user_id, created_at "
      "FROM stock_movements WHERE inventory_id = ? ORDER BY id DESC");
  st.bind(1, ctx.param("inventory_id"));
  Json rows = Json::array();
  while (st.step()) {
    rows.push_back({{"id", st.int64(0)},
                    {"change", st.int64(1)},
                    {"quantity_after", st.int64(2)},
                    {"reason", st.text(3)},
                    {"ref_type", text_or_null(st, 4)},
                    {"ref_id", text_or_null(st, 5)},
                    {"user_id", text_or_null(st, 6)},
                    {"created_at", st.text(7)}});
  }
  return ok(paginate(ctx, rows));
}

// The counter's search: one row per matching medicine, selling from the batch that expires
// first among the unexpired ones with stock (first expiry, first out). Quantities are in
// units of the default retail package.
ApiResponse pos_search(Context& ctx) {
  const std::string like = like_containing(ctx.query_text("q").value_or(""));
  auto st = ctx.db.prepare(
      std::string("SELECT ") + kMedicineColumns +
      ", (SELECT i.id FROM inventory i WHERE i.pharmacy_id = ?1 AND i.medicine_id = m.id "
      "   AND i.is_active = 1 AND i.quantity > 0 AND (i.expiry_date IS NULL OR i.expiry_date >= ?3)"
      "   ORDER BY i.expiry_date IS NULL, i.expiry_date, i.id LIMIT 1) AS batch "
      "FROM medicines m WHERE m.id IN (SELECT medicine_id FROM inventory WHERE pharmacy_id = ?1) "
      "AND (m.brand_name LIKE ?2 ESCAPE '\\' OR m.generic_name LIKE ?2 ESCAPE '\\') "
      "ORDER BY m.brand_name, m.id LIMIT 50");
  st.bind(1, ctx.pharmacy_id()).bind(2, like).bind(3, today_text());
  Json rows = Json::array();
  while (st.step()) {
    Json med = medicine_row(st);
    auto pack = default_retail_package(ctx.db, ctx.pharmacy_id(), med["id"]);
    Json row = {{"inventory_id", text_or_null(st, 10)},
                {"medicine_id", med["id"]},
                {"medicine_name", med["brand_name"]},
                {"generic_name", med["generic_name"]},
                {"strength", med["strength"]},
                {"dosage_form", med["dosage_form"]},
                {"description", med["description"]},
                {"price_retail", pack ? Json(pack->retail_price) : Json()},
                {"quantity", 0},
                {"expiry_date", nullptr},
                {"images", Json::array()}};
    for (const auto& img : med["images"]) row["images"].push_back(img["image_url"]);
    if (!st.is_null(10)) {
      Json batch = one_batch(ctx, st.text(10));
      row["quantity"] = batch["quantity"].get<long long>() / (pack ? pack->pack_size : 1);
      row["expiry_date"] = batch["expiry_date"];
    }
    rows.push_back(row);
  }
  return ok(paginate(ctx, rows));
}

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
  const std::string medicine_id = body_text(ctx.body, "medicine_id");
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
  st.bind(4, body_text_or_null(ctx.body, "batch_number").value_or(id));
  st.bind(5, body_text_or_null(ctx.body, "expiry_date"));
  st.bind(6, body_number_or_null(ctx.body, "buying_price"));
  st.bind(7, body_text_or_null(ctx.body, "supplier_name")).bind(8, now);
  st.run();
  StockService(ctx.db).apply(
      {ctx.pharmacy_id(), id, quantity, "receipt", "batch", id, ctx.actor_id, now});
  return created(one_batch(ctx, id));
}

ApiResponse adjust_batch(Context& ctx) {
  const auto change = static_cast<long long>(body_quantity(ctx.body, "change"));
  if (change == 0) throw ApiError(422, "change must not be 0");
  const std::string reason = body_text_or_null(ctx.body, "reason").value_or("adjustment");
  StockService(ctx.db).apply({ctx.pharmacy_id(), ctx.param("inventory_id"), change, reason,
                              "adjustment", std::nullopt, ctx.actor_id, now_time_text()});
  return ok(one_batch(ctx, ctx.param("inventory_id")));
}

void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS medicines (
  id TEXT PRIMARY KEY, brand_name TEXT NOT NULL, generic_name TEXT, strength TEXT,
  dosage_form TEXT, category TEXT NOT NULL, manufacturer TEXT, description TEXT,
  requires_prescription INTEGER NOT NULL DEFAULT 0, image_url TEXT, created_at TEXT NOT NULL);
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
}


// The demo catalogue: always the same medicines in the same order, as many as the pharmacy
// that stocks the most needs.
void seed(DemoSeed& s) {
  s.medicines = demo_medicines(s.catalogue_size);
  if (s.medicines.size() < s.catalogue_size) {
    throw std::logic_error("The demo catalogue has fewer medicines than a pharmacy stocks");
  }
  auto st = s.conn.prepare(
      "INSERT INTO medicines (id, brand_name, generic_name, strength, dosage_form, category, "
      "manufacturer, description, requires_prescription, created_at) VALUES "
      "(?,?,?,?,?,?,?,?,?,?)");
  for (const DemoMedicine& m : s.medicines) {
    st.bind(1, m.id).bind(2, m.brand_name).bind(3, m.generic_name).bind(4, m.strength);
    st.bind(5, m.dosage_form).bind(6, m.category).bind(7, m.manufacturer);
    st.bind(8, m.generic_name + " " + m.strength + " " + m.dosage_form);
    st.bind(9, m.requires_prescription ? 1 : 0).bind(10, demo_time(s.now - 400 * kDay));
    run_and_reset(st);
  }
}


// A pharmacy's packages and batches: one batch per stocked medicine and some second batches,
// each received through the stock service so that the movement log accounts for it.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  auto pack = s.conn.prepare(
      "INSERT INTO packages (id, pharmacy_id, medicine_id, pack_name, pack_size, retail_price, "
      "online_price, wholesale_price, is_active, available_retail) VALUES (?,?,?,?,?,?,?,?,?,?)");
  auto batch = s.conn.prepare(
      "INSERT INTO inventory (id, pharmacy_id, medicine_id, batch_number, quantity, expiry_date, "
      "buying_price, supplier_name, received_at, is_visible_online) VALUES "
      "(?,?,?,?,0,?,?,?,?,?)");
  static const std::vector<std::string> suppliers = {
      "MSD Tanzania", "Salama Pharmaceuticals", "Laborex Tanzania", "Mansoor Daya Chemicals"};
  const size_t total_batches = p.medicines + p.extra_batches;
  for (size_t b = 0; b < total_batches; ++b) {
    const DemoMedicine& m = s.medicines[b % p.medicines];
    if (b < p.medicines) {
      // A few medicines are stocked but have no retail price yet.
      const bool priced = (b + 7) % 37 != 0;
      const double unit = round_price(m.unit_price * (p.code == std::string("ARU") ? 1.05 : 1.0));
      const std::string pack_id = std::string("pkg_") + p.code + "_" + m.id;
      const double per_pack = round_price(unit * static_cast<double>(m.unit_size));
      pack.bind(1, pack_id + "_u").bind(2, p.id).bind(3, m.id).bind(4, m.unit_pack);
      pack.bind(5, static_cast<int64_t>(m.unit_size));
      if (priced)
        pack.bind(6, per_pack);
      else
        pack.bind_null(6);
      pack.bind(7, round_price(per_pack * 1.05))
          .bind(8, round_price(per_pack * 0.85))
          .bind(9, 1)
          .bind(10, 1);
      run_and_reset(pack);
      pack.bind(1, pack_id + "_b").bind(2, p.id).bind(3, m.id).bind(4, m.bulk_pack);
      pack.bind(5, static_cast<int64_t>(m.bulk_size))
          .bind(6, round_price(unit * m.bulk_size * 0.92));
      pack.bind(7, round_price(unit * m.bulk_size * 0.95));
      pack.bind(8, round_price(unit * m.bulk_size * 0.8)).bind(9, 1).bind(10, priced ? 1 : 0);
      run_and_reset(pack);
      s.unit_prices[m.id] = priced ? unit : 0;
      s.pack_prices[m.id] = priced ? per_pack : 0;
    }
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
    batch.bind(1, bt.id).bind(2, p.id).bind(3, m.id);
    batch.bind(4, std::string(p.code) + "-" + numbered("B", static_cast<long long>(b + 1), 5));
    batch.bind(5, bt.expiry).bind(6, round_price(s.unit_prices[m.id] * 0.65 + 10) / 1.0);
    batch.bind(7, s.rng.pick(suppliers))
        .bind(8, demo_time(received))
        .bind(9, s.rng.chance(90) ? 1 : 0);
    run_and_reset(batch);
    s.stock.apply({p.id, bt.id, bt.quantity, "receipt", "batch", bt.id, s.user_ids[0],
                   demo_time(received)});
    s.pharmacy.batches.push_back(bt);
  }
}

void register_routes(Router& r) {
  const Gate edit = Gate::any_of({"inventory_edit"});
  r.get("/medicines/taxonomy", Gate::signed_in(), taxonomy);
  r.get("/medicines", Gate::signed_in(), search_medicines);
  r.get("/medicines/{medicine_id}", Gate::signed_in(), one_medicine);
  r.get("/pharmacies/{id}/medicines/{medicine_id}/packages", Gate::member(), medicine_packages);
  r.get("/pharmacies/{id}/medicines/{medicine_id}/nickname", Gate::member(), [](Context& c) {
    return ok({{"medicine_id", c.param("medicine_id")}, {"nickname", nullptr}});
  });
  r.get("/pharmacies/{id}/inventory/summary", Gate::member(), inventory_summary);
  r.get("/pharmacies/{id}/inventory", Gate::member(), list_batches);
  r.post("/pharmacies/{id}/inventory", edit, receive_batch);
  r.get("/pharmacies/{id}/inventory/{inventory_id}", Gate::member(),
        [](Context& c) { return ok(one_batch(c, c.param("inventory_id"))); });
  r.get("/pharmacies/{id}/inventory/{inventory_id}/history", Gate::member(), batch_history);
  r.get("/pharmacies/{id}/inventory/{inventory_id}/label-requests", Gate::member(), empty_page);
  r.get("/pharmacies/{id}/inventory/{inventory_id}/verification-requests", Gate::member(),
        empty_page);
  r.post("/pharmacies/{id}/inventory/{inventory_id}/adjust",
         Gate::any_of({"inventory_edit", "stocktake"}), adjust_batch);
  r.get("/pharmacies/{id}/pos/lookup/search", Gate::any_of({"pos_sales"}), pos_search);
}

}  // namespace

Area catalog_area() {
  return {"catalog", create_schema, seed, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
