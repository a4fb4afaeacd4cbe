// The demo data as a fresh data folder gets it, checked straight on the SQLite file, and
// the dashboard's figures checked against counts made here over the same rows.
#include <gtest/gtest.h>

#include "backend_process.h"
#include "common/sqlite_db.h"
#include "common/time_text.h"
#include "devbackend/options.h"

namespace zelnar::backend::testing {
namespace {

// Binds text arguments to ?1, ?2 and so on in order and reads the first column of the first row as
// a real. No row, or a null such as SUM over no rows gives, comes back as 0.
double scalar(db::Connection& conn, const std::string& sql,
              const std::vector<std::string>& args = {}) {
  auto st = conn.prepare(sql);
  for (size_t i = 0; i < args.size(); ++i) st.bind(static_cast<int>(i + 1), args[i]);
  return st.step() && !st.is_null(0) ? st.real(0) : 0.0;
}

// Fixture with one server for the whole suite; the tests read its seed both through the API and
// straight from its SQLite file.
class DemoData : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new BackendProcess(); }
  // Deletes the server once the last test has run and resets the pointer.
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static BackendProcess* server_;
};

BackendProcess* DemoData::server_ = nullptr;

TEST_F(DemoData, SeedHasTheDemoShape) {
  auto conn = db::Connection::open(server_->db_path());
  // Dates as the first ten characters of the time text, compared as strings with expiry_date, so
  // the comparisons hold only while both sort in date order.
  const std::string today = now_time_text().substr(0, 10);
  // 90 × 86400 seconds is 90 days ahead of now.
  const std::string in_90_days = time_from_epoch(now_epoch_seconds() + 90 * 86400).substr(0, 10);
  struct Check {
    const char* what;
    std::string sql;
    double min, max;
  };
  // Each check is a query and the inclusive range its one number must fall in; where min equals
  // max, the figure must be exact.
  const Check checks[] = {
      {"pharmacies of one owner", "SELECT COUNT(DISTINCT owner_id) * 10 + COUNT(*) FROM pharmacies",
       12, 12},
      {"medicines", "SELECT COUNT(*) FROM medicines", 280, 320},
      {"batches", "SELECT COUNT(*) FROM inventory", 750, 850},
      {"expired batches", "SELECT COUNT(*) FROM inventory WHERE expiry_date < '" + today + "'", 20,
       200},
      {"batches expiring within 90 days",
       "SELECT COUNT(*) FROM inventory WHERE expiry_date BETWEEN '" + today + "' AND '" +
           in_90_days + "'",
       20, 300},
      {"days with sales", "SELECT COUNT(DISTINCT substr(sold_at, 1, 10)) FROM pos_sales", 88, 91},
      {"order statuses", "SELECT COUNT(DISTINCT status) FROM orders WHERE pharmacy_id = 'ph_dar'",
       11, 11},
      {"wholesale payments", "SELECT COUNT(*) FROM wholesale_payments", 10, 1000},
      {"reviews", "SELECT COUNT(*) FROM reviews", 10, 1000},
      {"notifications", "SELECT COUNT(*) FROM notifications", 10, 1000},
      // Every unit sold or received went through the movement log.
      {"stock equals its movements",
       "SELECT COUNT(*) FROM inventory i WHERE quantity <> "
       "(SELECT SUM(change) FROM stock_movements m WHERE m.inventory_id = i.id)",
       0, 0},
      // A sale line counts packs of the medicine's default retail package (tablets sell in
      // strips of 10), the movement log base units.
      {"sold units logged as sales",
       "SELECT (SELECT SUM(i.quantity * (SELECT MIN(p.pack_size) FROM packages p "
       "JOIN pos_sales s ON s.id = i.sale_id WHERE p.pharmacy_id = s.pharmacy_id "
       "AND p.medicine_id = i.medicine_id AND p.is_active = 1 AND p.available_retail = 1 "
       "AND p.retail_price IS NOT NULL)) FROM pos_sale_items i) + "
       "(SELECT SUM(change) FROM stock_movements WHERE reason = 'sale')",
       0, 0},
      {"tablets sold in strips of 10",
       "SELECT COUNT(*) FROM packages p JOIN medicines m ON m.id = p.medicine_id "
       "WHERE m.dosage_form = 'Tablet' AND p.pack_name = 'Strip' AND p.pack_size = 10",
       100, 1000},
  };
  // Each value is checked against both bounds, labelled with what the check measures.
  for (const Check& c : checks) {
    const double value = scalar(conn, c.sql);
    EXPECT_GE(value, c.min) << c.what;
    EXPECT_LE(value, c.max) << c.what;
  }
}

