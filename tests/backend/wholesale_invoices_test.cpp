// Wholesale invoices over real HTTP: issuing (numbers, discounts, refusals), what each write
// does to the customer's ledger balance, the refusals that change nothing, stock leaving once
// when an invoice is paid and coming back on a return, keyed resends, and the pending
// receiving note a buying pharmacy gets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <regex>
#include <set>

#include "backend_process.h"

namespace zelnar::backend::testing {
namespace {

// Drives a running backend over HTTP through wholesale invoice writes and checks each answer
// against what later reads show. One BackendProcess and one owner token are created in
// SetUpTestSuite and shared by every test, so tests see each other's customers, invoices and
// stock. To keep stock checks apart, stocked_medicine hands each test a medicine no earlier test
// took. new_customer gives each customer its own phone number. Helpers build request paths and
// bodies: issue, write and invoice post and read invoices, while outstanding and stock_of read the
// balances and batch quantities that the assertions compare before and after each write.
const std::string kInvoices = "/pharmacies/ph_dar/wholesale/invoices";
const std::string kCustomers = "/pharmacies/ph_dar/wholesale/customers";

// A medicine the pharmacy sells by a wholesale pack, with its batches earliest expiry first.
struct Stocked {
  std::string medicine_id;
  // Starts at 1 here, but stocked_medicine seeds it with 0 so that a value of 0 means no wholesale
  // pack has been found yet.
  long long pack_size = 1;
  // Quantities are in units, not packs, as the stock_of readings are.
  std::vector<std::pair<std::string, long long>> batches;  // id, quantity
};

class WholesaleInvoices : public ::testing::Test {
 protected:
  // Runs once before the suite's first test; every helper dereferences these pointers, so nothing
  // can call them earlier.
  static void SetUpTestSuite() {
    server_ = new BackendProcess();
    owner_ = new std::string(server_->token_for(kOwnerPhone));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete owner_;
  }

  BackendProcess& s() { return *server_; }
  const std::string& owner() { return *owner_; }

  // Each call bumps the shared counter, so the first customer of a run gets phone "0755 000 101",
  // the next "0755 000 102". Keys in extra overwrite the defaults, as the pharmacy test does with
  // customer_type.
  std::string new_customer(const std::string& name, Json extra = Json::object()) {
    Json body = {{"name", name},
                 {"customer_type", "clinic"},
                 {"phone", "0755 000 " + std::to_string(100 + ++customers_)}};
    body.update(extra);
    Answer a = s().api("POST", kCustomers, owner(), body);
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["id"];
  }

  // The balance the customer owes, read fresh from the server after each write; it goes below zero
  // when returned goods are worth more than what is still due.
  double outstanding(const std::string& customer_id) {
    return s().api("GET", kCustomers + "/" + customer_id, owner()).body["outstanding"];
  }

  // Every invoice is due 2027-01-15 unless extra names another due_at. A null extra is skipped
  // rather than merged; the refusal cases pass {} for a Json field, which leaves it null.
  Answer issue(const std::string& customer_id, Json items, Json extra = Json::object()) {
    Json body = {{"customer_id", customer_id}, {"due_at", "2027-01-15"}, {"items", items}};
    if (!extra.is_null()) body.update(extra);
    return s().api("POST", kInvoices, owner(), body);
  }

  // A hand-typed line: no medicine, so no stock moves.
  static Json typed(double quantity, double price) {
    return {{"medicine_name", "Gauze rolls"}, {"quantity", quantity}, {"unit_price", price}};
  }

  Json invoice(const std::string& id) { return s().api("GET", kInvoices + "/" + id, owner()).body; }

  // action is the last path segment ("payment", "cancel", "returns"). headers carries an
  // Idempotency-Key when a test checks resends.
  Answer write(const std::string& id, const std::string& action, const Json& body,
               httplib::Headers headers = {}) {
    return s().api("POST", kInvoices + "/" + id + "/" + action, owner(), body, headers);
  }

