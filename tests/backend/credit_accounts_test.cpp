// The counter's credit customers over real HTTP: the phone lookups behind the duplicate guard,
// the fields the add-customer panel sends, the once-only opening balance and how it counts in
// what an account owes, up to refusing a credit sale over the limit. Also the upgrade of a data
// folder made before those fields existed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "backend_process.h"
#include "common/sqlite_db.h"
#include "devbackend/schema.h"

namespace zelnar::backend::testing {
namespace {

// Base path of the wholesale-customer routes for the pharmacy these tests act in; the helpers
// append an id and "/lookup", "/opening-balance", "/notes", "/payments" or "/ledger" to it.
const std::string kCustomers = "/pharmacies/ph_dar/wholesale/customers";

// Fixture that shares one backend process and two tokens across the whole suite, so accounts,
// invoices and sales made by one test stay in the database the next test reads. Each test
// therefore opens its own accounts with distinct phone numbers and reads them back by id, instead
// of counting every row.
class CreditAccounts : public ::testing::Test {
 protected:
  // Runs once before the first test, starting the server before asking it for tokens, since the
  // tokens come from that server. The members are raw pointers because statics set up once per
  // suite are freed by hand in TearDownTestSuite.
  static void SetUpTestSuite() {
    server_ = new BackendProcess();
    owner_ = new std::string(server_->token_for(kOwnerPhone));
    cashier_ = new std::string(server_->token_for(kCashierPhone));
  }
  // Frees the server and both tokens once the last test of the suite has run.
  static void TearDownTestSuite() {
    delete server_;
    delete owner_;
    delete cashier_;
  }

  // Accessors that dereference the suite's pointers, so they are valid only between SetUpTestSuite
  // and TearDownTestSuite.
  BackendProcess& s() { return *server_; }
  const std::string& owner() { return *owner_; }
  const std::string& cashier() { return *cashier_; }

  // A retail credit account opened at the counter, as the cashier.
  Json open_retail_account(const std::string& name, const Json& phone, double limit) {
    // A status other than 201 records a failure but still returns the body, so the caller goes on
    // with whatever the server answered. A limit of 0 is how these tests open an account with no
    // limit, as the over-limit test relies on.
    Answer a = s().api(
        "POST", kCustomers, cashier(),
        {{"name", name}, {"customer_type", "retail"}, {"phone", phone}, {"credit_limit", limit}});
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body;
  }

  // Posts to the account's opening-balance route as the cashier and returns the raw answer,
  // because callers check 201, 404, 409 and 422 themselves.
  Answer add_opening_balance(const std::string& customer_id, const Json& body) {
    return s().api("POST", kCustomers + "/" + customer_id + "/opening-balance", cashier(), body);
  }

  // Reads one account's detail as the owner; the tests compare its "outstanding",
  // "opening_balance", "notes" and "total_paid" against the list and the ledger.
  Json customer(const std::string& id) {
    Answer a = s().api("GET", kCustomers + "/" + id, owner());
    EXPECT_EQ(a.status, 200);
    return a.body;
  }

  // Scans every row of the full list for the id, so a test can check that the list answers the
  // same figures as the detail. An absent id records a failure and returns a null Json.
  Json listed(const std::string& id) {
    for (const Json& row : s().api("GET", kCustomers, owner()).body) {
      if (row["id"] == id) return row;
    }
    ADD_FAILURE() << id << " is not in the customer list";
    return {};
  }

  // A batch the counter can sell one unit from.
  Json sellable_batch() {
    // Takes the first search row that is a stocked batch with a numeric retail price and at least
    // 5 units, so several one-unit sales can come from it. Returns null after a failure when no
    // row qualifies.
    Answer a = s().api("GET", "/pharmacies/ph_dar/pos/lookup/search?q=Panadol", cashier());
    EXPECT_EQ(a.status, 200);
    for (const Json& row : a.body) {
      if (!row["inventory_id"].is_null() && row["price_retail"].is_number() &&
          row["quantity"].get<long long>() >= 5) {
        return row;
      }
    }
    ADD_FAILURE() << "no sellable batch";
    return {};
  }