TEST_F(DemoData, DashboardFiguresMatchACountOverTheSeed) {
  const std::string token = server_->token_for(kOwnerPhone);
  auto conn = db::Connection::open(server_->db_path());
  // From 29 days back to today is a window of 30 days, both ends included.
  const std::string from = time_from_epoch(now_epoch_seconds() - 29 * 86400).substr(0, 10);
  const std::string to = now_time_text().substr(0, 10);
  // The window runs from the start of the first day to the last second of today, bound as ?1 and
  // ?2 in every query below.
  const std::vector<std::string> args = {from + "T00:00:00Z", to + "T23:59:59Z"};
  // Order statuses left out of revenue and of the customer count; the order count below uses every
  // status.
  const std::string eligible =
      "status NOT IN "
      "('pending_prescription','awaiting_payment','payment_submitted','payment_rejected',"
      "'cancelled','prescription_rejected')";
  const double orders_revenue =
      scalar(conn,
             "SELECT SUM(total) FROM orders WHERE pharmacy_id = 'ph_dar' AND " + eligible +
                 " AND created_at BETWEEN ?1 AND ?2",
             args);
  const double pos_revenue = scalar(
      conn,
      "SELECT SUM(total) FROM pos_sales WHERE pharmacy_id = 'ph_dar' AND sold_at BETWEEN ?1 AND ?2",
      args);
  // Money collected on invoices not tied to an order, excluding payments made by credit, also
  // counts as revenue.
  const double collected =
      scalar(conn,
             "SELECT SUM(p.amount) FROM wholesale_payments p, wholesale_invoices i WHERE i.id = "
             "p.invoice_id "
             "AND p.pharmacy_id = 'ph_dar' AND i.order_id IS NULL AND p.method <> 'credit' "
             "AND p.paid_at BETWEEN ?1 AND ?2",
             args);
  const double orders = scalar(
      conn,
      "SELECT COUNT(*) FROM orders WHERE pharmacy_id = 'ph_dar' AND created_at BETWEEN ?1 AND ?2",
      args);
  const double customers =
      scalar(conn,
             "SELECT COUNT(DISTINCT customer_id) FROM orders WHERE pharmacy_id = 'ph_dar' AND " +
                 eligible + " AND created_at BETWEEN ?1 AND ?2",
             args);
  const double issued = scalar(conn,
                               "SELECT SUM(amount) FROM wholesale_invoices WHERE pharmacy_id = "
                               "'ph_dar' AND issued_at BETWEEN ?1 AND ?2",
                               args);
  ASSERT_GT(pos_revenue, 0);
  ASSERT_GT(orders, 0);

  // The dashboard is asked for the same custom window the counts above used.
  const std::string query = "?period=custom&date_from=" + from + "&date_to=" + to;
  Answer owner = server_->api("GET", "/pharmacies/ph_dar/reports/dashboard" + query, token);
  ASSERT_EQ(owner.status, 200);
  // Revenue is orders plus counter sales plus collected payments, matched within a cent.
  EXPECT_NEAR(owner.body["sales"]["revenue"].get<double>(),
              orders_revenue + pos_revenue + collected, 0.01);
  EXPECT_EQ(owner.body["sales"]["order_count"].get<double>(), orders);
  EXPECT_EQ(owner.body["sales"]["customer_count"].get<double>(), customers);
  EXPECT_NEAR(owner.body["credits"]["issued"].get<double>(), issued, 0.01);

  // A cashier sees the counts but no money.
  Answer cashier = server_->api("GET", "/pharmacies/ph_dar/reports/dashboard" + query,
                                server_->token_for(kCashierPhone));
  ASSERT_EQ(cashier.status, 200);
  EXPECT_EQ(cashier.body["sales"]["order_count"].get<double>(), orders);
  // The cashier's money figures answer 0 rather than being left out.
  EXPECT_EQ(cashier.body["sales"]["revenue"].get<double>(), 0);
  EXPECT_EQ(cashier.body["credits"]["issued"].get<double>(), 0);

  Answer top =
      server_->api("GET", "/pharmacies/ph_dar/reports/top-products" + query + "&limit=5", token);
  ASSERT_EQ(top.status, 200);
  ASSERT_FALSE(top.body["products"].empty());
  EXPECT_LE(top.body["products"].size(), 5u);
  // Each product's revenue is at or below the one before it, so the list comes sorted from most
  // revenue down.
  for (size_t i = 1; i < top.body["products"].size(); ++i) {
    EXPECT_GE(top.body["products"][i - 1]["revenue"].get<double>(),
              top.body["products"][i]["revenue"].get<double>());
  }
}