  // Quantity of one inventory batch, in units.
  long long stock_of(const std::string& inventory_id) {
    return s()
        .api("GET", "/pharmacies/ph_dar/inventory/" + inventory_id, owner())
        .body["quantity"]
        .get<long long>();
  }

  // A medicine no earlier test took, sold in a wholesale pack, with at least two batches in
  // date whose first holds `packs` packs.
  Stocked stocked_medicine(long long packs) {
    // Both lists are read once, before the loop, so medicines this call skips are judged on the
    // same snapshot.
    const Json summary = s().api("GET", "/pharmacies/ph_dar/inventory/summary", owner()).body;
    const Json batches = s().api("GET", "/pharmacies/ph_dar/inventory", owner()).body;
    for (const Json& row : summary) {
      Stocked m{row["medicine_id"], 0, {}};
      if (taken_.count(m.medicine_id)) continue;
      for (const Json& p : row["packages"]) {
        // Only the first package that is sold wholesale with a numeric price sets the pack size;
        // later ones are ignored once it is non-zero.
        if (m.pack_size == 0 && p["available_wholesale"] == true && p["wholesale_price"].is_number())
          m.pack_size = p["pack_size"];
      }
      // A pack of 1 or none found is skipped, so units and packs always differ, and a wrong
      // multiplication by pack_size shows in the stock numbers.
      if (m.pack_size <= 1) continue;
      std::vector<std::tuple<std::string, std::string, long long>> dated;
      for (const Json& b : batches) {
        if (b["medicine_id"] != m.medicine_id || b["is_active"] != true) continue;
        if (b["quantity"].get<long long>() <= 0 || !b["expiry_date"].is_string()) continue;
        // The dates are YYYY-MM-DD text, so comparing strings orders them by date; a batch
        // expiring today still counts.
        if (b["expiry_date"].get<std::string>() < today()) continue;
        dated.emplace_back(b["expiry_date"], b["id"], b["quantity"]);
      }
      // Tuples sort by expiry first and then by batch id, so batches[0] is the earliest-expiring
      // batch, the one FEFO release should draw from.
      std::sort(dated.begin(), dated.end());
      // For example, packs 3 with a pack size of 10 needs at least 30 units in the earliest batch,
      // and a second dated batch must exist to show which batch the goods left.
      if (dated.size() < 2 || std::get<2>(dated[0]) < packs * m.pack_size) continue;
      for (const auto& [expiry, id, qty] : dated) m.batches.emplace_back(id, qty);
      // Marked as taken so no later test in the suite picks the same medicine and sees stock it
      // did not move.
      taken_.insert(m.medicine_id);
      return m;
    }
    ADD_FAILURE() << "no stocked medicine left for this test";
    return {};
  }

  // The date is taken in UTC, so near midnight it can differ from the local date. Ten characters
  // plus the terminator fit in 16.
  static std::string today() {
    char text[16];
    const std::time_t now = std::time(nullptr);
    std::strftime(text, sizeof text, "%Y-%m-%d", std::gmtime(&now));
    return text;
  }

