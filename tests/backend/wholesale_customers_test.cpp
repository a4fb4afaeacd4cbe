// Wholesale customers over real HTTP: a balance from before the system on the ledger and never
// an invoice, the edit that leaves the segment and the linked pharmacy alone, suspension, the
// network search's order, store insights only for a platform pharmacy, complaints and their
// response, account payments settling the oldest invoices first, proformas through edit,
// convert and delete, invoice drafts, and writes resent with one idempotency key.
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "backend_process.h"
#include "common/sqlite_db.h"

namespace zelnar::backend::testing {
namespace {

// Every path in this file goes under this pharmacy's wholesale routes.
const std::string kWholesale = "/pharmacies/ph_dar/wholesale";
const std::string kCustomers = kWholesale + "/customers";

// One backend with --simulate is shared by all tests here, so data written by one test stays
// visible to the others.
class WholesaleCustomers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Raw owned pointers, deleted again in TearDownTestSuite.
    server_ = new BackendProcess({"--simulate"});
    owner_ = new std::string(server_->token_for(kOwnerPhone));
  }
  static void TearDownTestSuite() {
    delete server_;
    delete owner_;
  }

  BackendProcess& s() { return *server_; }
  const std::string& owner() { return *owner_; }

  // An empty key sends no Idempotency-Key header. Any other key lets the server recognise a resent
  // write.
  Answer call(const std::string& method, const std::string& path, const Json& body = nullptr,
              const std::string& key = "") {
    httplib::Headers headers;
    if (!key.empty()) headers.emplace("Idempotency-Key", key);
    return s().api(method, path, owner(), body, headers);
  }

  // Creates a clinic with a fixed phone. The keys of extra replace these defaults, as the
  // pharmacy-type customers below rely on.
  Json new_customer(const std::string& name, Json extra = Json::object()) {
    Json body = {{"name", name}, {"customer_type", "clinic"}, {"phone", "0765 000 111"}};
    body.update(extra);
    Answer a = call("POST", kCustomers, body);
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body;
  }

  // Uses EXPECT, not ASSERT, so a failed read is reported and the test goes on with whatever body
  // came back.
  Json get(const std::string& path) {
    Answer a = call("GET", path);
    EXPECT_EQ(a.status, 200) << path << " " << a.body.dump();
    return a.body;
  }

  // A product the catalogue knows, for proforma lines.
  std::string any_medicine() {
    // Reads the database file directly and picks the lowest medicine id.
    auto conn = db::Connection::open(s().db_path());
    auto st = conn.prepare("SELECT id FROM medicines ORDER BY id LIMIT 1");
    EXPECT_TRUE(st.step());
    return st.text(0);
  }

  // Two lines, one tied to a real medicine and one free-text with a null id. Amount is 10×1500 +
  // 4×250 = 16000.
  Json proforma_body(const std::string& customer_id) {
    return {{"customer_id", customer_id},
            {"valid_until", "2030-01-31"},
            {"items",
             {{{"medicine_name", "Amoxicillin 500mg"},
               {"quantity", 10},
               {"unit_price", 1500},
               {"medicine_id", any_medicine()}},
              {{"medicine_name", "ORS sachets"},
               {"quantity", 4},
               {"unit_price", 250},
               {"medicine_id", nullptr}}}}};
  }

  static BackendProcess* server_;
  static std::string* owner_;
};

BackendProcess* WholesaleCustomers::server_ = nullptr;
std::string* WholesaleCustomers::owner_ = nullptr;