TEST_F(DemoData, EveryReadOfTheFullPullAnswersAWellFormedValue) {
  const std::string token = server_->token_for(kOwnerPhone);
  const std::string p = "/pharmacies/ph_dar";
  // Reads across the pharmacy's screens and the platform's shared lists, each made with the
  // owner's token.
  const std::string reads[] = {
      "/pharmacies/mine",
      p,
      p + "/inventory/summary",
      p + "/inventory",
      p + "/suppliers",
      p + "/my-suppliers",
      p + "/customers",
      p + "/wholesale/customers",
      p + "/wholesale/invoices",
      p + "/wholesale/proforma",
      p + "/wholesale/invoice-drafts",
      p + "/wholesale-orders",
      p + "/orders",
      p + "/grn",
      p + "/grn-drafts",
      p + "/transfer?direction=outgoing",
      p + "/transfer?direction=incoming",
      p + "/stocktake",
      p + "/staff",
      p + "/staff/permission-catalog",
      p + "/payment-channels",
      p + "/payment-channels?enabled_only=true",
      p + "/delivery-zones",
      p + "/pos/sales",
      p + "/expenses",
      p + "/inventory/next-batch-number",
      "/pharmacy-services",
      "/medicines/taxonomy",
      "/companies",
      "/storefront/platform-assets",
      p + "/catalogue-copies",
      p + "/customers/history",
      p + "/disputes",
      p + "/medicine-requests",
      p + "/supplier-complaints",
      p + "/deal-room/status",
      p + "/reports/cash-reports",
      p + "/public",
      "/notifications/pharmacy/ph_dar",
      p + "/analytics/timeseries?days=365",
      p + "/analytics/timeseries?days=30",
      p + "/reports/cohort-retention?weeks=12",
      "/pharmacies",
      "/supplier-directory",
      "/reviews?target_type=pharmacy&target_id=ph_dar",
      p + "/quobin/inbox",
      p + "/rx-requests?status=pending",
      "/chat/threads?pharmacy_id=ph_dar",
      "/support/tickets/mine?pharmacy_id=ph_dar",
  };
  // Each read must answer 200 with a JSON array or object, so a route that answers an error or a
  // bare value fails here with its path.
  for (const std::string& read : reads) {
    Answer a = server_->api("GET", read, token);
    EXPECT_EQ(a.status, 200) << read;
    EXPECT_TRUE(a.body.is_array() || a.body.is_object()) << read;
  }
  // 4 periods × 7 reports = 28 reads, each of which must answer an object.
  for (const char* period : {"today", "week", "month", "year"}) {
    for (const char* report : {"dashboard", "revenue-series", "staff-performance", "conversion",
                               "performance-score", "cash-summary", "top-products"}) {
      const std::string read = p + "/reports/" + report + "?period=" + period;
      Answer a = server_->api("GET", read, token);
      EXPECT_EQ(a.status, 200) << read;
      EXPECT_TRUE(a.body.is_object()) << read;
    }
  }
}