  // Sells one unit of the batch on retail credit, billed to the account with customer_id left
  // null. The raw answer is returned so refusals such as 409 can be checked.
  Answer credit_sale(const std::string& account_id, const Json& batch) {
    return s().api("POST", "/pharmacies/ph_dar/pos/sales", cashier(),
                   {{"payment_method", "retail_credit"},
                    {"customer_id", nullptr},
                    {"billed_to_customer_id", account_id},
                    {"items", {{{"inventory_id", batch["inventory_id"]}, {"quantity", 1}}}}});
  }

  // An invoice of one line to the account, as the owner.
  Answer invoice_to(const std::string& account_id, double quantity, double unit_price) {
    // The invoice's amount is quantity times unit price; for example invoice_to(id, 3, 10000) adds
    // 30000 to what the account owes.
    return s().api("POST", "/pharmacies/ph_dar/wholesale/invoices", owner(),
                   {{"customer_id", account_id},
                    {"items", {{{"description", "Supplies"}, {"quantity", quantity},
                                {"unit_price", unit_price}}}}});
  }

  // Current quantity of the batch, read as the owner, used to show that a refused sale took no
  // stock.
  long long stock_of(const std::string& inventory_id) {
    return s()
        .api("GET", "/pharmacies/ph_dar/inventory/" + inventory_id, owner())
        .body["quantity"]
        .get<long long>();
  }