TEST_F(WholesaleCustomers, OpeningBalanceIsALedgerLineAndNeverAnInvoice) {
  const std::string id = new_customer("Mwanza Referral Clinic")["id"];
  const std::string path = kCustomers + "/" + id + "/opening-balance";
  // Zero, negative, non-number and null amounts are all refused.
  for (const Json& amount : {Json(0), Json(-500), Json("lots"), Json(nullptr)}) {
    Answer refused = call("POST", path, {{"amount", amount}});
    EXPECT_EQ(refused.status, 422) << amount.dump();
    EXPECT_TRUE(refused.body["detail"].is_string()) << amount.dump();
  }
  // After the refusals, exactly one opening balance is on the ledger.
  ASSERT_EQ(call("POST", path, {{"amount", 450000}, {"note", "old ledger book"}}).status, 201);

  const Json ledger = get(kCustomers + "/" + id + "/ledger");
  ASSERT_EQ(ledger["entries"].size(), 1u);
  EXPECT_EQ(ledger["entries"][0]["type"], "opening_balance");
  EXPECT_EQ(ledger["entries"][0]["debit"].get<double>(), 450000);
  EXPECT_EQ(ledger["balance"].get<double>(), 450000);
  EXPECT_EQ(get(kCustomers + "/" + id)["outstanding"].get<double>(), 450000);
  // The balance shows on the ledger and in outstanding, but the customer has no invoice.
  EXPECT_EQ(get(kWholesale + "/invoices?customer_id=" + id), Json::array());
}

TEST_F(WholesaleCustomers, EditChangesTheFormsFieldsButNeverTheSegmentOrTheLink) {
  const Json made = new_customer(
      "Arusha Branch Account", {{"customer_type", "pharmacy"}, {"buyer_pharmacy_id", "ph_arusha"}});
  const std::string path = kCustomers + "/" + made["id"].get<std::string>();
  // customer_type and buyer_pharmacy_id are sent but must be ignored, as the reads below show.
  Answer edited = call("PATCH", path,
                       {{"name", "Arusha Branch"},
                        {"contact_name", "Rehema"},
                        {"credit_period_days", 45},
                        {"credit_limit", 900000},
                        {"customer_type", "clinic"},
                        {"buyer_pharmacy_id", nullptr}});
  ASSERT_EQ(edited.status, 200) << edited.body.dump();
  // Checks both the PATCH answer and a fresh read.
  for (const Json& read : {edited.body, get(path)}) {
    EXPECT_EQ(read["name"], "Arusha Branch");
    EXPECT_EQ(read["contact_name"], "Rehema");
    EXPECT_EQ(read["credit_period_days"], 45);
    EXPECT_EQ(read["credit_limit"].get<double>(), 900000);
    EXPECT_EQ(read["phone"], made["phone"]);
    EXPECT_EQ(read["customer_type"], "pharmacy");
    EXPECT_EQ(read["buyer_pharmacy_id"], "ph_arusha");
  }

  const struct {
    const char* why;
    Json body;
  } refusals[] = {
      {"blank name", {{"name", "  "}}},
      {"blank phone", {{"phone", ""}}},
      {"terms not offered", {{"credit_period_days", 60}}},
      {"negative limit", {{"credit_limit", -1}}},
  };
  for (const auto& r : refusals) {
    Answer a = call("PATCH", path, r.body);
    EXPECT_EQ(a.status, 422) << r.why;
    EXPECT_TRUE(a.body["detail"].is_string()) << r.why;
  }
  // The refused edits left the name from the accepted edit.
  EXPECT_EQ(get(path)["name"], "Arusha Branch");
  EXPECT_EQ(call("PATCH", kCustomers + "/whc_nobody", {{"name", "X"}}).status, 404);
}

TEST_F(WholesaleCustomers, SuspensionTurnsOnAndOffAndRefusesAnythingButTrueOrFalse) {
  const std::string path =
      kCustomers + "/" + new_customer("Tanga Dispensary")["id"].get<std::string>();
  const struct {
    const char* query;
    int status;
    bool suspended;
  } steps[] = {
      {"?suspended=true", 200, true},   {"?suspended=yes", 422, true},  {"", 422, true},
      {"?suspended=false", 200, false}, {"?suspended=true", 200, true},
  };
  for (const auto& step : steps) {
    Answer a = call("POST", path + "/suspend" + step.query);
    EXPECT_EQ(a.status, step.status) << step.query;
    EXPECT_EQ(get(path)["is_suspended"], step.suspended) << step.query;
  }
}