// The large seed: the sizes the benchmarks measure at, with its money posted to the ledger as
// the routes post it (each balance the ledger's sum, and that sum what the documents add to).
TEST(LargeDemoData, HasRealSizesAndBalancesThatAreTheirLedgerSums) {
  // Its own server, started with the large seed and separate from the suite above.
  BackendProcess server({"--demo-scale", "large"});
  auto conn = db::Connection::open(server.db_path());
  // One year before now, compared as text with sold_at.
  const std::string year_ago = time_from_epoch(now_epoch_seconds() - 365 * 86400);
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM medicines"), 1250);
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM inventory WHERE pharmacy_id = 'ph_dar'"), 5000);
  EXPECT_EQ(scalar(conn, "SELECT COUNT(*) FROM wholesale_invoices WHERE pharmacy_id = 'ph_dar'"),
            2000);
  const double sales = scalar(
      conn, "SELECT COUNT(*) FROM pos_sales WHERE pharmacy_id = 'ph_dar' AND sold_at >= ?",
      {year_ago});
  EXPECT_GT(sales, 45000);
  EXPECT_LT(sales, 55000);
  EXPECT_GT(scalar(conn, "SELECT COUNT(*) FROM pos_sales WHERE pharmacy_id = 'ph_dar' AND "
                         "payment_method = 'retail_credit'"),
            100);

  const std::string token = server.token_for(kOwnerPhone);
  Answer list = server.api("GET", "/pharmacies/ph_dar/wholesale/customers", token);
  ASSERT_EQ(list.status, 200);
  int owing = 0;
  for (const Json& customer : list.body) {
    const std::string id = customer["id"];
    // A voided invoice owes nothing, a credit settlement receives no money and a return
    // credits the goods' value.
    const double documents =
        scalar(conn,
               "SELECT COALESCE(SUM(amount), 0) FROM wholesale_invoices WHERE customer_id = ? "
               "AND cancelled_at IS NULL",
               {id}) -
        scalar(conn,
               "SELECT COALESCE(SUM(refund_amount), 0) FROM wholesale_returns WHERE customer_id = ?",
               {id}) +
        scalar(conn,
               "SELECT COALESCE(SUM(amount), 0) FROM wholesale_opening_balances "
               "WHERE customer_id = ?",
               {id}) +
        scalar(conn,
               "SELECT COALESCE(SUM(total), 0) FROM pos_sales WHERE billed_to_customer_id = ? "
               "AND payment_method = 'retail_credit'",
               {id}) -
        scalar(conn,
               "SELECT COALESCE(SUM(amount), 0) FROM wholesale_payments WHERE customer_id = ? "
               "AND method <> 'credit'",
               {id});
    const double ledger = scalar(
        conn, "SELECT COALESCE(SUM(amount), 0) FROM ledger_entries WHERE customer_id = ?", {id});
    // 0.005 is half a cent, so the list, the ledger and the documents must agree to the cent.
    EXPECT_NEAR(customer["outstanding"].get<double>(), ledger, 0.005) << id;
    EXPECT_NEAR(ledger, documents, 0.005) << id;
    if (ledger > 0) ++owing;
  }
  // More than 10 accounts owe money, so the check above covers real balances and not only zeros.
  EXPECT_GT(owing, 10);
}

TEST(DemoScaleOption, TakesDefaultOrLargeAndRefusesAnythingElse) {
  // Leaving out --demo-scale, or giving "default", keeps the normal seed.
  EXPECT_FALSE(parse_options({"--data", "d"}).large_demo);
  EXPECT_FALSE(parse_options({"--data", "d", "--demo-scale", "default"}).large_demo);
  EXPECT_TRUE(parse_options({"--data", "d", "--demo-scale", "large"}).large_demo);
  // Only the exact lower-case word is taken, and an empty value is refused too.
  for (const char* bad : {"huge", "Large", ""}) {
    EXPECT_THROW(parse_options({"--data", "d", "--demo-scale", bad}), std::invalid_argument) << bad;
  }
  // The flag given without a value is refused as well.
  EXPECT_THROW(parse_options({"--data", "d", "--demo-scale"}), std::invalid_argument);
  // The usage text names both accepted values.
  EXPECT_NE(usage_text().find("--demo-scale default|large"), std::string::npos);
}

}  // namespace
}  // namespace zelnar::backend::testing