  // Set once in SetUpTestSuite and shared by every test in the suite.
  static BackendProcess* server_;
  static std::string* owner_;
  static std::string* cashier_;
};

// Static members need one definition outside the class; they stay null until the suite starts.
BackendProcess* CreditAccounts::server_ = nullptr;
std::string* CreditAccounts::owner_ = nullptr;
std::string* CreditAccounts::cashier_ = nullptr;

TEST_F(CreditAccounts, PhoneLookupsFindACustomerInAnyPhoneForm) {
  // The add-customer panel's duplicate guard: a new account is found by any form of its phone.
  const Json made = open_retail_account("Halima Said", "0754 111 222", 0);
  // The three forms are the number without spaces, the international form with a URL-encoded plus
  // and the country code with URL-encoded spaces. Each must resolve to the account stored as "0754
  // 111 222", so the lookup has to match regardless of spacing, leading zero or country code.
  for (const char* form : {"0754111222", "%2B255754111222", "255%20754%20111%20222"}) {
    Answer a = s().api("GET", kCustomers + "/lookup?phone=" + form, cashier());
    ASSERT_EQ(a.status, 200) << form;
    EXPECT_EQ(a.body["id"], made["id"]) << form;
    EXPECT_EQ(a.body["name"], "Halima Said");
  }
  // An unknown number is not an error: the lookup answers 200 with a null body, and only a request
  // with no phone parameter is refused with 422.
  Answer none = s().api("GET", kCustomers + "/lookup?phone=0754999888", cashier());
  EXPECT_EQ(none.status, 200);
  EXPECT_TRUE(none.body.is_null());
  EXPECT_EQ(s().api("GET", kCustomers + "/lookup", cashier()).status, 422);

  // The counter's own customer search: a record here, else a platform account's name.
  Answer pos = s().api("POST", "/pharmacies/ph_dar/pos/customers", cashier(),
                       {{"type", "registered"}, {"name", "Juma Ally"}, {"phone", "0765 222 333"}});
  // The first two cases below must find this record, and its id is what each answer is compared
  // with.
  ASSERT_EQ(pos.status, 201);
  // Full name of the pharmacist's platform account, which the search must suggest when no counter
  // record has that phone.
  const std::string pharmacist = s().login(kPharmacistPhone)["user"]["full_name"];
  struct Case {
    const char* phone;
    bool found;
    Json suggested_name;
  };
  // Each case is a phone form, whether a counter record matches and the expected suggested name. A
  // name is suggested only for the pharmacist's phone, which belongs to a platform account but to
  // no counter record, and an unknown number gets neither.
  const Case cases[] = {
      {"%2B255765222333", true, nullptr},
      {"0765222333", true, nullptr},
      {kPharmacistPhone, false, pharmacist},
      {"0799000111", false, nullptr},
  };
  for (const Case& c : cases) {
    Answer a =
        s().api("GET", std::string("/pharmacies/ph_dar/pos/customers?phone=") + c.phone, cashier());
    ASSERT_EQ(a.status, 200) << c.phone;
    EXPECT_EQ(a.body["found"], c.found) << c.phone;
    // existing_customer is null when nothing was found, so its id is read only when present and
    // compared with null otherwise.
    EXPECT_EQ(a.body["existing_customer"].is_null() ? Json() : a.body["existing_customer"]["id"],
              c.found ? pos.body["id"] : Json())
        << c.phone;
    EXPECT_EQ(a.body["suggested_name"], c.suggested_name) << c.phone;
  }
}

TEST_F(CreditAccounts, CreateStoresAndAnswersEveryFieldThePanelSends) {
  {
    // Gives the buyer pharmacy a profile image straight in the database, so each reader below can
    // be checked for the buyer_pharmacy_image_url it takes from the linked pharmacy. The block
    // scope ends this connection before the API calls.
    auto conn = db::Connection::open(s().db_path());
    conn.exec(
        "UPDATE pharmacies SET profile_image_url = 'https://img.test/aru.png' "
        "WHERE id = 'ph_arusha'");
  }
  // Every field the panel sends, including a null contact_name, which must come back as null.
  const Json body = {{"name", "Arusha Branch Account"}, {"customer_type", "pharmacy"},
                     {"contact_name", nullptr},         {"phone", "0688 100 200"},
                     {"email", "aru@zelnar.test"},      {"address", "Sokoine Road, Arusha"},
                     {"credit_period_days", 14},        {"credit_limit", 2500000},
                     {"buyer_pharmacy_id", "ph_arusha"}};
  Answer made = s().api("POST", kCustomers, owner(), body);
  ASSERT_EQ(made.status, 201) << made.body.dump();
  const std::string id = made.body["id"];
  // The create answer, the detail and the list row must each carry the same values, so a field
  // that is stored but left out by one reader fails here.
  for (const Json& read : {made.body, customer(id), listed(id)}) {
    for (const char* key : {"name", "customer_type", "contact_name", "phone", "email", "address",
                            "credit_period_days", "buyer_pharmacy_id"}) {
      EXPECT_EQ(read[key], body[key]) << key;
    }
    EXPECT_EQ(read["credit_limit"].get<double>(), 2500000);
    EXPECT_EQ(read["buyer_pharmacy_image_url"], "https://img.test/aru.png");
    // A new account owes nothing and is not suspended, whatever its limit.
    EXPECT_EQ(read["outstanding"].get<double>(), 0);
    EXPECT_EQ(read["is_suspended"], false);
  }

  // Notes come with the profile, newest first, with who added them.
  for (const char* note : {"Linked from the Zelnar network (real pharmacy account).",
                           "[Reminder call] Promised to pay on Friday"}) {
    // The two notes are added in this order, so the profile must answer the second one first.
    ASSERT_EQ(s().api("POST", kCustomers + "/" + id + "/notes", owner(), {{"body", note}}).status,
              201);
  }
  const Json notes = customer(id)["notes"];
  // Exactly two notes: the later one first with the owner's full name as its author, and the
  // earlier one still carrying its created_at text.
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0]["body"], "[Reminder call] Promised to pay on Friday");
  EXPECT_EQ(notes[0]["added_by_name"], s().login(kOwnerPhone)["user"]["full_name"]);
  EXPECT_TRUE(notes[1]["created_at"].is_string());