  static BackendProcess* server_;
  static std::string* owner_;
  // inline static, so it needs no definition outside the class, unlike server_ and owner_ below.
  static inline std::set<std::string> taken_;  // medicines a test of the suite has used
  static inline int customers_ = 0;
};

// The pointer members are not inline and need these out-of-class definitions; they stay null until
// SetUpTestSuite.
BackendProcess* WholesaleInvoices::server_ = nullptr;
std::string* WholesaleInvoices::owner_ = nullptr;

TEST_F(WholesaleInvoices, IssuesYearlyNumbersAndChargesTheDiscountedAmount) {
  const std::string customer = new_customer("Tumaini Clinic");
  struct Case {
    const char* what;
    Json items;
    Json discount;
    double amount;
  };
  // The third case is 4 × 2500 = 10000, less 20 % = 8000, plus 2000 gives 10000, and the invoice's
  // 50 % leaves 5000. The last case is 14000, all of it off, so the amount is 0.
  const Case cases[] = {
      {"no discount", {typed(5, 10000)}, nullptr, 50000},
      {"10 % off the gross", {typed(5, 10000)}, 10, 45000},
      {"a line discount, then the invoice's", {{{"medicine_name", "Syringes"}, {"quantity", 4},
                                                {"unit_price", 2500}, {"discount_percent", 20}},
                                               typed(1, 2000)},
       50, 5000},
      {"the whole of it off", {typed(2, 7000)}, 100, 0},
  };
  const std::regex shape("INV-(\\d{4})-(\\d{4})");
  double charged = 0;
  int previous = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A null discount is sent as a JSON null discount_percent, which the server takes as no
    // discount.
    Answer a = issue(customer, c.items, {{"discount_percent", c.discount}});
    ASSERT_EQ(a.status, 201) << a.body.dump();
    std::smatch m;
    const std::string number = a.body["invoice_number"];
    ASSERT_TRUE(std::regex_match(number, m, shape)) << number;
    // The first group of the number must equal the year the server stamped on the invoice.
    EXPECT_EQ(m[1].str(), a.body["issued_at"].get<std::string>().substr(0, 4));
    // The first invoice has nothing to follow, so previous starts at 0 and its sequence number is
    // not checked; each later one must be exactly one more.
    if (previous) {
      EXPECT_EQ(std::stoi(m[2].str()), previous + 1);
    }
    previous = std::stoi(m[2].str());
    EXPECT_DOUBLE_EQ(a.body["amount"].get<double>(), c.amount);
    EXPECT_EQ(a.body["amount_paid"], 0);
    // An invoice with nothing due is paid on issue, and its stock is released at once, hence the
    // null check on the next lines.
    EXPECT_EQ(a.body["status"], c.amount > 0 ? "unpaid" : "paid");
    EXPECT_EQ(a.body["due_at"], "2027-01-15");
    EXPECT_EQ(a.body["stock_released_at"].is_null(), c.amount > 0) << "settled when nothing is due";
    EXPECT_EQ(a.body["items"].size(), c.items.size());
    EXPECT_EQ(a.body["items"][0]["medicine_name"], c.items[0]["medicine_name"]);
    EXPECT_EQ(a.body["items"][0]["quantity_returned"], 0);
    // The stored invoice read back must equal the creation answer field for field.
    EXPECT_EQ(invoice(a.body["id"]), a.body);
    charged += c.amount;
    // Running totals are 50000, 95000, 100000 and then 100000 again, since the free invoice adds
    // nothing.
    EXPECT_DOUBLE_EQ(outstanding(customer), charged);
  }
  // The page's names only: the older ones are gone.
  const Json listed = s().api("GET", kInvoices + "?customer_id=" + customer, owner()).body;
  // The customer is new, so the list holds exactly the four invoices issued above.
  ASSERT_EQ(listed.size(), std::size(cases));
  EXPECT_FALSE(listed[0].contains("due_date"));
  EXPECT_FALSE(listed[0].contains("paid_amount"));
}

TEST_F(WholesaleInvoices, RefusesABadInvoiceAndIssuesNothing) {
  const std::string customer = new_customer("Baraka Dispensary");
  std::string suspended;
  // The demo data's customer list is searched; if several are suspended, the last one listed is
  // used.
  for (const Json& c : s().api("GET", kCustomers, owner()).body) {
    if (c["is_suspended"] == true) suspended = c["id"];
  }
  ASSERT_FALSE(suspended.empty()) << "the demo keeps one suspended account";
  struct Case {
    const char* what;
    std::string customer;
    Json items;
    Json extra;
    int status;
    const char* detail;
  };
  const Case cases[] = {
      {"a suspended customer", suspended, {typed(1, 1000)}, {}, 409, "suspended"},
      {"an unknown customer", "whc_nobody", {typed(1, 1000)}, {}, 404, "not found"},
      {"no lines", customer, Json::array(), {}, 422, "items"},
      {"half a pack", customer, {typed(1.5, 1000)}, {}, 422, "quantity"},
      {"a negative price", customer, {typed(1, -5)}, {}, 422, "unit_price"},
      {"a discount above 100", customer, {typed(1, 1000)}, {{"discount_percent", 150}}, 422,
       "discount_percent"},
      {"a due date that is no date", customer, {typed(1, 1000)}, {{"due_at", "soon"}}, 422,
       "due_at"},
      {"an unknown medicine", customer,
       {{{"medicine_id", "med_nothing"}, {"quantity", 1}, {"unit_price", 10}}}, {}, 422,
       "medicine_id"},
  };
  // A count over every invoice of the pharmacy: any refusal that still created an invoice would
  // raise it.
  const size_t before = s().api("GET", kInvoices, owner()).body.size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The unknown customer has no balance to read, so it is neither read before nor checked after.
    const double owed = c.customer == "whc_nobody" ? 0 : outstanding(c.customer);
    Answer a = issue(c.customer, c.items, c.extra);
    EXPECT_EQ(a.status, c.status) << a.body.dump();
    // value() gives an empty detail when the key is missing, so the substring search fails and the
    // case is reported.
    EXPECT_NE(a.body.value("detail", "").find(c.detail), std::string::npos) << a.body.dump();
    if (c.customer != "whc_nobody") {
      EXPECT_EQ(outstanding(c.customer), owed);
    }
  }
  EXPECT_EQ(s().api("GET", kInvoices, owner()).body.size(), before);
}