TEST_F(WholesaleCustomers, NetworkSearchListsPharmaciesFirstWithTheirPlaceAndPicture) {
  {
    auto conn = db::Connection::open(s().db_path());
    // Writes a picture and a user's name straight into the database, so the search has a pharmacy
    // and a person to match. The block closes the connection before the HTTP call.
    conn.exec(
        "UPDATE pharmacies SET profile_image_url = 'https://img.test/aru.png' "
        "WHERE id = 'ph_arusha'");
    conn.exec("UPDATE users SET full_name = 'Arusha Buyer' WHERE phone = '0712000003'");
  }
  const Json rows = get(kWholesale + "/network-search?q=Arusha&limit=12");
  ASSERT_GE(rows.size(), 2u) << rows.dump();
  bool seen_person = false;
  for (const Json& row : rows) {
    const bool pharmacy = row["result_type"] == "pharmacy";
    // Once a person row has been seen, no pharmacy row may follow.
    EXPECT_FALSE(pharmacy && seen_person) << "a pharmacy after a person: " << rows.dump();
    seen_person = seen_person || !pharmacy;
    for (const char* key : {"id", "name", "phone", "email", "location", "profile_image_url"}) {
      EXPECT_TRUE(row.contains(key)) << key << " " << row.dump();
    }
  }
  EXPECT_TRUE(seen_person) << rows.dump();
  // The matching pharmacy comes first, with its location text and the picture set above.
  EXPECT_EQ(rows[0]["id"], "ph_arusha");
  EXPECT_EQ(rows[0]["location"], "Arusha, Arusha");
  EXPECT_EQ(rows[0]["profile_image_url"], "https://img.test/aru.png");
}

TEST_F(WholesaleCustomers, StoreInsightsOnlyForAPlatformPharmacyAndWithoutFigures) {
  const std::string linked = new_customer(
      "Arusha Insights", {{"customer_type", "pharmacy"}, {"buyer_pharmacy_id", "ph_arusha"}})["id"];
  // A customer without a linked platform pharmacy gets available false.
  const std::string plain = new_customer("Insightless Clinic")["id"];
  EXPECT_EQ(get(kCustomers + "/" + plain + "/store-insights")["available"], false);

  // The buyer's shelves: one medicine sold out, one expired batch still on hand.
  {
    auto conn = db::Connection::open(s().db_path());
    // Empties every batch of the buyer's lowest-id medicine, which should raise the out-of-stock
    // card.
    conn.exec(
        "UPDATE inventory SET quantity = 0 WHERE pharmacy_id = 'ph_arusha' AND medicine_id = "
        "(SELECT medicine_id FROM inventory WHERE pharmacy_id = 'ph_arusha' ORDER BY id LIMIT 1)");
    // Gives the buyer's last batch by id an expiry in the past with 40 active units, which should
    // raise the expired-stock card.
    conn.exec(
        "UPDATE inventory SET expiry_date = '2020-01-01', quantity = 40, is_active = 1 WHERE id = "
        "(SELECT id FROM inventory WHERE pharmacy_id = 'ph_arusha' ORDER BY id DESC LIMIT 1)");
  }
  const Json answer = get(kCustomers + "/" + linked + "/store-insights");
  EXPECT_EQ(answer["available"], true);
  std::set<std::string> titles;
  for (const Json& card : answer["insights"]) {
    for (const char* key : {"severity", "icon", "title", "message"}) {
      ASSERT_TRUE(card[key].is_string()) << key << " " << card.dump();
    }
    titles.insert(card["title"].get<std::string>());
    // Cards must carry no digits at all, so no quantities or amounts reach the seller.
    for (char c : card["message"].get<std::string>()) {
      EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(c))) << card.dump();
    }
  }
  EXPECT_TRUE(titles.count("Out of stock on some lines")) << answer.dump();
  EXPECT_TRUE(titles.count("Expired stock on the shelf")) << answer.dump();
  EXPECT_EQ(call("GET", kCustomers + "/whc_nobody/store-insights").status, 404);
}

