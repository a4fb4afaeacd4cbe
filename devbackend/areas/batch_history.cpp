// What happened to one batch, for the stock screens' activity view: what was received into it
// and from which note, what the counter sold from it, the other movements of its stock with
// their reasons, the medicine's retail price over time and medicines of the same category.
#include "devbackend/areas/areas.h"
#include "devbackend/areas/catalog.h"
#include "devbackend/json_writer.h"

namespace zelnar::backend {

namespace {

void write_purchases(JsonWriter& w, db::Connection& conn, const std::string& inventory_id) {
  auto st = conn.prepare(
      "SELECT id, received_date, quantity, grn_id, grn_number, unit_cost FROM purchase_history "
      "WHERE inventory_id = ? ORDER BY received_date DESC, id DESC");
  st.bind(1, inventory_id);
  w.key("purchase_history").begin_array();
  while (st.step()) {
    w.begin_object();
    w.field("id", st.int64(0));
    w.field("received_date", st.text(1));
    w.field("quantity", st.int64(2));
    w.key("grn_id").text_column(st, 3);
    w.key("grn_number").text_column(st, 4);
    w.key("unit_cost").real_column(st, 5);
    w.end_object();
  }
  w.end_array();
}

// Counter sales in base units at the price of one unit (a line sells whole packs, so its pack
// price is spread over the units the movement log took from this batch). Answers the units.
long long write_sales(JsonWriter& w, db::Connection& conn, const std::string& inventory_id) {
  auto st = conn.prepare(
      "SELECT m.created_at, -m.change, i.quantity * i.unit_price, m.ref_id "
      "FROM stock_movements m LEFT JOIN pos_sale_items i "
      "ON i.sale_id = m.ref_id AND i.inventory_id = m.inventory_id "
      "WHERE m.inventory_id = ? AND m.reason = 'sale' ORDER BY m.id DESC");
  st.bind(1, inventory_id);
  long long sold = 0;
  w.key("sales_history").begin_array();
  while (st.step()) {
    const long long units = st.int64(1);
    sold += units;
    w.begin_object();
    w.field("created_at", st.text(0));
    w.field("quantity", static_cast<int64_t>(units));
    w.key("unit_price");
    if (st.is_null(2) || units <= 0)
      w.null();
    else
      w.value(st.real(2) / static_cast<double>(units));
    w.field("order_status", "completed");
    w.key("sale_id").text_column(st, 3);
    w.end_object();
  }
  w.end_array();
  return sold;
}

// Every movement but sales and receipts, which the two lists above show.
void write_logs(JsonWriter& w, db::Connection& conn, const std::string& inventory_id) {
  auto st = conn.prepare(
      "SELECT id, created_at, change, reason, quantity_after, user_id FROM stock_movements "
      "WHERE inventory_id = ? AND reason NOT IN ('sale', 'receipt') ORDER BY id DESC");
  st.bind(1, inventory_id);
  w.key("inventory_logs").begin_array();
  while (st.step()) {
    w.begin_object();
    w.field("id", st.int64(0));
    w.field("created_at", st.text(1));
    w.field("delta", st.int64(2));
    w.field("reason", st.text(3));
    w.field("resulting_quantity", st.int64(4));
    w.key("user_id").text_column(st, 5);
    w.end_object();
  }
  w.end_array();
}

// The retail price of the pack the counter sells, oldest first.
void write_prices(JsonWriter& w, Context& ctx, const std::string& medicine_id) {
  const auto pack = default_retail_package(ctx.db, ctx.pharmacy_id(), medicine_id);
  auto st = ctx.db.prepare(
      "SELECT id, changed_at, price_retail FROM price_history WHERE pharmacy_id = ?1 "
      "AND medicine_id = ?2 AND (?3 IS NULL OR package_id = ?3) ORDER BY changed_at, id");
  st.bind(1, ctx.pharmacy_id()).bind(2, medicine_id);
  st.bind(3, pack ? std::optional<std::string>(pack->id) : std::nullopt);
  w.key("price_history").begin_array();
  while (st.step()) {
    w.begin_object();
    w.field("id", st.int64(0));
    w.field("changed_at", st.text(1));
    w.field("price_retail", st.real(2));
    w.end_object();
  }
  w.end_array();
}

// Up to six medicines of the same category: of the same subcategory first, then those this
// pharmacy stocks.
void write_related(JsonWriter& w, Context& ctx, const std::string& medicine_id) {
  auto st = ctx.db.prepare(
      "SELECT r.id, r.brand_name, r.generic_name FROM medicines r "
      "JOIN medicines m ON m.id = ?2 AND r.category = m.category AND r.id <> m.id "
      "ORDER BY r.subcategory IS NOT m.subcategory, "
      "r.id NOT IN (SELECT medicine_id FROM inventory WHERE pharmacy_id = ?1), "
      "r.brand_name, r.id LIMIT 6");
  st.bind(1, ctx.pharmacy_id()).bind(2, medicine_id);
  w.key("related_medicines").begin_array();
  while (st.step()) {
    w.begin_object();
    w.field("id", st.text(0));
    w.field("brand_name", st.text(1));
    w.key("generic_name").text_column(st, 2);
    w.end_object();
  }
  w.end_array();
}

ApiResponse batch_history(Context& ctx) {
  const std::string id = ctx.param("inventory_id");
  const std::string medicine_id = load_batch(ctx.db, ctx.pharmacy_id(), id)["medicine_id"];
  JsonWriter w;
  w.begin_object();
  w.field("inventory_id", id);
  write_purchases(w, ctx.db, id);
  const long long sold = write_sales(w, ctx.db, id);
  write_logs(w, ctx.db, id);
  w.field("total_sold", static_cast<int64_t>(sold));
  write_prices(w, ctx, medicine_id);
  write_related(w, ctx, medicine_id);
  w.end_object();
  return json_text_answer(w);
}

void register_routes(Router& r) {
  r.get("/pharmacies/{id}/inventory/{inventory_id}/history", Gate::member(), batch_history);
}

}  // namespace

Area batch_history_area() {
  return {"batch_history", nullptr, nullptr, nullptr, register_routes};
}

}  // namespace zelnar::backend