// Each write moves the customer's balance exactly as the ledger says it should: a payment
// lowers it, a credit settlement closes the invoice but leaves the debt, a void takes the
// charge back, a return credits the goods' value.
TEST_F(WholesaleInvoices, EveryWriteMovesTheLedgerBalanceAsItShould) {
  const std::string customer = new_customer("Neema Health Centre");
  // Two packs in the earliest batch, so the goods invoice can release its stock when paid and take
  // one pack back.
  const Stocked med = stocked_medicine(2);
  Answer first = issue(customer, {typed(10, 10000)});
  Answer second = issue(customer, {typed(3, 5000)});
  // 2 × 20000 = 40000, less 10 %, charges 36000.
  Answer goods = issue(customer, {{{"medicine_id", med.medicine_id},
                                   {"medicine_name", "Boxed"},
                                   {"quantity", 2},
                                   {"unit_price", 20000}}},
                       {{"discount_percent", 10}});
  ASSERT_EQ(first.status, 201);
  ASSERT_EQ(second.status, 201);
  ASSERT_EQ(goods.status, 201) << goods.body.dump();
  const std::string a = first.body["id"], b = second.body["id"], g = goods.body["id"];
  const std::string goods_line = goods.body["items"][0]["id"];
  struct Step {
    const char* what;
    std::string invoice;
    const char* action;
    Json body;
    const char* status_after;
    double amount_paid_after;
    double outstanding_after;
  };
  // Totals after each step: 100000 + 15000 + 36000 = 151000. Paying 40000 in cash leaves 111000.
  // The 60000 credit settlement marks the invoice paid, but the balance stays 111000. The void
  // removes 15000, leaving 96000. The bank payment of 36000 leaves 60000. Returning one of two
  // packs credits half of 36000, 18000, leaving 42000.
  const Step steps[] = {
      {"three invoices issued", a, "", {}, "unpaid", 0, 100000 + 15000 + 36000},
      {"a part paid in cash", a, "payment", {{"amount", 40000}, {"method", "Cash"}}, "partial",
       40000, 111000},
      {"the rest settled on credit", a, "payment", {{"amount", 60000}, {"method", "credit"}},
       "paid", 100000, 111000},
      {"the second voided", b, "cancel", Json::object(), "cancelled", 0, 96000},
      {"the goods paid by bank", g, "payment", {{"amount", 36000}, {"method", "Bank Transfer"}},
       "paid", 36000, 60000},
      {"one pack back", g, "returns",
       {{"reason", "Box crushed in transit"},
        {"reason_tag", "damaged"},
        {"items", {{{"invoice_item_id", goods_line}, {"quantity", 1}}}}},
       "paid", 36000, 60000 - 18000},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // An empty action string marks the first step, which only checks the state after issuing.
    if (*step.action) {
      Answer w = write(step.invoice, step.action, step.body);
      ASSERT_LT(w.status, 300) << w.body.dump();
      EXPECT_EQ(w.body["status"], step.status_after);
    }
    const Json now = invoice(step.invoice);
    EXPECT_EQ(now["status"], step.status_after);
    EXPECT_DOUBLE_EQ(now["amount_paid"].get<double>(), step.amount_paid_after);
    EXPECT_DOUBLE_EQ(outstanding(customer), step.outstanding_after);
  }
  // The voided invoice keeps its amount and is owed by nobody; the returned one keeps its
  // amount and lines as issued and tells how much came back.
  const Json voided = invoice(b);
  EXPECT_EQ(voided["amount"], 15000);
  // The void keeps the amount for the record but brings what is owed on it to 0.
  EXPECT_EQ(voided["balance"], 0);
  const Json returned = invoice(g);
  EXPECT_EQ(returned["amount"], 36000);
  EXPECT_EQ(returned["items"][0]["quantity"], 2);
  EXPECT_EQ(returned["items"][0]["quantity_returned"], 1);
  ASSERT_EQ(returned["returns"].size(), 1u);
  EXPECT_EQ(returned["returns"][0]["refund_amount"], 18000);
  EXPECT_EQ(returned["returns"][0]["reason_tag"], "damaged");
  // The credit settlement is listed with the invoice but received no money.
  const Json paid = invoice(a);
  // The credit settlement is the second of the two payments recorded on the first invoice.
  ASSERT_EQ(paid["payments"].size(), 2u);
  EXPECT_EQ(paid["payments"][1]["method"], "credit");
}

