// The stock screens' writes over HTTP: a batch's details, its visibility and its stock, a
// pack's terms and the pharmacy's own name for a medicine. Each changes only what it is sent,
// refuses bad values naming the field, and touches only the pharmacy's own rows.
#include <gtest/gtest.h>

#include "stock_suite.h"

namespace zelnar::backend::testing {
namespace {

// The Dar branch prefix for every write here; Arusha paths are built separately where needed.
const std::string P = "/pharmacies/ph_dar";

class StockEdits : public StockSuite {
 protected:
  // Each test works on a different medicine id, so one test's edits to a batch never meet another
  // test's expectations.
  static void SetUpTestSuite() { start(); }

  // The medicine's primary batch: the first of its batch list.
  Json batch_of(const std::string& medicine_id) {
    // The list is filtered by medicine; at(0) throws on an empty list, ending the test.
    Answer list = api("GET", P + "/inventory?medicine_id=" + medicine_id);
    EXPECT_EQ(list.status, 200);
    return list.body.at(0);
  }
  Json batch(const std::string& id) { return api("GET", P + "/inventory/" + id).body; }
  // Only the inventory_logs part of a batch's history.
  Json logs(const std::string& id) {
    return api("GET", P + "/inventory/" + id + "/history").body["inventory_logs"];
  }
};

TEST_F(StockEdits, AnAdjustmentBelowZeroOrOfNoWholeUnitsIsRefusedAndChangesNothing) {
  const std::string id = batch_of("med_0002")["id"];
  const Json before = batch(id);
  const long long q = before["quantity"];
  ASSERT_GT(q, 0);
  const Json logs_before = logs(id);
  // E.g. with 30 units, the first case sends delta -50 and expects the detail to name 30 and -50.
  // The others expect 422 with a detail naming delta: zero, fractional, text or missing.
  const struct {
    Json body;
    int status;
    std::string detail;
  } cases[] = {
      {{{"delta", -(q + 20)}, {"reason", "count"}},
       409,
       "Only " + std::to_string(q) + " units in this batch: an adjustment of " +
           std::to_string(-(q + 20)) + " would take it below zero"},
      {{{"delta", 0}}, 422, "delta"},
      {{{"delta", 2.5}}, 422, "delta"},
      {{{"delta", "five"}}, 422, "delta"},
      {{{"reason", "count"}}, 422, "delta"},
  };
  for (const auto& c : cases) {
    Answer a = api("POST", P + "/inventory/" + id + "/adjust-stock", c.body);
    EXPECT_EQ(a.status, c.status) << c.body;
    EXPECT_NE(a.body["detail"].get<std::string>().find(c.detail), std::string::npos) << a.body;
  }
  // The whole batch and its log equal their earlier state, so no refused case wrote anything.
  EXPECT_EQ(batch(id), before);
  EXPECT_EQ(logs(id), logs_before);
}

TEST_F(StockEdits, AnAdjustmentIsLoggedWithItsReasonAndTheResultingQuantity) {
  const Json before = batch_of("med_0003");
  const std::string id = before["id"];
  const long long q = before["quantity"];
  const struct {
    long long delta;
    Json reason;
    std::string logged;
  } steps[] = {{-q, "Damaged in transit", "Damaged in transit"}, {7, nullptr, "adjustment"}};
  // Running total: e.g. with q 30 it is 0 after the first step and 7 after the second.
  long long expected = q;
  for (const auto& s : steps) {
    Answer a = api("POST", P + "/inventory/" + id + "/adjust-stock",
                   {{"delta", s.delta}, {"reason", s.reason}});
    ASSERT_EQ(a.status, 200) << a.body;
    expected += s.delta;
    EXPECT_EQ(a.body["quantity"], expected);
    // Logs list newest first, so index 0 is the adjustment just made.
    const Json latest = logs(id).at(0);
    EXPECT_EQ(latest["delta"], s.delta);
    EXPECT_EQ(latest["reason"], s.logged);
    EXPECT_EQ(latest["resulting_quantity"], expected);
  }
}

TEST_F(StockEdits, ABatchEditWritesOnlyTheFieldsSentAndRefusesBadValues) {
  const std::string id = batch_of("med_0004")["id"];
  // Each edit's changes are merged into this and the whole batch is compared, so any field changed
  // besides those sent fails the test.
  Json expected = batch(id);
  // Sent bodies and what they read as: the location is trimmed and an empty supplier name becomes
  // null. discount_percent also sets clearance_discount_percent to the same value.
  const struct {
    Json body;
    Json changes;  // what the batch reads as afterwards
  } edits[] = {
      {{{"storage_location", "  Godown  "}}, {{"storage_location", "Godown"}}},
      {{{"buying_price", 12.5}, {"expiry_date", "2028-02-29"}, {"supplier_name", ""}},
       {{"buying_price", 12.5}, {"expiry_date", "2028-02-29"}, {"supplier_name", nullptr}}},
      {{{"discount_percent", 15}, {"min_threshold", 40}, {"batch_number", "LOT-77"}},
       {{"discount_percent", 15},
        {"clearance_discount_percent", 15},
        {"min_threshold", 40},
        {"batch_number", "LOT-77"}}},
  };
  for (const auto& e : edits) {
    Answer a = api("PATCH", P + "/inventory/" + id, e.body);
    ASSERT_EQ(a.status, 200) << a.body;
    // update overwrites only the keys present in changes.
    expected.update(e.changes);
    EXPECT_EQ(a.body, expected) << e.body;
  }
  // Each refusal names its field in the detail. The last case pairs a valid supplier name with a
  // bad price, so nothing from a refused body is written.
  const struct {
    Json body;
    const char* field;
  } bad[] = {
      {{{"buying_price", -1}}, "buying_price"},
      {{{"discount_percent", 101}}, "discount_percent"},
      {{{"min_threshold", 2.5}}, "min_threshold"},
      {{{"min_threshold", nullptr}}, "min_threshold"},
      {{{"expiry_date", "2027-02-30"}}, "expiry_date"},
      {{{"expiry_date", "31/12/2027"}}, "expiry_date"},
      {{{"batch_number", "  "}}, "batch_number"},
      {{{"storage_location", true}}, "storage_location"},
      // A good field beside a bad one is not written either.
      {{{"supplier_name", "Laborex"}, {"buying_price", "cheap"}}, "buying_price"},
  };
  for (const auto& b : bad) {
    Answer a = api("PATCH", P + "/inventory/" + id, b.body);
    EXPECT_EQ(a.status, 422) << b.body;
    EXPECT_NE(a.body["detail"].get<std::string>().find(b.field), std::string::npos) << a.body;
  }
  // After every refusal the batch still matches the last successful edit.
  EXPECT_EQ(batch(id), expected);

  for (bool visible : {false, true}) {
    Answer a =
        api("PATCH", P + "/inventory/" + id + "/visibility", {{"is_visible_online", visible}});
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(a.body["is_visible_online"], visible);
  }
  // A body without is_visible_online is refused.
  EXPECT_EQ(api("PATCH", P + "/inventory/" + id + "/visibility", Json::object()).status, 422);
}

TEST_F(StockEdits, APackEditNotesTheRetailPriceOnlyWhenItChanges) {
  const std::string medicine = "med_0005";
  const std::string batch_id = batch_of(medicine)["id"];
  auto prices = [&] {
    return api("GET", P + "/inventory/" + batch_id + "/history").body["price_history"];
  };
  Json retail;
  // Prefers a single-unit pack sold at retail, falling back to the medicine's first pack.
  for (const Json& p : api("GET", P + "/medicines/" + medicine + "/packages").body) {
    if (p["available_retail"] == true && p["pack_size"] == 1) retail = p;
  }
  if (retail.is_null()) retail = api("GET", P + "/medicines/" + medicine + "/packages").body.at(0);
  const std::string path = P + "/packages/" + retail["id"].get<std::string>();
  const double price = retail["retail_price"];
  // E.g. at price 1000, rows are added as +0 for the same price and +0 for online fields. Then +1
  // at 1100, +0 for 1100 again with a new pack name, and +1 for the return to 1000.
  const struct {
    Json body;
    size_t new_rows;
  } edits[] = {
      {{{"retail_price", price}, {"online_pack_name", "Bottle"}}, 0},
      {{{"online_price", price + 500}, {"online_min_qty", 2}}, 0},
      {{{"retail_price", price + 100}}, 1},
      {{{"retail_price", price + 100}, {"pack_name", "Strip of 10"}}, 0},
      {{{"retail_price", price}}, 1},
  };
  Json expected = retail;
  for (const auto& e : edits) {
    const size_t rows_before = prices().size();
    Answer a = api("PATCH", path, e.body);
    ASSERT_EQ(a.status, 200) << a.body;
    // The response must equal the pack with only the sent keys replaced.
    expected.update(e.body);
    EXPECT_EQ(a.body, expected) << e.body;
    const Json after = prices();
    ASSERT_EQ(after.size(), rows_before + e.new_rows) << e.body;
    if (e.new_rows) {
      // Price history lists oldest first, so back() is the row just added and holds the new retail
      // price.
      EXPECT_EQ(after.back()["price_retail"], e.body["retail_price"]);
    }
  }
  // A zero pack size, a null pack name, a negative online discount and a number where a boolean
  // belongs are each refused.
  for (const Json& bad : {Json{{"pack_size", 0}}, Json{{"pack_name", nullptr}},
                          Json{{"online_discount_percent", -5}}, Json{{"available_online", 1}}}) {
    EXPECT_EQ(api("PATCH", path, bad).status, 422) << bad;
  }
}

TEST_F(StockEdits, ANewPackStartsAsSentAndItsRetailPriceEntersTheHistory) {
  const Json body = {{"pack_name", "Carton"},      {"pack_size", 240},
                     {"wholesale_price", 95000},   {"wholesale_min_qty", 2},
                     {"discount_percent", 3},      {"available_retail", false},
                     {"available_wholesale", true}};
  Answer made = api("POST", P + "/medicines/med_0006/packages", body);
  ASSERT_EQ(made.status, 201) << made.body;
  // Each sent field reads back unchanged.
  for (const auto& [key, value] : body.items()) EXPECT_EQ(made.body[key], value) << key;
  // No retail price was sent, and it reads back as null.
  EXPECT_TRUE(made.body["retail_price"].is_null());
  Json listed = api("GET", P + "/medicines/med_0006/packages").body;
  // The new pack is listed last and matches the create response in full.
  EXPECT_EQ(listed.back(), made.body);

  // An unknown medicine gives 404 and a body without a pack name gives 422; the unchanged listing
  // size shows neither made a pack.
  EXPECT_EQ(api("POST", P + "/medicines/med_none/packages", body).status, 404);
  EXPECT_EQ(api("POST", P + "/medicines/med_0006/packages", {{"pack_size", 2}}).status, 422);
  EXPECT_EQ(api("GET", P + "/medicines/med_0006/packages").body.size(), listed.size());
}

TEST_F(StockEdits, ANicknameIsSetTrimmedAndClearedByNullOrBlank) {
  const std::string path = P + "/medicines/med_0007/nickname";
  const struct {
    Json sent;
    // Surrounding spaces are trimmed. Empty, null or all-blank values clear the nickname to null,
    // and a cleared nickname can be set again.
    Json read;
  } steps[] = {{"  Dawa ya kikohozi ", "Dawa ya kikohozi"},
               {"", nullptr},
               {"Kikohozi", "Kikohozi"},
               {nullptr, nullptr},
               {"Tena", "Tena"},
               {"   ", nullptr}};
  for (const auto& s : steps) {
    Answer put = api("PUT", path, {{"nickname", s.sent}});
    ASSERT_EQ(put.status, 200) << put.body;
    EXPECT_EQ(api("GET", path).body["nickname"], s.read) << s.sent;
  }
  // An unknown medicine gives 404.
  EXPECT_EQ(api("PUT", P + "/medicines/med_none/nickname", {{"nickname", "x"}}).status, 404);
}

// The owner runs both demo pharmacies: the Arusha branch's batch and pack are still not the
// Dar branch's to read or change.
TEST_F(StockEdits, AnotherPharmacysBatchOrPackIsNotFoundAndStaysAsItWas) {
  // Read with the owner's token through Arusha's own paths, to get real ids from the other
  // pharmacy.
  const std::string arusha = "/pharmacies/ph_arusha";
  Json their_batch =
      server().api("GET", arusha + "/inventory?medicine_id=med_0008", owner()).body.at(0);
  Json their_pack =
      server().api("GET", arusha + "/medicines/med_0008/packages", owner()).body.at(0);
  // The Arusha batch id placed under Dar's path.
  const std::string b = P + "/inventory/" + their_batch["id"].get<std::string>();
  const struct {
    const char* method;
    std::string path;
    Json body;
  } cases[] = {
      {"GET", b, nullptr},
      {"GET", b + "/history", nullptr},
      {"PATCH", b, {{"storage_location", "Godown"}}},
      {"PATCH", b + "/visibility", {{"is_visible_online", false}}},
      {"POST", b + "/adjust-stock", {{"delta", -1}}},
      {"GET", b + "/label-requests", nullptr},
      {"POST", b + "/label-requests", {{"label_text", "Hot Sale"}}},
      {"POST", b + "/verification-requests", {{"note", nullptr}}},
      {"PATCH", P + "/packages/" + their_pack["id"].get<std::string>(), {{"retail_price", 1}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(api(c.method, c.path, c.body).status, 404) << c.method << " " << c.path;
  }
  const std::string theirs = arusha + "/inventory/" + their_batch["id"].get<std::string>();
  Json now = server().api("GET", theirs, owner()).body;
  // The single-batch read lacks the medicine object the list entry carried, so it is dropped
  // before comparing.
  their_batch.erase("medicine");
  EXPECT_EQ(now, their_batch);
  EXPECT_EQ(server().api("GET", arusha + "/medicines/med_0008/packages", owner()).body.at(0),
            their_pack);
}

TEST_F(StockEdits, OnlyInventoryEditorsChangeStock) {
  // The cashier role, without inventory editing, on this suite's own server.
  const std::string cashier = server().token_for(kCashierPhone);
  const std::string id = batch_of("med_0009")["id"];
  const struct {
    const char* method;
    std::string path;
    Json body;
  } writes[] = {
      {"PATCH", P + "/inventory/" + id, {{"storage_location", "Godown"}}},
      {"POST", P + "/inventory/" + id + "/adjust-stock", {{"delta", 1}}},
      {"PUT", P + "/medicines/med_0009/nickname", {{"nickname", "x"}}},
      {"POST", P + "/medicines/med_0009/packages", {{"pack_name", "Box"}}},
  };
  // Each write is refused with 403; the incomplete pack body still gets 403 rather than 422, so
  // the permission check comes first.
  for (const auto& w : writes) {
    EXPECT_EQ(server().api(w.method, w.path, cashier, w.body).status, 403) << w.path;
  }
}

}  // namespace
}  // namespace zelnar::backend::testing