  // The counter's short form: terms default to 30 days, the rest is absent.
  const Json retail = open_retail_account("Walk-in Credit Customer", "0711 300 400", 0);
  // Only name, type, phone and limit were sent, so the terms fall to 30 days and every optional
  // field answers null.
  EXPECT_EQ(retail["credit_period_days"], 30);
  for (const char* key :
       {"contact_name", "email", "address", "buyer_pharmacy_id", "buyer_pharmacy_image_url"}) {
    EXPECT_TRUE(retail[key].is_null()) << key;
  }

  struct Refusal {
    const char* why;
    Json changes;
  };
  // Each refusal changes one field of the valid body: terms that are negative, fractional or not a
  // number, a negative limit, a buyer pharmacy that does not exist or is the seller itself, and an
  // empty name.
  const Refusal refusals[] = {
      {"negative terms", {{"credit_period_days", -7}}},
      {"part of a day", {{"credit_period_days", 7.5}}},
      {"terms not a number", {{"credit_period_days", "soon"}}},
      {"negative limit", {{"credit_limit", -1}}},
      {"unknown pharmacy", {{"buyer_pharmacy_id", "ph_nowhere"}}},
      {"itself", {{"buyer_pharmacy_id", "ph_dar"}}},
      {"no name", {{"name", ""}}},
  };
  // Number of accounts before the refused creates; comparing it afterwards shows that no refused
  // create stored a row.
  const size_t before = s().api("GET", kCustomers, owner()).body.size();
  for (const Refusal& r : refusals) {
    // A fresh copy of the valid body for each case, and update overwrites only the keys in
    // changes, so no change leaks into the next case.
    Json bad = body;
    bad.update(r.changes);
    Answer a = s().api("POST", kCustomers, owner(), bad);
    EXPECT_EQ(a.status, 422) << r.why;
    EXPECT_TRUE(a.body["detail"].is_string()) << r.why;
  }
  EXPECT_EQ(s().api("GET", kCustomers, owner()).body.size(), before);
}