TEST_F(WholesaleCustomers, AComplaintIsAnsweredOnceAndAnEmptyResponseIsRefused) {
  const std::string customer = new_customer("Complaining Clinic")["id"];
  // The complaint is filed through the dev route, since it is the buyer who files it.
  Answer filed = s().dev("/__dev/supplier-complaints", owner(),
                         {{"pharmacy_id", kDar},
                          {"customer_id", customer},
                          {"category", "Short delivery"},
                          {"message", "Two boxes were missing."}});
  ASSERT_EQ(filed.status, 201) << filed.body.dump();
  const std::string respond =
      kWholesale + "/complaints/" + filed.body["id"].get<std::string>() + "/respond";
  const Json listed = get(kCustomers + "/" + customer + "/complaints");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["status"], "open");
  EXPECT_TRUE(listed[0]["seller_response"].is_null());

  // An empty, blank or null response is refused and leaves the complaint open.
  for (const Json& empty : {Json(""), Json("   "), Json(nullptr)}) {
    Answer a = call("POST", respond, {{"seller_response", empty}});
    EXPECT_EQ(a.status, 422) << empty.dump();
    EXPECT_TRUE(a.body["detail"].is_string());
  }
  ASSERT_EQ(call("POST", respond, {{"seller_response", "Sending them today."}}).status, 200);
  const Json after = get(kCustomers + "/" + customer + "/complaints")[0];
  EXPECT_EQ(after["seller_response"], "Sending them today.");
  EXPECT_NE(after["status"], "open");
  // A complaint already answered cannot be answered again.
  EXPECT_EQ(call("POST", respond, {{"seller_response", "Again"}}).status, 409);
  EXPECT_EQ(
      call("POST", kWholesale + "/complaints/whcmp_none/respond", {{"seller_response", "Hello"}})
          .status,
      404);
}

TEST_F(WholesaleCustomers, ProformaIsEditedWhileOpenConvertedOnceAndKeptOnceConverted) {
  const std::string customer = new_customer("Quote Clinic")["id"];
  Answer made = call("POST", kWholesale + "/proforma", proforma_body(customer));
  ASSERT_EQ(made.status, 201) << made.body.dump();
  const std::string path = kWholesale + "/proforma/" + made.body["id"].get<std::string>();
  EXPECT_EQ(made.body["status"], "draft");
  // 10×1500 + 4×250 = 16000. The number starts with "PF-".
  EXPECT_EQ(made.body["amount"].get<double>(), 16000);
  EXPECT_EQ(made.body["proforma_number"].get<std::string>().rfind("PF-", 0), 0u);
  EXPECT_EQ(made.body["customer_name"], "Quote Clinic");

  // A second proforma gets a different number.
  Answer second = call("POST", kWholesale + "/proforma", proforma_body(customer));
  EXPECT_NE(second.body["proforma_number"], made.body["proforma_number"]);

  const Json lines = {
      {{"medicine_name", "Paracetamol 500mg"}, {"quantity", 3}, {"unit_price", 700}}};
  Answer edited = call("PATCH", path, {{"valid_until", "2030-02-28"}, {"items", lines}});
  ASSERT_EQ(edited.status, 200) << edited.body.dump();
  EXPECT_EQ(edited.body["items"].size(), 1u);
  // The edit replaces all lines: 3×700 = 2100.
  EXPECT_EQ(edited.body["amount"].get<double>(), 2100);
  EXPECT_EQ(edited.body["valid_until"], "2030-02-28");

  // A proforma the customer has answered is kept as it was; a sent one may still change.
  auto set_status = [&](const char* status) {
    auto conn = db::Connection::open(s().db_path());
    auto st = conn.prepare("UPDATE wholesale_proformas SET status = ? WHERE id = ?");
    st.bind(1, status).bind(2, made.body["id"].get<std::string>());
    st.run();
  };
  // A rejected proforma refuses edits with 409, while one marked sent may still be edited.
  set_status("rejected");
  EXPECT_EQ(call("PATCH", path, {{"items", lines}}).status, 409);
  set_status("sent");
  EXPECT_EQ(call("PATCH", path, {{"items", lines}}).status, 200);

  const struct {
    const char* why;
    Json body;
  } refusals[] = {
      {"no lines", {{"items", Json::array()}}},
      {"zero price", {{"items", {{{"medicine_name", "X"}, {"quantity", 1}, {"unit_price", 0}}}}}},
      {"part of a unit",
       {{"items", {{{"medicine_name", "X"}, {"quantity", 1.5}, {"unit_price", 9}}}}}},
      {"unknown medicine",
       {{"items",
         {{{"medicine_name", "X"},
           {"quantity", 1},
           {"unit_price", 9},
           {"medicine_id", "m_none"}}}}}},
      {"not a date", {{"valid_until", "soon"}}},
  };
  for (const auto& r : refusals) {
    EXPECT_EQ(call("PATCH", path, r.body).status, 422) << r.why;
  }
  // None of the refused edits changed the amount of 2100.
  EXPECT_EQ(get(path)["amount"].get<double>(), 2100);

  Answer removed = call("DELETE", kWholesale + "/proforma/" + second.body["id"].get<std::string>());
  EXPECT_EQ(removed.status, 204);
  EXPECT_EQ(call("GET", kWholesale + "/proforma/" + second.body["id"].get<std::string>()).status,
            404);
}