TEST_F(WholesaleInvoices, RefusedWritesAnswerADetailAndChangeNothing) {
  const std::string customer = new_customer("Shifa Pharmacy Wholesale");
  // One pack in the earliest batch is enough for the paid invoice below, whose medicine line
  // leaves stock when it is fully paid.
  const Stocked med = stocked_medicine(1);
  Answer open = issue(customer, {typed(2, 10000)});
  Answer voided = issue(customer, {typed(1, 3000)});
  Answer paid = issue(customer, {{{"medicine_id", med.medicine_id}, {"quantity", 1},
                                  {"unit_price", 9000}},
                                 typed(1, 1000)});
  ASSERT_EQ(open.status, 201);
  ASSERT_EQ(voided.status, 201);
  ASSERT_EQ(paid.status, 201);
  ASSERT_EQ(write(voided.body["id"], "cancel", Json::object()).status, 200);
  // 9000 + 1000 is the whole amount, so this invoice is paid and its goods have left stock before
  // the cases run.
  ASSERT_EQ(write(paid.body["id"], "payment", {{"amount", 10000}}).status, 201);
  const Json paid_line = paid.body["items"][0];
  struct Case {
    const char* what;
    std::string invoice;
    const char* action;
    Json body;
    int status;
    const char* detail;
  };
  // The open invoice owes 20000, so 20000.5 is half a shilling too much. Two lines of 1 for the
  // same item add up to 2 against the 1 sold. A one-letter reason is refused. These returns name
  // the line as item_id, where other tests use invoice_item_id.
  const Case cases[] = {
      {"paying more than the balance", open.body["id"], "payment", {{"amount", 20000.5}}, 422,
       "balance"},
      {"paying nothing", open.body["id"], "payment", {{"amount", 0}}, 422, "amount"},
      {"voiding twice", voided.body["id"], "cancel", Json::object(), 409, "already voided"},
      {"paying a voided invoice", voided.body["id"], "payment", {{"amount", 100}}, 409,
       "cancelled"},
      {"settling a voided invoice on credit", voided.body["id"], "payment",
       {{"amount", 100}, {"method", "credit"}}, 409, "cancelled"},
      {"voiding an invoice with payments", paid.body["id"], "cancel", Json::object(), 409,
       "payments"},
      {"returning goods that never left", open.body["id"], "returns",
       {{"reason", "Not needed"}, {"items", {{{"item_id", open.body["items"][0]["id"]},
                                              {"quantity", 1}}}}},
       409, "not left stock"},
      {"returning more than was sold", paid.body["id"], "returns",
       {{"reason", "Wrong strength"}, {"items", {{{"item_id", paid_line["id"]}, {"quantity", 2}}}}},
       409, "Only 1"},
      {"returning one unit twice in one request", paid.body["id"], "returns",
       {{"reason", "Wrong strength"},
        {"items", {{{"item_id", paid_line["id"]}, {"quantity", 1}},
                   {{"item_id", paid_line["id"]}, {"quantity", 1}}}}},
       409, "Only 1"},
      {"a return without a reason", paid.body["id"], "returns",
       {{"reason", "x"}, {"items", {{{"item_id", paid_line["id"]}, {"quantity", 1}}}}}, 422,
       "reason"},
      {"a line of another invoice", paid.body["id"], "returns",
       {{"reason", "Wrong one"},
        {"items", {{{"item_id", open.body["items"][0]["id"]}, {"quantity", 1}}}}},
       422, "not on this invoice"},
  };
  // Read after the paid invoice released its stock, so only the refused writes below are under
  // test.
  const long long stock = stock_of(med.batches[0].first);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Json before = invoice(c.invoice);
    const double owed = outstanding(customer);
    Answer a = write(c.invoice, c.action, c.body);
    EXPECT_EQ(a.status, c.status) << a.body.dump();
    EXPECT_NE(a.body.value("detail", "").find(c.detail), std::string::npos) << a.body.dump();
    // The whole invoice, with payments, returns and status, must read back exactly as before the
    // refused write.
    EXPECT_EQ(invoice(c.invoice), before);
    EXPECT_EQ(outstanding(customer), owed);
  }
  EXPECT_EQ(stock_of(med.batches[0].first), stock);
}

