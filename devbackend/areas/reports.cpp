/*
 * Answers the pharmacy report reads: a dashboard of revenue, counts and credit, best-selling
 * medicines with optional per-medicine profit, a daily revenue series, per-cashier totals, order
 * conversion and counter takings by payment method. Every handler turns the query into a Window
 * with window_from_query, then binds the pharmacy id and the window's from and to as the first
 * three parameters of its SQL. dashboard_figures runs each figure as its own one-value query
 * through scalar and is declared in the header for use outside this file. Most routes only ask for
 * membership and hide money inside the handler when the member lacks financial_reports; the cash
 * summary is gated at the route.
 */
#include "devbackend/areas/reports.h"

#include <algorithm>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/orders.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

// Builds the condition that keeps an order in revenue: its status is in neither the pending nor
// the cancelled list. The dashboard's revenue and customer count, the top products and the revenue
// series all splice it in, so they agree on which orders earn money.
std::string eligible_orders_sql() {
  return std::string("o.status NOT IN ") + pending_status_sql() + " AND o.status NOT IN " +
         cancelled_status_sql();
}

// Runs a one-value query bound to (pharmacy, from, to) and answers its number.
double scalar(db::Connection& conn, const std::string& sql, const std::string& pharmacy_id,
              const Window& w) {
  auto st = conn.prepare(sql);
  st.bind(1, pharmacy_id).bind(2, w.from).bind(3, w.to);
  // SUM over no rows gives NULL and a step that yields no row gives nothing, so both read as 0.0;
  // counts come back through the same double and are cast by the caller.
  return st.step() && !st.is_null(0) ? st.real(0) : 0.0;
}

}  // namespace

DashboardFigures dashboard_figures(db::Connection& conn, const std::string& pharmacy_id,
                                   const Window& w) {
  DashboardFigures f;
  // Each query names its parameters ?1, ?2 and ?3, which scalar binds to pharmacy, w.from and
  // w.to, so the same window text can follow any column.
  const std::string in_window = " BETWEEN ?2 AND ?3";
  f.online_revenue = scalar(conn,
                            "SELECT SUM(o.total) FROM orders o WHERE o.pharmacy_id = ?1 AND " +
                                eligible_orders_sql() + " AND o.created_at" + in_window,
                            pharmacy_id, w);
  f.customer_count = static_cast<long long>(
      scalar(conn,
             "SELECT COUNT(DISTINCT o.customer_id) FROM orders o WHERE o.pharmacy_id = ?1 AND " +
                 eligible_orders_sql() + " AND o.created_at" + in_window,
             pharmacy_id, w));
  // Unlike revenue and customers, the order count takes every order of the window, pending and
  // cancelled ones included.
  f.order_count = static_cast<long long>(scalar(
      conn, "SELECT COUNT(*) FROM orders o WHERE o.pharmacy_id = ?1 AND o.created_at" + in_window,
      pharmacy_id, w));
  f.pos_revenue = scalar(
      conn, "SELECT SUM(total) FROM pos_sales WHERE pharmacy_id = ?1 AND sold_at" + in_window,
      pharmacy_id, w);
  f.pos_count = static_cast<long long>(
      scalar(conn, "SELECT COUNT(*) FROM pos_sales WHERE pharmacy_id = ?1 AND sold_at" + in_window,
             pharmacy_id, w));
  // Payments on invoices that carry an order_id are left out, and so are payments of method
  // credit; only paid_at decides whether a payment falls in the window, not the invoice date.
  f.wholesale_collected = scalar(
      conn,
      "SELECT SUM(p.amount) FROM wholesale_payments p JOIN wholesale_invoices i ON i.id = "
      "p.invoice_id "
      "WHERE p.pharmacy_id = ?1 AND i.order_id IS NULL AND p.method <> 'credit' AND p.paid_at" +
          in_window,
      pharmacy_id, w);
  // Credit issued is the full amount of every invoice issued in the window, paid or not, and is
  // not added to revenue.
  f.credit_issued = scalar(
      conn,
      "SELECT SUM(amount) FROM wholesale_invoices WHERE pharmacy_id = ?1 AND issued_at" + in_window,
      pharmacy_id, w);
  // Revenue adds the three collected figures; for example 500 online, 1,200 at the counter and 300
  // wholesale give 2,000.
  f.revenue = f.online_revenue + f.pos_revenue + f.wholesale_collected;
  return f;
}