TEST_F(CreditAccounts, OpeningBalanceOnceOnlyAndCountedWithInvoicesAndPayments) {
  const Json account = open_retail_account("Neema Mushi", "0744 500 600", 0);
  const std::string id = account["id"];
  // A zero amount is refused, and that refusal does not use up the account's one opening balance,
  // since the 50000 after it is accepted.
  EXPECT_EQ(add_opening_balance(id, {{"amount", 0}}).status, 422);
  Answer first = add_opening_balance(id, {{"amount", 50000}, {"note", "old ledger book"}});
  ASSERT_EQ(first.status, 201) << first.body.dump();
  // A second opening balance conflicts with 409 and leaves the first as it was, so the account
  // owes 50000 and not 60000.
  Answer again = add_opening_balance(id, {{"amount", 10000}});
  EXPECT_EQ(again.status, 409);
  EXPECT_EQ(customer(id)["outstanding"].get<double>(), 50000);
  EXPECT_EQ(customer(id)["opening_balance"].get<double>(), 50000);

  // Only accounts of this pharmacy take one.
  Answer arusha = s().api("POST", "/pharmacies/ph_arusha/wholesale/customers", owner(),
                          {{"name", "Arusha Only"}, {"customer_type", "retail"}});
  ASSERT_EQ(arusha.status, 201);
  // An account made in another pharmacy is not found under this pharmacy's path, so it answers 404
  // just like an id that does not exist.
  EXPECT_EQ(add_opening_balance(arusha.body["id"], {{"amount", 100}}).status, 404);
  EXPECT_EQ(add_opening_balance("whc_missing", {{"amount", 100}}).status, 404);

  // An invoice adds to it and a payment lowers it; the list, the detail and the ledger agree.
  Answer invoice = s().api(
      "POST", "/pharmacies/ph_dar/wholesale/invoices", owner(),
      {{"customer_id", id},
       {"items", {{{"description", "Cough syrup"}, {"quantity", 3}, {"unit_price", 10000}}}}});
  ASSERT_EQ(invoice.status, 201) << invoice.body.dump();
  Answer paid = s().api("POST",
                        "/pharmacies/ph_dar/wholesale/invoices/" +
                            invoice.body["id"].get<std::string>() + "/payments",
                        owner(), {{"amount", 10000}, {"method", "cash"}});
  ASSERT_EQ(paid.status, 201) << paid.body.dump();
  // The invoice is 3 × 10000 = 30000 and 10000 was paid on it, so 50000 + 30000 − 10000 = 70000 is
  // owed, in the detail and in the list.
  EXPECT_EQ(customer(id)["outstanding"].get<double>(), 70000);
  EXPECT_EQ(listed(id)["outstanding"].get<double>(), 70000);

  Answer ledger = s().api("GET", kCustomers + "/" + id + "/ledger", owner());
  ASSERT_EQ(ledger.status, 200);
  EXPECT_EQ(ledger.body["balance"].get<double>(), 70000);
  const Json& entries = ledger.body["entries"];
  // Three entries: the opening balance, the invoice and the payment.
  ASSERT_EQ(entries.size(), 3u);
  // Brought forward first, as its own line and never an invoice.
  EXPECT_EQ(entries[0]["type"], "opening_balance");
  EXPECT_EQ(entries[0]["reference"], "old ledger book");
  EXPECT_EQ(entries[0]["debit"].get<double>(), 50000);
  EXPECT_EQ(entries[0]["balance"].get<double>(), 50000);
  // Each running balance along the statement stays at or above zero.
  for (const Json& e : entries) EXPECT_GE(e["balance"].get<double>(), 0) << e.dump();
  // Only one invoice exists for the account, which shows the opening balance was not stored as an
  // invoice.
  const Json invoices =
      s().api("GET", "/pharmacies/ph_dar/wholesale/invoices?customer_id=" + id, owner()).body;
  EXPECT_EQ(invoices.size(), 1u);
}

TEST_F(CreditAccounts, AnAccountPaymentSettlesOpenInvoicesFirstThenTheOldDebt) {
  const std::string id = open_retail_account("Rehema Swai", "0745 900 100", 0)["id"];
  ASSERT_EQ(add_opening_balance(id, {{"amount", 50000}}).status, 201);
  Answer invoice =
      s().api("POST", "/pharmacies/ph_dar/wholesale/invoices", owner(),
              {{"customer_id", id},
               {"items", {{{"description", "Gloves"}, {"quantity", 2}, {"unit_price", 10000}}}}});
  ASSERT_EQ(invoice.status, 201);
  const std::string payments = kCustomers + "/" + id + "/payments";
  // 45000 against an open invoice of 2 × 10000 = 20000 plus an old debt of 50000, so the account
  // owes 70000 before it is paid.
  const Json body = {{"amount", 45000}, {"method", "cash"}, {"notes", ""}, {"auto_allocate", true}};
  // The cashier is refused an account payment with 403, though the same cashier could add the
  // opening balance above.
  EXPECT_EQ(s().api("POST", payments, cashier(), body).status, 403);
  // 70000.5 is half a unit above the 70000 owed and is refused, so a payment may not exceed the
  // balance; a zero payment is refused too.
  EXPECT_EQ(s().api("POST", payments, owner(), {{"amount", 70000.5}}).status, 422);
  EXPECT_EQ(s().api("POST", payments, owner(), {{"amount", 0}}).status, 422);

  Answer paid = s().api("POST", payments, owner(), body);
  ASSERT_EQ(paid.status, 201) << paid.body.dump();
  // Auto-allocation pays the open invoice in full with 20000 and leaves 25000 tied to no invoice,
  // which lowers the old debt: 70000 − 45000 = 25000 still owed.
  ASSERT_EQ(paid.body["allocations"].size(), 1u);
  EXPECT_EQ(paid.body["allocations"][0]["invoice_id"], invoice.body["id"]);
  EXPECT_EQ(paid.body["allocations"][0]["amount"].get<double>(), 20000);
  EXPECT_EQ(paid.body["unallocated_amount"].get<double>(), 25000);
  EXPECT_EQ(
      s().api("GET",
              "/pharmacies/ph_dar/wholesale/invoices/" + invoice.body["id"].get<std::string>(),
              owner())
          .body["status"],
      "paid");
  EXPECT_EQ(customer(id)["outstanding"].get<double>(), 25000);

  // The rest of the old debt, without allocation, clears the account.
  ASSERT_EQ(
      s().api("POST", payments, owner(), {{"amount", 25000}, {"method", "Mobile money"}}).status,
      201);
  // The second payment of 25000 brings what is owed to exactly zero.
  EXPECT_EQ(listed(id)["outstanding"].get<double>(), 0);
  Answer ledger = s().api("GET", kCustomers + "/" + id + "/ledger", owner());
  EXPECT_EQ(ledger.body["balance"].get<double>(), 0);
  EXPECT_EQ(ledger.body["entries"].size(), 5u);  // brought forward, invoice, three payments
}