// Goods leave stock when the invoice is paid in full, from the batch the line names or else
// the earliest expiring, once however the payments and resends fall; a return puts them back
// into the batch named.
TEST_F(WholesaleInvoices, StockLeavesOnceWhenPaidAndComesBackOnAReturn) {
  const std::string customer = new_customer("Uzima Hospital");
  // Three packs of one medicine leave FEFO, by the earliest batch. The other medicine's line names
  // its second batch, so a release from the earliest would show.
  const Stocked fefo = stocked_medicine(3);
  const Stocked named = stocked_medicine(1);
  const std::string named_batch = named.batches[1].first;  // not the earliest: named on the line
  Answer issued = issue(customer, {{{"medicine_id", fefo.medicine_id}, {"quantity", 3},
                                    {"unit_price", 10000}},
                                   {{"medicine_id", named.medicine_id},
                                    {"inventory_id", named_batch},
                                    {"quantity", 1},
                                    {"unit_price", 5000}}});
  ASSERT_EQ(issued.status, 201) << issued.body.dump();
  const std::string id = issued.body["id"];
  // Order: fefo earliest batch, fefo next batch, named medicine's earliest batch, the named batch.
  auto quantities = [&] {
    return std::vector<long long>{stock_of(fefo.batches[0].first), stock_of(fefo.batches[1].first),
                                  stock_of(named.batches[0].first), stock_of(named_batch)};
  };
  const std::vector<long long> before = quantities();

  // 30000 + 5000 = 35000 is due, so 20000 leaves the invoice partly paid and moves nothing.
  ASSERT_EQ(write(id, "payment", {{"amount", 20000}}).status, 201);
  EXPECT_EQ(quantities(), before) << "a part payment moves no stock";
  EXPECT_TRUE(invoice(id)["stock_released_at"].is_null());

  const httplib::Headers key = {{"Idempotency-Key", "ws-final-payment-" + id}};
  Answer last = write(id, "payment", {{"amount", 15000}}, key);
  ASSERT_EQ(last.status, 201) << last.body.dump();
  EXPECT_FALSE(last.body["stock_released_at"].is_null());
  // Only the earliest fefo batch loses 3 packs' worth of units and only the named batch loses one
  // pack; the other two must be unchanged.
  const std::vector<long long> released = {before[0] - 3 * fefo.pack_size, before[1], before[2],
                                           before[3] - named.pack_size};
  EXPECT_EQ(quantities(), released);
  // Same key and body: the answer is replayed, the invoice is not paid twice, and no second
  // release takes stock.
  Answer resent = write(id, "payment", {{"amount", 15000}}, key);
  EXPECT_EQ(resent.status, 201);
  EXPECT_EQ(resent.body, last.body);
  EXPECT_EQ(quantities(), released);

  // Two packs back into the first batch by its number, and one into a batch that no longer
  // exists, made again with the expiry given.
  const std::string fefo_line = last.body["items"][0]["id"];
  const Json first_batch =
      s().api("GET", "/pharmacies/ph_dar/inventory/" + fefo.batches[0].first, owner()).body;
  Answer back = write(id, "returns",
                      {{"reason", "Ordered too many"},
                       {"reason_tag", "wrong_quantity"},
                       {"items", {{{"invoice_item_id", fefo_line},
                                   {"quantity", 2},
                                   {"batch_number", first_batch["batch_number"]},
                                   {"expiry_date", first_batch["expiry_date"]}},
                                  {{"invoice_item_id", fefo_line},
                                   {"quantity", 1},
                                   {"batch_number", "RET-" + id},
                                   {"expiry_date", "2029-03-31"}}}}});
  ASSERT_EQ(back.status, 201) << back.body.dump();
  // Two packs come back in units, with the batch number and expiry matching the existing batch.
  EXPECT_EQ(stock_of(fefo.batches[0].first), released[0] + 2 * fefo.pack_size);
  EXPECT_EQ(back.body["items"][0]["quantity_returned"], 3);
  // A return leaves the release time as it was.
  EXPECT_EQ(back.body["stock_released_at"], last.body["stock_released_at"]);
  bool remade = false;
  for (const Json& b : s().api("GET", "/pharmacies/ph_dar/inventory", owner()).body) {
    if (b["batch_number"] != "RET-" + id) continue;
    remade = true;
    EXPECT_EQ(b["medicine_id"], fefo.medicine_id);
    EXPECT_EQ(b["quantity"], fefo.pack_size);
    EXPECT_EQ(b["expiry_date"], "2029-03-31");
  }
  EXPECT_TRUE(remade);
  // All 35000 was paid, and the 3 packs returned were worth 3 × 10000 = 30000, so the customer is
  // owed 30000.
  EXPECT_DOUBLE_EQ(outstanding(customer), -30000) << "the returned value is the customer's";
}