TEST_F(WholesaleCustomers, InvoiceDraftsAreKeptUpdatedListedByTypeAndDiscarded) {
  const std::string customer = new_customer("Draft Clinic")["id"];
  const std::string drafts = kWholesale + "/invoice-drafts";
  Answer made = call("POST", drafts,
                     {{"draft_type", "invoice"},
                      {"customer_id", customer},
                      {"items",
                       {{{"medicine_name", "Amoxicillin"},
                         {"quantity", 2},
                         {"unit_price", 1500},
                         {"medicine_id", nullptr}}}},
                      {"discount_percent", 10},
                      {"notes", "Deliver Monday"}});
  ASSERT_EQ(made.status, 201) << made.body.dump();
  const std::string path = drafts + "/" + made.body["id"].get<std::string>();
  EXPECT_EQ(made.body["draft_type"], "invoice");
  EXPECT_TRUE(made.body["updated_at"].is_string());
  // A draft may have no customer.
  ASSERT_EQ(call("POST", drafts, {{"draft_type", "proforma"}, {"customer_id", nullptr}}).status,
            201);

  // Only the keys sent change: customer and discount stay, notes become null and items become
  // empty.
  Answer patched = call("PATCH", path, {{"notes", nullptr}, {"items", Json::array()}});
  ASSERT_EQ(patched.status, 200) << patched.body.dump();
  EXPECT_EQ(patched.body["customer_id"], customer);
  EXPECT_EQ(patched.body["discount_percent"].get<double>(), 10);
  EXPECT_TRUE(patched.body["notes"].is_null());
  EXPECT_EQ(patched.body["items"], Json::array());

  for (const Json& row : get(drafts)) EXPECT_TRUE(row["draft_type"].is_string()) << row.dump();
  for (const Json& row : get(drafts + "?draft_type=invoice"))
    EXPECT_EQ(row["draft_type"], "invoice");
  // The invoice-type list must have this draft first.
  EXPECT_EQ(get(drafts + "?draft_type=invoice")[0]["id"], made.body["id"]);

  const struct {
    const char* why;
    Json body;
    int status;
  } refusals[] = {
      {"unknown kind", {{"draft_type", "receipt"}}, 422},
      {"unknown customer", {{"customer_id", "whc_nobody"}}, 404},
      {"lines not a list", {{"items", "two boxes"}}, 422},
      {"discount over 100", {{"discount_percent", 150}}, 422},
  };
  // The refused posts must add no draft.
  const size_t kept = get(drafts).size();
  for (const auto& r : refusals) {
    Answer a = call("POST", drafts, r.body);
    EXPECT_EQ(a.status, r.status) << r.why;
    EXPECT_TRUE(a.body["detail"].is_string()) << r.why;
  }
  EXPECT_EQ(get(drafts).size(), kept);

  EXPECT_EQ(call("DELETE", path).status, 204);
  EXPECT_EQ(call("GET", path).status, 404);
  EXPECT_EQ(call("PATCH", path, {{"notes", "late"}}).status, 404);
}