TEST_F(CreditAccounts, ACreditSaleOverTheLimitBecauseOfTheOpeningBalanceIsRefused) {
  const Json batch = sellable_batch();
  // Without a batch to sell from, none of the figures below can be priced, so the test stops here.
  ASSERT_FALSE(batch.is_null());
  // What one unit costs, from a sale to an account without a limit.
  const Json unlimited = open_retail_account("Zawadi Kimaro", "0713 700 800", 0);
  Answer priced = credit_sale(unlimited["id"], batch);
  ASSERT_EQ(priced.status, 201) << priced.body.dump();
  // Price of one unit taken from a real sale, so the limits below are set in multiples of it
  // instead of a fixed amount.
  const double total = priced.body["total"].get<double>();
  ASSERT_GT(total, 0);
  // A limit of 0 does not block the sale, and the account then owes exactly the one unit.
  EXPECT_EQ(customer(unlimited["id"])["outstanding"].get<double>(), total);

  // Two accounts with room for two units; one brought one and a half units of old debt.
  const Json indebted = open_retail_account("Baraka Mollel", "0713 700 801", 2 * total);
  // Both accounts get a limit of two units and differ only in the old debt added next.
  const Json fresh = open_retail_account("Asha Mwinyi", "0713 700 802", 2 * total);
  // indebted now owes 1.5 units, so one more unit would bring it to 2.5, above its limit of 2,
  // while fresh would reach only 1.
  ASSERT_EQ(add_opening_balance(indebted["id"], {{"amount", 1.5 * total}}).status, 201);

  const long long stock_before = stock_of(batch["inventory_id"]);
  Answer refused = credit_sale(indebted["id"], batch);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body["detail"], "Exceeds available credit");
  // The refusal takes no stock and adds nothing to what the account owes; it still owes exactly
  // its 1.5 units.
  EXPECT_EQ(stock_of(batch["inventory_id"]), stock_before);
  EXPECT_EQ(customer(indebted["id"])["outstanding"].get<double>(), 1.5 * total);

  // The same sale to the account with the same limit but no old debt is accepted and it then owes
  // one unit.
  EXPECT_EQ(credit_sale(fresh["id"], batch).status, 201);
  EXPECT_EQ(listed(fresh["id"])["outstanding"].get<double>(), total);
}