// A keyed write sent twice is done once: the second answer is the first, and nothing moves.
TEST_F(WholesaleInvoices, AKeyedResendChangesNothing) {
  const std::string customer = new_customer("Rafiki Drug Shop Ltd");
  Answer target = issue(customer, {typed(4, 2500)});
  Answer to_void = issue(customer, {typed(1, 700)});
  ASSERT_EQ(target.status, 201);
  ASSERT_EQ(to_void.status, 201);
  struct Case {
    const char* what;
    std::string path;
    Json body;
  };
  // The issue body has no due_at, unlike issue(). Each case uses its own key, built from its name.
  const Case cases[] = {
      {"issue", kInvoices, {{"customer_id", customer}, {"items", {typed(2, 1500)}}}},
      {"pay", kInvoices + "/" + target.body["id"].get<std::string>() + "/payment",
       {{"amount", 1000}, {"method", "Cash"}, {"notes", "first instalment"}}},
      {"void", kInvoices + "/" + to_void.body["id"].get<std::string>() + "/cancel",
       Json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const httplib::Headers key = {{"Idempotency-Key", std::string("ws-resend-") + c.what}};
    Answer first = s().api("POST", c.path, owner(), c.body, key);
    ASSERT_LT(first.status, 300) << first.body.dump();
    // Balance and invoice list are taken after the first call, so the resend must leave them
    // exactly as they are.
    const double owed = outstanding(customer);
    const Json listed = s().api("GET", kInvoices + "?customer_id=" + customer, owner()).body;
    Answer again = s().api("POST", c.path, owner(), c.body, key);
    EXPECT_EQ(again.status, first.status);
    EXPECT_EQ(again.body, first.body);
    EXPECT_EQ(outstanding(customer), owed);
    EXPECT_EQ(s().api("GET", kInvoices + "?customer_id=" + customer, owner()).body, listed);
  }
}

// A customer that is itself a pharmacy on the platform gets the paid delivery as a pending
// note in its own receiving history, once, with the batches the goods left from.
TEST_F(WholesaleInvoices, APaidInvoiceToAPlatformPharmacyBecomesItsPendingReceivingNote) {
  // customer_type pharmacy and buyer_pharmacy_id tie this customer to the receiving records of
  // ph_arusha.
  const std::string buyer = new_customer("Zelnar Arusha branch", {{"customer_type", "pharmacy"},
                                                                  {"buyer_pharmacy_id",
                                                                   "ph_arusha"}});
  const Stocked med = stocked_medicine(2);
  // 2 × 30000 + 4000 = 64000, halved by the 50 % discount to 32000.
  Answer issued = issue(buyer, {{{"medicine_id", med.medicine_id}, {"quantity", 2},
                                 {"unit_price", 30000}},
                                typed(1, 4000)},
                        {{"discount_percent", 50}});
  ASSERT_EQ(issued.status, 201);
  const std::string id = issued.body["id"], number = issued.body["invoice_number"];
  // Picks this invoice's notes out of the buyer's receiving list by invoice number, read with the
  // seller owner's token.
  auto notes_for_invoice = [&] {
    Json found = Json::array();
    for (const Json& n : s().api("GET", "/pharmacies/ph_arusha/grn", owner()).body) {
      if (n["invoice_number"] == number) found.push_back(n);
    }
    return found;
  };
  ASSERT_EQ(write(id, "payment", {{"amount", 10000}}).status, 201);
  EXPECT_TRUE(notes_for_invoice().empty()) << "nothing is delivered before it is paid";
  // 10000 + 22000 settles the 32000. The last part is a credit settlement, and it still counts
  // toward release and delivery.
  ASSERT_EQ(write(id, "payment", {{"amount", 22000}, {"method", "credit"}}).status, 201);

  const Json notes = notes_for_invoice();
  ASSERT_EQ(notes.size(), 1u);
  const Json& note = notes[0];
  EXPECT_EQ(note["status"], "pending");
  ASSERT_EQ(note["items"].size(), 1u) << "the typed line has no medicine to receive";
  const Json& line = note["items"][0];
  const Json batch =
      s().api("GET", "/pharmacies/ph_dar/inventory/" + med.batches[0].first, owner()).body;
  EXPECT_EQ(line["medicine_id"], med.medicine_id);
  // Two packs are delivered as 2 × pack_size units.
  EXPECT_EQ(line["quantity_received"], 2 * med.pack_size);
  EXPECT_EQ(line["batch_number"], batch["batch_number"]);
  EXPECT_EQ(line["expiry_date"], batch["expiry_date"]);
  // The medicine line's 60000 after the invoice's 50 % is 30000 for two packs, 15000 a pack.
  // Divided by the pack size and rounded to cents, a pack of 7 gives 2142.86.
  EXPECT_DOUBLE_EQ(line["unit_cost"].get<double>(),
                   std::round(15000.0 / static_cast<double>(med.pack_size) * 100) / 100);

  // A later return does not deliver again.
  ASSERT_EQ(write(id, "returns", {{"reason", "One box short-dated"},
                                  {"items", {{{"item_id", issued.body["items"][0]["id"]},
                                              {"quantity", 1}}}}})
                .status,
            201);
  // The return must not produce a second note for the same invoice.
  EXPECT_EQ(notes_for_invoice().size(), 1u);
}

}  // namespace
}  // namespace zelnar::backend::testing