TEST_F(WholesaleCustomers, ConvertMakesOneInvoiceAndTheConvertedProformaStaysAsItIs) {
  const std::string customer = new_customer("Convert Clinic", {{"credit_period_days", 14}})["id"];
  Answer made = call("POST", kWholesale + "/proforma", proforma_body(customer));
  ASSERT_EQ(made.status, 201) << made.body.dump();
  const std::string id = made.body["id"];
  const std::string path = kWholesale + "/proforma/" + id;

  // Conversion copies the proforma's two lines and the 16000 into an unpaid invoice with a due
  // date.
  Answer invoice = call("POST", path + "/convert");
  ASSERT_EQ(invoice.status, 201) << invoice.body.dump();
  EXPECT_EQ(invoice.body["from_proforma_id"], id);
  EXPECT_EQ(invoice.body["customer_id"], customer);
  EXPECT_EQ(invoice.body["amount"].get<double>(), 16000);
  EXPECT_EQ(invoice.body["items"].size(), 2u);
  EXPECT_EQ(invoice.body["status"], "unpaid");
  EXPECT_TRUE(invoice.body["due_at"].is_string());

  const Json converted = get(path);
  EXPECT_EQ(converted["status"], "converted");
  EXPECT_EQ(converted["converted_to_invoice_id"], invoice.body["id"]);
  // Only the converted invoice makes up the outstanding amount.
  EXPECT_EQ(get(kCustomers + "/" + customer)["outstanding"].get<double>(), 16000);

  const struct {
    const char* method;
    std::string path;
    Json body;
  } refused[] = {
      {"POST", path + "/convert", nullptr},
      {"PATCH", path, {{"valid_until", "2031-01-01"}}},
      {"DELETE", path, nullptr},
  };
  // Converting, editing or deleting a converted proforma is refused with 409, and no second
  // invoice appears.
  for (const auto& r : refused) {
    Answer a = call(r.method, r.path, r.body);
    EXPECT_EQ(a.status, 409) << r.method << " " << r.path;
    EXPECT_TRUE(a.body["detail"].is_string());
  }
  EXPECT_EQ(get(kWholesale + "/invoices?customer_id=" + customer).size(), 1u);
  EXPECT_EQ(get(kCustomers + "/" + customer)["outstanding"].get<double>(), 16000);
}

TEST_F(WholesaleCustomers, AccountPaymentSettlesTheEarliestDueFirstAndReportsWhatIsLeft) {
  const std::string customer = new_customer("Account Clinic")["id"];
  const std::string account = kCustomers + "/" + customer;
  ASSERT_EQ(call("POST", account + "/opening-balance", {{"amount", 10000}}).status, 201);
  // Creates a one-unit invoice at the given price and due date.
  auto invoice = [&](const char* due, double price) {
    Answer a =
        call("POST", kWholesale + "/invoices",
             {{"customer_id", customer},
              {"due_at", due},
              {"items", {{{"medicine_name", "Gloves"}, {"quantity", 1}, {"unit_price", price}}}}});
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body["id"].get<std::string>();
  };
  // The later-due invoice is made first, so settling by creation order would give a different
  // split from settling by due date.
  const std::string later = invoice("2030-01-10", 2000);
  const std::string earlier = invoice("2030-01-05", 3000);

  Answer first = call("POST", account + "/payments",
                      {{"amount", 4000}, {"method", "Cash"}, {"auto_allocate", true}});
  ASSERT_EQ(first.status, 201) << first.body.dump();
  // 4000 goes 3000 to the earlier-due invoice, then 1000 to the later one, with nothing left.
  const Json expected = {{{"invoice_id", earlier}, {"amount", 3000.0}},
                         {{"invoice_id", later}, {"amount", 1000.0}}};
  EXPECT_EQ(first.body["allocations"], expected);
  EXPECT_EQ(first.body["unallocated_amount"].get<double>(), 0);

  Answer rest = call("POST", account + "/payments",
                     {{"amount", 11000}, {"method", "Cash"}, {"auto_allocate", true}});
  ASSERT_EQ(rest.status, 201) << rest.body.dump();
  // Only 1000 is still owed on invoices, so 11000 gives one allocation and 10000 unallocated. With
  // the opening balance, 10000 + 2000 + 3000 = 15000 paid in total, so outstanding is 0.
  EXPECT_EQ(rest.body["allocations"].size(), 1u);
  EXPECT_EQ(rest.body["unallocated_amount"].get<double>(), 10000);
  EXPECT_EQ(get(account)["outstanding"].get<double>(), 0);
  for (const Json& inv : get(kWholesale + "/invoices?customer_id=" + customer)) {
    EXPECT_EQ(inv["status"], "paid") << inv.dump();
  }

  // At this point even an amount of 1 is expected to be refused.
  for (const Json& amount : {Json(1), Json(0), Json(-5)}) {
    Answer a = call("POST", account + "/payments", {{"amount", amount}, {"auto_allocate", true}});
    EXPECT_EQ(a.status, 422) << amount.dump();
    EXPECT_TRUE(a.body["detail"].is_string());
  }
}