namespace {

// Echoes the window's period and date bounds at the top of every report answer.
Json window_json(const Window& w) {
  return {{"period", w.period}, {"date_from", w.date_from}, {"date_to", w.date_to}};
}

ApiResponse dashboard(Context& ctx) {
  const Window w = window_from_query(ctx);
  DashboardFigures f = dashboard_figures(ctx.db, ctx.pharmacy_id(), w);
  // Members without financial reports see counts only; money figures read as zero.
  const bool money = ctx.can("financial_reports");
  auto m = [&](double v) { return money ? v : 0.0; };
  // Every known status starts at zero so statuses without orders in the window still appear; a
  // status the query returns that order_statuses lacks is added as its own key.
  Json by_status = Json::object();
  for (const auto& s : order_statuses()) by_status[s] = 0;
  // Counts every order by status, not only revenue-eligible ones, in line with order_count.
  auto st = ctx.db.prepare(
      "SELECT status, COUNT(*) FROM orders WHERE pharmacy_id = ? AND created_at BETWEEN ? AND ? "
      "GROUP BY status");
  st.bind(1, ctx.pharmacy_id()).bind(2, w.from).bind(3, w.to);
  while (st.step()) by_status[st.text(0)] = st.int64(1);
  Json answer = window_json(w);
  answer["sales"] = {{"revenue", m(f.revenue)},
                     {"order_count", f.order_count},
                     {"customer_count", f.customer_count},
                     {"pos_revenue", m(f.pos_revenue)},
                     {"pos_count", f.pos_count},
                     {"online_revenue", m(f.online_revenue)},
                     {"wholesale_collected", m(f.wholesale_collected)}};
  answer["credits"] = {{"issued", m(f.credit_issued)}};
  answer["orders_by_status"] = by_status;
  return ok(answer);
}

// What one medicine's counter sales of the window cost and earned: units in base units from
// the movement log, their cost at each batch's buying price, and the profit over the counter's
// takings for them.
void add_counter_profit(Context& ctx, const Window& w, Json& product) {
  // Sale movements carry negative changes, so -m.change is the units taken out; each is priced at
  // its own batch's buying price, a batch without one counting at zero. Movements are tied to
  // counter sales through ref_id, so online orders never enter here, and the takings come from a
  // separate subquery over the same window.
  auto st = ctx.db.prepare(
      "SELECT COALESCE(SUM(-m.change), 0), COALESCE(SUM(-m.change * COALESCE(b.buying_price, 0)), "
      "0),"
      " (SELECT COALESCE(SUM(i.line_total), 0) FROM pos_sale_items i JOIN pos_sales s"
      "  ON s.id = i.sale_id WHERE s.pharmacy_id = ?1 AND i.medicine_id = ?4"
      "  AND s.sold_at BETWEEN ?2 AND ?3) "
      "FROM stock_movements m JOIN inventory b ON b.id = m.inventory_id "
      "JOIN pos_sales s ON s.id = m.ref_id "
      "WHERE m.pharmacy_id = ?1 AND m.medicine_id = ?4 AND m.reason = 'sale' "
      "AND s.sold_at BETWEEN ?2 AND ?3");
  st.bind(1, ctx.pharmacy_id())
      .bind(2, w.from)
      .bind(3, w.to)
      .bind(4, product["medicine_id"].get<std::string>());
  // The aggregate query yields one row. For example 20 units from a batch bought at 150 cost
  // 3,000; with takings of 4,500 the profit is 1,500 and the margin 33.3 percent.
  st.step();
  const double cost = st.real(1), takings = st.real(2);
  // units_sold is in base units, while the quantity on the same product line counts retail
  // packages, so the two differ by the pack size.
  product["units_sold"] = st.int64(0);
  product["cost"] = cost;
  product["profit"] = takings - cost;
  // With no takings the margin is 0 rather than a division by zero.
  product["margin_percent"] = takings > 0 ? (takings - cost) / takings * 100 : 0.0;
}

// The best sellers of the window by revenue; with "medicine_id" only that medicine's line,
// which also carries its counter units, cost, profit and margin.
ApiResponse top_products(Context& ctx) {
  const Window w = window_from_query(ctx);
  // Ten lines unless the query asks for another limit.
  const long long limit = query_limit(ctx, 10, std::nullopt);
  const auto medicine_id = ctx.query_text("medicine_id");
  Json answer = window_json(w);
  answer["products"] = Json::array();
  // Without financial_reports the answer keeps its window and an empty product list, since every
  // figure here is money.
  if (!ctx.can("financial_reports")) return ok(answer);
  // Counter lines count at their stored line_total and online lines at quantity times unit price;
  // both are grouped per medicine, ordered by revenue and then medicine id so ties stay stable,
  // and MAX picks one name when a medicine was sold under more than one.
  auto st = ctx.db.prepare(
      "SELECT medicine_id, MAX(medicine_name), SUM(qty), SUM(revenue) FROM ("
      " SELECT i.medicine_id, i.medicine_name, i.quantity AS qty, i.line_total AS revenue"
      " FROM pos_sale_items i JOIN pos_sales s ON s.id = i.sale_id"
      " WHERE s.pharmacy_id = ?1 AND s.sold_at BETWEEN ?2 AND ?3"
      " UNION ALL"
      " SELECT i.medicine_id, i.medicine_name, i.quantity, i.quantity * i.unit_price"
      " FROM order_items i JOIN orders o ON o.id = i.order_id"
      " WHERE o.pharmacy_id = ?1 AND o.created_at BETWEEN ?2 AND ?3 AND " +
      eligible_orders_sql() +
      ") WHERE ?5 IS NULL OR medicine_id = ?5 GROUP BY medicine_id ORDER BY 4 DESC, 1 LIMIT ?4");
  st.bind(1, ctx.pharmacy_id()).bind(2, w.from).bind(3, w.to).bind(4, static_cast<int64_t>(limit));
  // An absent medicine_id leaves ?5 NULL, which lets every medicine through.
  st.bind(5, medicine_id);
  while (st.step()) {
    answer["products"].push_back({{"medicine_id", st.text(0)},
                                  {"medicine_name", st.text(1)},
                                  {"quantity", st.int64(2)},
                                  {"revenue", st.real(3)}});
  }
  // Profit is added only for a single named medicine, since each line costs one more query.
  if (medicine_id) {
    for (Json& product : answer["products"]) add_counter_profit(ctx, w, product);
  }
  return ok(answer);
}

// Daily counter and online revenue of the window.
ApiResponse revenue_series(Context& ctx) {
  const Window w = window_from_query(ctx);
  Json answer = window_json(w);
  answer["points"] = Json::array();
  if (!ctx.can("financial_reports")) return ok(answer);
  // The day is the first ten characters of the stored time; a day with neither counter sales nor
  // eligible orders gets no point, and a day with only one kind shows zero for the other.
  auto st = ctx.db.prepare(
      "SELECT day, SUM(pos), SUM(online) FROM ("
      " SELECT substr(sold_at, 1, 10) AS day, total AS pos, 0 AS online FROM pos_sales"
      " WHERE pharmacy_id = ?1 AND sold_at BETWEEN ?2 AND ?3"
      " UNION ALL SELECT substr(o.created_at, 1, 10), 0, o.total FROM orders o"
      " WHERE o.pharmacy_id = ?1 AND o.created_at BETWEEN ?2 AND ?3 AND " +
      eligible_orders_sql() + ") GROUP BY day ORDER BY day");
  st.bind(1, ctx.pharmacy_id()).bind(2, w.from).bind(3, w.to);
  while (st.step()) {
    answer["points"].push_back({{"date", st.text(0)},
                                {"pos_revenue", st.real(1)},
                                {"online_revenue", st.real(2)},
                                {"revenue", st.real(1) + st.real(2)}});
  }
  return ok(answer);
}

ApiResponse staff_performance(Context& ctx) {
  const Window w = window_from_query(ctx);
  Json answer = window_json(w);
  answer["staff"] = Json::array();
  // The LEFT JOIN keeps sales whose cashier has no user row, with a null name; rows are ordered by
  // sales total even when the caller cannot see it.
  auto st = ctx.db.prepare(
      "SELECT s.cashier_id, u.full_name, COUNT(*), SUM(s.total) FROM pos_sales s "
      "LEFT JOIN users u ON u.id = s.cashier_id WHERE s.pharmacy_id = ? AND s.sold_at BETWEEN ? "
      "AND ? "
      "GROUP BY s.cashier_id ORDER BY 4 DESC");
  st.bind(1, ctx.pharmacy_id()).bind(2, w.from).bind(3, w.to);
  // Without financial_reports each cashier keeps a count but shows a zero total.
  const bool money = ctx.can("financial_reports");
  while (st.step()) {
    answer["staff"].push_back({{"user_id", text_or_null(st, 0)},
                               {"full_name", text_or_null(st, 1)},
                               {"sales_count", st.int64(2)},
                               {"sales_total", money ? st.real(3) : 0.0}});
  }
  return ok(answer);
}

ApiResponse conversion(Context& ctx) {
  const Window w = window_from_query(ctx);
  // SUM over a comparison counts the rows where it holds, so one pass gives orders placed,
  // delivered and cancelled.
  auto st =
      ctx.db.prepare(std::string("SELECT COUNT(*), SUM(o.status = 'delivered'), SUM(o.status IN ") +
                     cancelled_status_sql() +
                     ") FROM orders o WHERE o.pharmacy_id = ? AND o.created_at BETWEEN ? AND ?");
  st.bind(1, ctx.pharmacy_id()).bind(2, w.from).bind(3, w.to);
  st.step();
  const long long placed = st.int64(0), delivered = st.int64(1), cancelled = st.int64(2);
  Json answer = window_json(w);
  answer["orders_placed"] = placed;
  answer["orders_delivered"] = delivered;
  answer["orders_cancelled"] = cancelled;
  // For example 40 delivered of 50 placed gives 0.8; a window with no orders gives 0 instead of
  // dividing by zero.
  answer["conversion_rate"] = placed ? static_cast<double>(delivered) / placed : 0.0;
  return ok(answer);
}

ApiResponse cash_summary(Context& ctx) {
  const Window w = window_from_query(ctx);
  Json answer = window_json(w);
  // The three methods create_sale accepts start at zero so each appears even without sales; the
  // total adds every grouped method the query returns.
  Json methods = {{"cash", 0.0}, {"mobile_money", 0.0}, {"retail_credit", 0.0}};
  auto st = ctx.db.prepare(
      "SELECT payment_method, SUM(total) FROM pos_sales WHERE pharmacy_id = ? "
      "AND sold_at BETWEEN ? AND ? GROUP BY payment_method");
  st.bind(1, ctx.pharmacy_id()).bind(2, w.from).bind(3, w.to);
  double total = 0;
  while (st.step()) {
    methods[st.text(0)] = st.real(1);
    total += st.real(1);
  }
  answer["by_method"] = methods;
  answer["total"] = total;
  return ok(answer);
}

// Every read needs only membership, with money masked inside the handlers; the cash summary alone
// is gated, open to either cash_reports or financial_reports.
void register_routes(Router& r) {
  r.get("/pharmacies/{id}/reports/dashboard", Gate::member(), dashboard);
  r.get("/pharmacies/{id}/reports/top-products", Gate::member(), top_products);
  r.get("/pharmacies/{id}/reports/revenue-series", Gate::member(), revenue_series);
  r.get("/pharmacies/{id}/reports/staff-performance", Gate::member(), staff_performance);
  r.get("/pharmacies/{id}/reports/conversion", Gate::member(), conversion);
  r.get("/pharmacies/{id}/reports/cash-summary",
        Gate::any_of({"cash_reports", "financial_reports"}), cash_summary);
}

}  // namespace

// The area only adds routes; its other slots are left null.
Area reports_area() {
  return {"reports", nullptr, nullptr, nullptr, register_routes};
}

}  // namespace zelnar::backend