// Every kind of money on an account posts one ledger entry; what the account owes is their sum,
// and every reader (the detail, the list, the statement) answers that sum.
TEST_F(CreditAccounts, EveryMoneyWritePostsOneLedgerEntryAndTheBalanceIsTheirSum) {
  const std::string id = open_retail_account("Zawadi Lyimo", "0746 111 222", 0)["id"];
  ASSERT_EQ(add_opening_balance(id, {{"amount", 50000}}).status, 201);
  Answer invoice = invoice_to(id, 3, 10000);
  ASSERT_EQ(invoice.status, 201);
  ASSERT_EQ(s().api("POST",
                    "/pharmacies/ph_dar/wholesale/invoices/" +
                        invoice.body["id"].get<std::string>() + "/payments",
                    owner(), {{"amount", 10000}, {"method", "cash"}})
                .status,
            201);
  ASSERT_EQ(s().api("POST", kCustomers + "/" + id + "/payments", owner(),
                    {{"amount", 5000}, {"method", "cash"}})
                .status,
            201);
  Answer sale = credit_sale(id, sellable_batch());
  ASSERT_EQ(sale.status, 201) << sale.body.dump();
  // 50000 + 30000 − 10000 − 5000 = 65000, plus the one unit sold on credit.
  const double expected = 50000 + 30000 - 10000 - 5000 + sale.body["total"].get<double>();

  auto conn = db::Connection::open(s().db_path());
  // Reads the account's ledger rows straight from the database; the inner ORDER BY sorts the kinds
  // so their joined list can be compared as one string.
  auto st = conn.prepare(
      "SELECT group_concat(kind, ',') , SUM(amount) FROM "
      "(SELECT kind, amount FROM ledger_entries WHERE customer_id = ? ORDER BY kind)");
  st.bind(1, id);
  ASSERT_TRUE(st.step());
  // One entry of each of the five kinds and none twice; since their amounts sum to the balance,
  // payments are posted as negative amounts.
  EXPECT_EQ(st.text(0), "account_payment,credit_sale,invoice,opening_balance,payment");
  EXPECT_DOUBLE_EQ(st.real(1), expected);
  EXPECT_DOUBLE_EQ(customer(id)["outstanding"].get<double>(), expected);
  EXPECT_DOUBLE_EQ(listed(id)["outstanding"].get<double>(), expected);
  // total_paid counts both payments, 10000 on the invoice and 5000 to the account, and neither the
  // opening balance nor the sale.
  EXPECT_DOUBLE_EQ(customer(id)["total_paid"].get<double>(), 15000);
  Answer statement = s().api("GET", kCustomers + "/" + id + "/ledger", owner());
  EXPECT_DOUBLE_EQ(statement.body["balance"].get<double>(), expected);
  EXPECT_EQ(statement.body["entries"].size(), 5u);
}

// A write refused after its entry was posted (the sale runs short of stock once the credit
// sale is on the ledger) leaves no entry; a keyed retry of a payment posts it once.
TEST_F(CreditAccounts, ARefusedWritePostsNothingAndAKeyedRetryPostsOnce) {
  const std::string id = open_retail_account("Halima Said", "0747 333 444", 0)["id"];
  // Counts the account's ledger rows and their sum through a new connection on each call; COALESCE
  // makes an empty ledger read as 0 rather than null.
  auto entries = [&] {
    auto conn = db::Connection::open(s().db_path());
    auto st = conn.prepare("SELECT COUNT(*), COALESCE(SUM(amount), 0) FROM ledger_entries "
                           "WHERE customer_id = ?");
    st.bind(1, id);
    st.step();
    return std::make_pair(static_cast<long long>(st.int64(0)), st.real(1));
  };
  const Json batch = sellable_batch();
  Answer short_sale = s().api(
      "POST", "/pharmacies/ph_dar/pos/sales", cashier(),
      {{"payment_method", "retail_credit"},
       {"billed_to_customer_id", id},
       {"items", {{{"inventory_id", batch["inventory_id"]}, {"quantity", 1000000}}}}});
  // A million units cannot be supplied from the batch, so the sale is refused with 409 and the
  // ledger must stay empty with a zero sum.
  EXPECT_EQ(short_sale.status, 409) << short_sale.body.dump();
  EXPECT_EQ(entries(), std::make_pair(0LL, 0.0));

  // An invoice of 2 × 4000 = 8000 to pay against twice.
  Answer invoice = invoice_to(id, 2, 4000);
  ASSERT_EQ(invoice.status, 201);
  const std::string pay =
      "/pharmacies/ph_dar/wholesale/invoices/" + invoice.body["id"].get<std::string>() + "/payments";
  // The key carries the account id, so it differs from any key another test sends to the shared
  // server.
  const httplib::Headers key = {{"Idempotency-Key", "ledger-retry-" + id}};
  Answer first = s().api("POST", pay, owner(), {{"amount", 3000}}, key);
  // The retry repeats the key and the body, and must answer 201 with exactly the first answer's
  // body.
  Answer retry = s().api("POST", pay, owner(), {{"amount", 3000}}, key);
  ASSERT_EQ(first.status, 201);
  EXPECT_EQ(retry.status, 201);
  EXPECT_EQ(retry.body, first.body);
  // Two entries, the 8000 invoice and one payment of 3000, sum to 5000; a second posted payment
  // would have left 2000.
  EXPECT_EQ(entries(), std::make_pair(2LL, 5000.0));
  EXPECT_EQ(customer(id)["outstanding"].get<double>(), 5000);
}

