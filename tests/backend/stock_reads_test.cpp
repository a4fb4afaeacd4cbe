// The stock screens' reads over HTTP, checked against each other: the summary's totals are
// those of the batch list, a medicine whose wholesale pack was made first still carries its
// retail pack, the batch history adds up with the top-products line, and the demo stock
// holds every state the screens show.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "common/time_text.h"
#include "stock_suite.h"

namespace zelnar::backend::testing {
namespace {

// Every path in this file goes under this pharmacy, and each test reads the same demo data.
const std::string P = "/pharmacies/ph_dar";

// Fetches the summary and the batch list once per suite, and the tests compare them. None of the
// tests here writes, so the two snapshots stay true to the server for the whole suite.
class StockReads : public StockSuite {
 protected:
  // Starts the backend without --simulate, because only read routes are used.
  static void SetUpTestSuite() {
    start();
    summary_ = api("GET", P + "/inventory/summary").body;
    batches_ = api("GET", P + "/inventory").body;
  }
  Answer get(const std::string& path) { return api("GET", path); }

  // Raw bodies of the two reads, shared by every test of the suite and filled before the first
  // test runs.
  static inline Json summary_;
  static inline Json batches_;
};

// Rebuilds each medicine's totals from the batch list alone, then requires the summary row to
// carry exactly the same numbers.
TEST_F(StockReads, SummaryTotalsAreThoseOfTheBatchList) {
  ASSERT_TRUE(summary_.is_array());
  ASSERT_TRUE(batches_.is_array());
  struct Totals {
    // threshold stays -1 until the first batch is seen. count includes inactive batches, since the
    // summary's batch_count is compared against it unfiltered.
    long long quantity = 0, count = 0, threshold = -1;
    Json earliest;
  };
  // The batch list runs by medicine, then expiry: a medicine's first batch is its primary one.
  std::map<std::string, Totals> by_medicine;
  for (const Json& b : batches_) {
    // operator[] creates a zeroed Totals the first time a medicine_id appears.
    Totals& t = by_medicine[b["medicine_id"]];
    // Only the first batch, the primary one, gives the threshold. The post-increment still counts
    // every batch, including the first.
    if (t.count++ == 0) t.threshold = b["min_threshold"];
    // Inactive batches add to batch_count but not to the quantity, so a medicine with 5 active
    // units and 7 inactive expects total_quantity 5.
    if (b["is_active"] == true) t.quantity += b["quantity"].get<long long>();
    // The earliest expiry skips inactive, empty and undated batches. Dates are compared as text,
    // which orders them correctly for YYYY-MM-DD strings, so an active batch at 2025-03-01 with 4
    // units beats one at 2025-06-01.
    if (b["is_active"] == true && b["quantity"] > 0 && !b["expiry_date"].is_null() &&
        (t.earliest.is_null() || b["expiry_date"] < t.earliest)) {
      t.earliest = b["expiry_date"];
    }
  }
  // Equal sizes, together with at() below (which throws on an unknown id), make the summary's
  // medicines the same set as the batch list's.
  ASSERT_EQ(summary_.size(), by_medicine.size());
  for (const Json& row : summary_) {
    const Totals& t = by_medicine.at(row["medicine_id"]);
    EXPECT_EQ(row["total_quantity"], t.quantity) << row["medicine_id"];
    EXPECT_EQ(row["batch_count"], t.count) << row["medicine_id"];
    EXPECT_EQ(row["earliest_expiry_date"], t.earliest) << row["medicine_id"];
    EXPECT_EQ(row["min_threshold"], t.threshold) << row["medicine_id"];
    // The embedded medicine object must belong to the row it sits in.
    EXPECT_EQ(row["medicine"]["id"], row["medicine_id"]);
  }
}

TEST_F(StockReads, SummaryRowsCarryTheMedicineAndEveryPackField) {
  const char* const medicine_keys[] = {"generic_name", "brand_name",       "strength",
                                       "category",     "subcategory",      "dosage_form",
                                       "images",       "is_tmda_verified", "is_controlled"};
  const char* const package_keys[] = {"id",
                                      "pack_name",
                                      "pack_size",
                                      "retail_price",
                                      "available_retail",
                                      "online_pack_name",
                                      "online_pack_size",
                                      "online_price",
                                      "online_min_qty",
                                      "online_discount_percent",
                                      "available_online",
                                      "wholesale_price",
                                      "wholesale_min_qty",
                                      "discount_percent",
                                      "available_wholesale",
                                      "is_active"};
  // Counts rows whose first pack is a wholesale one, the case the retail check below is about.
  int wholesale_first = 0;
  for (const Json& row : summary_) {
    for (const char* key : medicine_keys) EXPECT_TRUE(row["medicine"].contains(key)) << key;
    // A row without packs would make packages[0] below meaningless, so the test stops here.
    ASSERT_FALSE(row["packages"].empty()) << row["medicine_id"];
    for (const Json& pack : row["packages"]) {
      for (const char* key : package_keys) EXPECT_TRUE(pack.contains(key)) << key;
    }
    const Json& first = row["packages"][0];
    // Rows whose first pack is not wholesale have nothing more to check.
    if (first["available_wholesale"] != true) continue;
    ++wholesale_first;
    // The retail pack is still there, after the wholesale one.
    const auto retail =
        std::find_if(row["packages"].begin(), row["packages"].end(), [](const Json& p) {
          // A retail pack means retail-available, not wholesale, and priced.
          return p["available_retail"] == true && p["available_wholesale"] == false &&
                 !p["retail_price"].is_null();
        });
    // If the first pack is itself not retail-available, the row is not required to have a separate
    // retail pack.
    const bool unpriced = first["available_retail"] == false;
    EXPECT_TRUE(unpriced || retail != row["packages"].end()) << row["medicine_id"];
  }
  // Needs more than five such rows, so the check above cannot pass on no cases at all.
  EXPECT_GT(wholesale_first, 5);
}

TEST_F(StockReads, TheFullMedicineRecordAndTheSearch) {
  Answer one = get("/medicines/med_0001");
  ASSERT_EQ(one.status, 200);
  for (const char* key :
       {"id", "generic_name", "brand_name", "strength", "dosage_form", "volume", "category",
        "subcategory", "description", "images", "rating_average", "rating_count", "is_prescription",
        "is_controlled", "company", "company_id", "is_tmda_verified", "tmda_registration_number"}) {
    EXPECT_TRUE(one.body.contains(key)) << key;
  }
  // The demo medicine has no locked fields, which the server reports as an empty array rather than
  // leaving the key out.
  EXPECT_EQ(one.body["locked_fields"], Json::array());
  EXPECT_EQ(one.body["company"]["id"], one.body["company_id"]);
  EXPECT_TRUE(one.body["company"]["name"].is_string());
  EXPECT_TRUE(one.body["company"].contains("country"));
  EXPECT_EQ(get("/medicines/med_none").status, 404);

  // Each search must return between least and most results. The PARACETAMOL case needs exactly 2,
  // so matching ignores case and limit caps the list. %25 is an encoded percent sign: it and _
  // must match nothing, so they are taken as literal characters. limit=0 gives an empty list.
  const struct {
    std::string query;
    size_t least, most;
  } searches[] = {{"q=panadol", 1, 100},
                  {"q=PARACETAMOL&limit=2", 2, 2},
                  {"q=%25", 0, 0},
                  {"q=_", 0, 0},
                  {"q=amox&limit=0", 0, 0}};
  for (const auto& s : searches) {
    Answer found = get("/medicines?" + s.query);
    ASSERT_EQ(found.status, 200) << s.query;
    EXPECT_GE(found.body.size(), s.least) << s.query;
    EXPECT_LE(found.body.size(), s.most) << s.query;
    for (const Json& m : found.body) EXPECT_TRUE(m.contains("company")) << s.query;
  }
  // A negative limit is refused outright rather than read as "no limit".
  EXPECT_EQ(get("/medicines?q=a&limit=-1").status, 400);
}

// What the history counts as sold from a medicine's batches is what its top-products line says
// it sold at the counter this year, and its profit is the takings less the batches' cost.
TEST_F(StockReads, BatchHistoryAndTheMedicinesTopProductsLineAgree) {
  // Takes the year's best seller, then asks the same report for that medicine alone.
  const Json top = get(P + "/reports/top-products?period=year&limit=1").body["products"];
  ASSERT_EQ(top.size(), 1u);
  const std::string medicine = top[0]["medicine_id"];
  Answer line = get(P + "/reports/top-products?period=year&medicine_id=" + medicine);
  ASSERT_EQ(line.status, 200);
  ASSERT_EQ(line.body["products"].size(), 1u);
  const Json& product = line.body["products"][0];
  EXPECT_EQ(product["medicine_id"], medicine);
  long long sold = 0;
  double cost = 0;
  // Walks every batch of that medicine from the suite's batch list and sums the history's sales.
  for (const Json& b : batches_) {
    if (b["medicine_id"] != medicine) continue;
    Answer h = get(P + "/inventory/" + b["id"].get<std::string>() + "/history");
    ASSERT_EQ(h.status, 200);
    for (const char* key : {"purchase_history", "sales_history", "inventory_logs", "price_history",
                            "related_medicines"}) {
      EXPECT_TRUE(h.body[key].is_array()) << key;
    }
    // Each demo batch has exactly one purchase record, and at most six related medicines are
    // returned.
    EXPECT_LE(h.body["related_medicines"].size(), 6u);
    EXPECT_EQ(h.body["purchase_history"].size(), 1u);
    sold += h.body["total_sold"].get<long long>();
    // Cost is priced per batch: 12 units sold from a batch bought at 800 add 9600, so batches at
    // different buying prices are weighted correctly.
    cost += h.body["total_sold"].get<double>() * b["buying_price"].get<double>();
  }
  EXPECT_EQ(product["units_sold"], sold);
  // Allows for floating-point rounding between the two sums.
  EXPECT_NEAR(product["cost"].get<double>(), cost, 0.01);
  EXPECT_GT(product["margin_percent"].get<double>(), 0);
  EXPECT_LT(product["margin_percent"].get<double>(), 100);

  // An unknown medicine gives an empty products list.
  Answer none = get(P + "/reports/top-products?period=year&medicine_id=med_none");
  EXPECT_EQ(none.body["products"], Json::array());
}

TEST_F(StockReads, TheDemoStockHoldsEveryStateTheScreensShow) {
  // The first ten characters give today's date as YYYY-MM-DD, comparable as text with expiry
  // dates.
  const std::string today = now_time_text().substr(0, 10);
  // 86400 seconds make a day, so this is the date 90 days from now.
  const std::string in_90_days = time_from_epoch(now_epoch_seconds() + 90 * 86400).substr(0, 10);
  int low = 0, out = 0, expiring = 0, expired = 0, online = 0, several = 0;
  for (const Json& row : summary_) {
    const long long qty = row["total_quantity"];
    // Each comparison adds 0 or 1. Low means some stock but no more than the threshold, so 3 units
    // at threshold 10 counts as low, while 0 units counts only as out.
    low += qty > 0 && qty <= row["min_threshold"].get<long long>();
    out += qty <= 0;
    several += row["batch_count"] > 1;
    const Json& e = row["earliest_expiry_date"];
    // Expired rows also count as expiring, since any date before today is also no later than 90
    // days ahead.
    expiring += !e.is_null() && e.get<std::string>() <= in_90_days;
    expired += !e.is_null() && e.get<std::string>() < today;
    // Counts packs, not rows, that have a numeric online discount.
    for (const Json& p : row["packages"]) online += p["online_discount_percent"].is_number();
  }
  EXPECT_GE(low, 2);
  EXPECT_GE(out, 2);
  EXPECT_GE(expiring, 5);
  EXPECT_GE(expired, 2);
  EXPECT_GE(online, 5);
  EXPECT_GE(several, 5);
  int price_changes = 0;
  // Probes med_0001 to med_0040; %04d pads 7 to med_0007. Medicines with no batch here are
  // skipped.
  for (int i = 1; i <= 40; ++i) {
    char id[16];
    std::snprintf(id, sizeof id, "med_%04d", i);
    Json list = get(P + "/inventory?medicine_id=" + id).body;
    if (list.empty()) continue;
    Json history = get(P + "/inventory/" + list[0]["id"].get<std::string>() + "/history").body;
    // Two or more price-history entries on a medicine's first batch count as one price change.
    price_changes += history["price_history"].size() >= 2;
  }
  EXPECT_GE(price_changes, 2);
}

}  // namespace
}  // namespace zelnar::backend::testing