// The offline queue resends a write whose answer was lost with the same key: the second
// send answers as the first did and changes nothing.
TEST_F(WholesaleCustomers, EveryWriteResentWithItsKeyChangesNothing) {
  const std::string customer = new_customer("Resend Clinic")["id"];
  const std::string account = kCustomers + "/" + customer;
  const std::string proforma =
      kWholesale + "/proforma/" +
      call("POST", kWholesale + "/proforma", proforma_body(customer)).body["id"].get<std::string>();
  const std::string doomed =
      kWholesale + "/proforma/" +
      call("POST", kWholesale + "/proforma", proforma_body(customer)).body["id"].get<std::string>();
  const std::string drafts = kWholesale + "/invoice-drafts";
  // A draft with only notes, made to be patched and then deleted below.
  const std::string draft =
      drafts + "/" + call("POST", drafts, {{"notes", "x"}}).body["id"].get<std::string>();
  Answer complaint = s().dev("/__dev/supplier-complaints", owner(),
                             {{"pharmacy_id", kDar},
                              {"customer_id", customer},
                              {"category", "Damaged"},
                              {"message", "A cracked bottle."}});
  const std::string respond =
      kWholesale + "/complaints/" + complaint.body["id"].get<std::string>() + "/respond";

  const struct {
    const char* method;
    std::string path;
    Json body;
    // A read that shows the write's effect. It is taken between the two sends.
    std::string read;  // what the write changes
  } writes[] = {
      {"POST", kCustomers, {{"name", "Once Only"}, {"phone", "0711 000 222"}}, kCustomers},
      {"PATCH", account, {{"contact_name", "Zawadi"}}, account},
      {"POST", account + "/suspend?suspended=true", nullptr, account},
      {"POST", account + "/suspend?suspended=false", nullptr, account},
      {"POST", account + "/notes", {{"body", "Called about the order"}}, account},
      {"POST", account + "/opening-balance", {{"amount", 5000}}, account + "/ledger"},
      {"POST",
       account + "/payments",
       {{"amount", 1000}, {"auto_allocate", true}},
       account + "/ledger"},
      {"POST", kWholesale + "/proforma", proforma_body(customer), kWholesale + "/proforma"},
      {"PATCH", proforma, {{"valid_until", "2031-03-01"}}, proforma},
      {"POST", proforma + "/convert", nullptr, kWholesale + "/invoices?customer_id=" + customer},
      {"DELETE", doomed, nullptr, kWholesale + "/proforma"},
      {"POST", drafts, {{"draft_type", "proforma"}}, drafts},
      {"PATCH", draft, {{"notes", "y"}}, draft},
      {"DELETE", draft, nullptr, drafts},
      {"POST", respond, {{"seller_response", "Replacing it."}}, account + "/complaints"},
  };
  // Gives each write its own key, "resend-1", "resend-2" and so on, so no two writes share one.
  int n = 0;
  for (const auto& w : writes) {
    const std::string key = "resend-" + std::to_string(++n);
    Answer first = call(w.method, w.path, w.body, key);
    // The first send must succeed, or the resend comparison means nothing.
    ASSERT_GE(first.status, 200) << w.method << " " << w.path << " " << first.body.dump();
    ASSERT_LT(first.status, 300) << w.method << " " << w.path << " " << first.body.dump();
    // Read after the first send, so any difference can only come from the resend.
    const Json before = get(w.read);
    Answer again = call(w.method, w.path, w.body, key);
    EXPECT_EQ(again.status, first.status) << w.method << " " << w.path;
    // The resend must repeat the first answer exactly, including the same created id.
    EXPECT_EQ(again.body, first.body) << w.method << " " << w.path;
    EXPECT_EQ(get(w.read), before) << w.method << " " << w.path;
  }
}

}  // namespace
}  // namespace zelnar::backend::testing