// A data folder seeded before the panel's fields and the ledger existed still opens, keeps its
// accounts, and sums what they owe: its earlier money is posted to the ledger once.
TEST(CreditAccountsUpgrade, AnOlderDataFolderGainsTheNewFieldsAndTheBalance) {
  // The folder name carries the process id, so concurrent runs do not share one database file.
  const std::string dir = "/tmp/zelnar-credit-upgrade-" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/backend.sqlite";
  {
    auto conn = db::Connection::open(path);
    // Builds the older tables by hand: customers without credit_period_days, email or the other
    // panel fields, an opening balance of 1200 in its own table, and no ledger.
    conn.exec(R"sql(
CREATE TABLE wholesale_customers (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, name TEXT NOT NULL, phone TEXT,
  customer_type TEXT NOT NULL, business_name TEXT, region TEXT, credit_limit REAL NOT NULL DEFAULT 0,
  is_suspended INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL);
INSERT INTO wholesale_customers (id, pharmacy_id, name, customer_type, created_at)
  VALUES ('whc_old', 'ph_dar', 'Old Account', 'retail', '2026-01-05T08:00:00Z');
CREATE TABLE wholesale_opening_balances (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, customer_id TEXT NOT NULL UNIQUE,
  amount REAL NOT NULL, note TEXT, created_by TEXT, created_at TEXT NOT NULL);
INSERT INTO wholesale_opening_balances (id, pharmacy_id, customer_id, amount, created_at)
  VALUES ('whcob_1', 'ph_dar', 'whc_old', 1200, '2026-01-06T08:00:00Z');
)sql");
  }
  // create_schema runs twice on the same file; the single 1200 read below shows that neither run
  // failed and the old balance was not posted twice.
  for (int start = 0; start < 2; ++start) {  // a second start must be just as happy
    auto conn = db::Connection::open(path);
    create_schema(conn);
  }
  auto conn = db::Connection::open(path);
  // Joins the upgraded customer row to customer_balances, so one row answers both the new fields
  // and what the account owes.
  auto st = conn.prepare(
      "SELECT c.name, c.credit_period_days, c.email, b.outstanding FROM wholesale_customers c "
      "JOIN customer_balances b ON b.customer_id = c.id");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.text(0), "Old Account");
  // The added credit_period_days column gives the old row 30, and the added email column stays
  // null.
  EXPECT_EQ(st.int64(1), 30);
  EXPECT_TRUE(st.is_null(2));
  // The old 1200 opening balance is counted once in what the account owes.
  EXPECT_EQ(st.real(3), 1200);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zelnar::backend::testing
