// The offline sale stock: one batch per medicine chosen first-expiry-first-out, the name
// search, whole-set replacement, local sales and single-batch upserts.
#include <algorithm>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "common/time_text.h"
#include "store_fixture.h"

namespace zelnar::store::testing {
namespace {

// One stock row as the tests write it. expiry_date is Json so a case can give text or null.
// generic_name defaults to null, so the five-value brace lists used throughout leave it empty.
struct Batch {
  std::string inventory_id;
  std::string medicine_id;
  std::string brand_name;
  int64_t quantity;
  Json expiry_date;  // text or null
  Json generic_name = nullptr;
};

// Every item carries price_retail 1500 and leaves out strength and dosage_form, which then read
// back as null.
Json item(const Batch& b) {
  return {{"inventory_id", b.inventory_id},
          {"medicine_id", b.medicine_id},
          {"brand_name", b.brand_name},
          {"generic_name", b.generic_name},
          {"quantity", b.quantity},
          {"expiry_date", b.expiry_date},
          {"price_retail", 1500}};
}

// Keeps the batches in the given order, so the order in which rows are saved is the caller's
// choice.
Json items(const std::vector<Batch>& batches) {
  Json out = Json::array();
  for (const auto& b : batches) out.push_back(item(b));
  return out;
}

class PosInventoryTest : public StoreTest {
 protected:
  void save(const std::string& pharmacy, const std::vector<Batch>& batches) {
    ok("save_pos_inventory", {{"pharmacyId", pharmacy}, {"items", items(batches)}});
  }
  // The answer is read as Ordered, which the final test compares key order for key order; pharmacy
  // "p1" is the default.
  Ordered list(const std::string& pharmacy = "p1") {
    return ok("list_pos_inventory", {{"pharmacyId", pharmacy}});
  }
  Ordered search(const std::string& query, const std::string& pharmacy = "p1") {
    return ok("search_pos_inventory", {{"pharmacyId", pharmacy}, {"query", query}});
  }
  // inventory_id -> quantity of every answered row, in answer order.
  static std::vector<std::pair<std::string, int64_t>> ids(const Ordered& answer) {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const auto& row : answer) out.emplace_back(row["inventory_id"], row["quantity"]);
    return out;
  }
  // Ids alone, in answer order, for comparison with the reference statement's inventory_id column.
  static std::vector<std::string> ids_only(const Ordered& answer) {
    std::vector<std::string> out;
    for (const auto& row : answer) out.push_back(row["inventory_id"]);
    return out;
  }
  static std::vector<std::string> brands(const Ordered& answer) {
    std::vector<std::string> out;
    for (const auto& row : answer) out.push_back(row["brand_name"]);
    return out;
  }
  // Reads a stored quantity through count, which returns the single integer the query selects. The
  // ids are pasted into the SQL text as they are, so only plain test ids are passed.
  int64_t quantity_of(const std::string& inventory_id, const std::string& pharmacy = "p1") {
    return count("SELECT quantity FROM pos_inventory_cache WHERE pharmacy_id = '" + pharmacy +
                 "' AND inventory_id = '" + inventory_id + "'");
  }
};

// Within one medicine, the batch answered is chosen by three keys in turn: a quantity above zero
// first, then dated before undated, then the earliest expiry. Each case's save replaces all of
// p1's rows, and list and search must pick the same batch.
TEST_F(PosInventoryTest, ChoosesStockOnHandThenEarliestExpiryThenUndated) {
  struct Case {
    const char* name;
    std::vector<Batch> batches;
    std::string expected;
  };
  // All dates lie far ahead, so no batch counts as expired here. For example, in "all empty" no
  // batch has stock, so the dated batches come first and B (2125-01-01) wins over A (2125-05-01),
  // with the undated C last.
  const std::vector<Case> cases = {
      {"earlier expiry wins",
       {{"A", "m", "Amox", 5, "2125-01-10"}, {"B", "m", "Amox", 20, "2124-12-01"}},
       "B"},
      {"stock on hand beats an earlier empty batch",
       {{"B", "m", "Amox", 0, "2124-12-01"}, {"A", "m", "Amox", 5, "2125-01-10"}},
       "A"},
      {"a dated batch beats an undated one",
       {{"A", "m", "Amox", 3, nullptr}, {"B", "m", "Amox", 1, "2126-06-30"}},
       "B"},
      {"all empty: earliest expiry, undated last",
       {{"A", "m", "Amox", 0, "2125-05-01"},
        {"C", "m", "Amox", 0, nullptr},
        {"B", "m", "Amox", 0, "2125-01-01"}},
       "B"},
      {"undated stock on hand beats dated empty stock",
       {{"A", "m", "Amox", 0, "2124-01-01"}, {"B", "m", "Amox", 2, nullptr}},
       "B"},
      {"negative stock counts as none on hand",
       {{"A", "m", "Amox", -3, "2124-01-01"}, {"B", "m", "Amox", 1, "2130-01-01"}},
       "B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    save("p1", c.batches);
    // Both readers are run on the same stock: list, and a search that matches the brand "Amox".
    for (const Ordered& answer : {list(), search("amo")}) {
      ASSERT_EQ(answer.size(), 1u);
      EXPECT_EQ(answer[0]["inventory_id"], c.expected);
    }
  }
}

// A batch is offered only while its expiry date is today or later; a batch with no date is always
// eligible. Each case runs against list, a matching search and an empty search.
TEST_F(PosInventoryTest, NeverOffersABatchThatExpiredBeforeToday) {
  struct Case {
    const char* name;
    std::vector<Batch> batches;
    std::optional<std::string> expected;  // none: the medicine is not answered at all
  };
  // Today is read from the clock inside the commands: retry when the day turned while a case
  // ran, so that "yesterday" and "today" mean the same days to the case and to the command.
  for (int attempt = 0; attempt < 3; ++attempt) {
    // now is taken once per attempt. day(offset) moves it by whole days and keeps the first 10
    // characters, the YYYY-MM-DD date; day(-1) gives yesterday's date.
    const uint64_t now = now_epoch_seconds();
    // The value is made signed so that negative offsets subtract, then converted back for
    // time_from_epoch.
    const auto day = [now](int64_t offset) {
      return time_from_epoch(static_cast<uint64_t>(static_cast<int64_t>(now) + offset * 86400))
          .substr(0, 10);
    };
    // The time case relies on text comparison: "YYYY-MM-DDT00:00:00Z" shares today's date as its
    // prefix and is longer, so it compares as greater than or equal to today's plain date and is
    // still offered.
    const std::vector<Case> cases = {
        {"an expired batch with stock gives way to a later one",
         {{"old", "m", "Amox", 9, day(-1)}, {"new", "m", "Amox", 4, day(30)}},
         "new"},
        {"a batch expiring today is still offered",
         {{"today", "m", "Amox", 2, day(0)}, {"later", "m", "Amox", 5, day(30)}},
         "today"},
        {"a date with a time keeps its whole day",
         {{"today", "m", "Amox", 2, day(0) + "T00:00:00Z"}, {"later", "m", "Amox", 5, day(9)}},
         "today"},
        {"an expired batch is not offered before an empty or undated one",
         {{"old", "m", "Amox", 3, day(-1)}, {"empty", "m", "Amox", 0, day(5)}},
         "empty"},
        {"an undated batch is offered when the dated one has expired",
         {{"old", "m", "Amox", 3, day(-400)}, {"undated", "m", "Amox", 1, nullptr}},
         "undated"},
        {"a medicine whose batches have all expired is not answered",
         {{"old", "m", "Amox", 3, day(-1)}, {"older", "m", "Amox", 8, day(-90)}},
         std::nullopt},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      save("p1", c.batches);
      // The empty search covers the case of no name filter, which must apply the same expiry rule.
      for (const Ordered& answer : {list(), search("amo"), search("")}) {
        if (c.expected) {
          ASSERT_EQ(answer.size(), 1u);
          EXPECT_EQ(answer[0]["inventory_id"], *c.expected);
        } else {
          EXPECT_TRUE(answer.empty()) << answer.dump();
        }
      }
    }
    // A batch received offline is held to the same rule.
    save("p1", {});
    // p1 was just emptied, so this expired offline batch is the only row. An empty list shows that
    // upserted batches are filtered like saved ones.
    ok("upsert_local_pos_batch",
       {{"pharmacyId", "p1"}, {"item", item({"local-1", "m", "Amox", 6, day(-1)})}});
    EXPECT_TRUE(list().empty());
    // Stop once the day number is the same as when now was taken. Otherwise the cases ran across
    // midnight, and the whole set is run again, up to three times.
    if (now_epoch_seconds() / 86400 == now / 86400) break;
  }
}

// Medicines are ordered by the byte order of the chosen batch's brand, so upper case sorts before
// lower case: "AMOX 500" < "Moxiclav" < "Panadol 500" < "aspirin". Another pharmacy's rows never
// show up.
TEST_F(PosInventoryTest, AnswersOneBatchPerMedicineInByteOrderOfBrand) {
  save("p1", {{"b1", "m1", "aspirin", 4, "2126-01-01"},
              {"b2", "m2", "Panadol 500", 9, "2125-03-01", "paracetamol"},
              {"b3", "m2", "Panadol 500", 2, "2125-01-01", "paracetamol"},
              {"b4", "m3", "AMOX 500", 7, "2125-06-01"},
              {"b5", "m4", "Moxiclav", 1, nullptr, "amoxicillin"}});
  save("p2", {{"x1", "m9", "AMOX 500", 3, nullptr}});
  const auto answer = list();
  EXPECT_EQ(brands(answer),
            (std::vector<std::string>{"AMOX 500", "Moxiclav", "Panadol 500", "aspirin"}));
  // m2 has two batches with stock, and b3 expires first (2125-01-01 against 2125-03-01), so it
  // represents Panadol.
  EXPECT_EQ(answer[2]["inventory_id"], "b3");
  EXPECT_EQ(ids(list("p2")), (std::vector<std::pair<std::string, int64_t>>{{"x1", 3}}));
  EXPECT_TRUE(list("nobody").empty());
}

// Matching ignores ASCII case and covers both the brand and the generic name; "%" and "_" are
// removed from the query before matching. For example, "50%" becomes "50", which matches "AMOX
// 500" and "Panadol 500", and "pan_adol" becomes "panadol". "%_%" leaves an empty query, which
// matches everything. Moxiclav matches "amox" through its generic name, and p2's AMOXIL never
// appears.
TEST_F(PosInventoryTest, SearchMatchesBrandOrGenericWithWildcardsDropped) {
  save("p1", {{"b1", "m1", "aspirin", 4, nullptr},
              {"b2", "m2", "Panadol 500", 9, nullptr, "paracetamol"},
              {"b4", "m3", "AMOX 500", 7, nullptr},
              {"b5", "m4", "Moxiclav", 1, nullptr, "amoxicillin"}});
  save("p2", {{"x1", "m9", "AMOXIL", 3, nullptr}});
  const std::vector<std::string> all = {"AMOX 500", "Moxiclav", "Panadol 500", "aspirin"};
  const struct {
    std::string query;
    std::vector<std::string> expected;
  } cases[] = {
      {"amox", {"AMOX 500", "Moxiclav"}},
      {"AMOX", {"AMOX 500", "Moxiclav"}},
      {"PARACET", {"Panadol 500"}},
      {"50%", {"AMOX 500", "Panadol 500"}},
      {"pan%dol", {}},  // "%" is dropped, not a wildcard
      {"a_ox", {}},     // "_" is dropped, not a wildcard
      {"pan_adol", {"Panadol 500"}},
      {"", all},
      {"%_%", all},
      {"zzz", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(brands(search(c.query)), c.expected) << "query " << c.query;
  }
}

// 1005 one-batch medicines exceed both caps: list answers 1000 rows and search answers 50.
TEST_F(PosInventoryTest, ListAndSearchStopAtTheirLimits) {
  std::vector<Batch> batches;
  for (int i = 0; i < 1005; ++i) {
    char name[16];
    // Four-digit zero padding makes byte order follow the numbers, so "Med 0999" is the 1000th
    // name.
    std::snprintf(name, sizeof name, "Med %04d", i);
    batches.push_back({"b" + std::to_string(i), "m" + std::to_string(i), name, 1, nullptr});
  }
  save("p1", batches);
  const auto listed = list();
  ASSERT_EQ(listed.size(), 1000u);
  EXPECT_EQ(listed.front()["brand_name"], "Med 0000");
  EXPECT_EQ(listed.back()["brand_name"], "Med 0999");
  const auto found = search("med");
  ASSERT_EQ(found.size(), 50u);
  EXPECT_EQ(found.back()["brand_name"], "Med 0049");
}

TEST_F(PosInventoryTest, AMedicineIsPlacedByTheBrandNameOfItsChosenBatch) {
  // "X" has an empty batch early in the alphabet and its stock under a late brand name: it is
  // answered under the late name, after the first 50 medicines, which moves "Med 0049" in.
  std::vector<Batch> batches = {{"x-empty", "x", "Aaa 0", 0, "2125-01-01"},
                                {"x-stock", "x", "Zzz 0", 5, "2126-01-01"}};
  for (int i = 0; i < 60; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "Med %04d", i);
    batches.push_back({"b" + std::to_string(i), "m" + std::to_string(i), name, 1, nullptr});
  }
  save("p1", batches);
  // Both queries match every Med name and "Zzz 0". If X were placed under its empty batch's name
  // "Aaa 0", it would take the first slot, and "Med 0049" would fall outside the 50.
  for (const char* query : {"", "0"}) {
    const auto found = search(query);
    ASSERT_EQ(found.size(), 50u) << query;
    EXPECT_EQ(found.front()["brand_name"], "Med 0000") << query;
    EXPECT_EQ(found.back()["brand_name"], "Med 0049") << query;
  }
}

// The list and search statement as the point of sale defines it, evaluated as written: the
// answers of the commands must match it row for row, ties included.
std::vector<std::string> plain_answer(db::Connection& conn, const std::string& pharmacy,
                                      const std::optional<std::string>& query) {
  // Reference statement. ROW_NUMBER ranks each medicine's unexpired batches by stock on hand, then
  // dated before undated, then expiry, and the outer query keeps rank 1. ?1 is the pharmacy, ?2
  // the LIKE pattern and ?3 today's date.
  std::string sql =
      "SELECT inventory_id FROM (SELECT *, ROW_NUMBER() OVER (PARTITION BY medicine_id ORDER BY "
      "CASE WHEN quantity > 0 THEN 0 ELSE 1 END, CASE WHEN expiry_date IS NULL THEN 1 ELSE 0 END, "
      "expiry_date ASC) AS batch_rank FROM pos_inventory_cache WHERE pharmacy_id = ?1 "
      "AND (expiry_date IS NULL OR expiry_date >= ?3)";
  // Both placeholders ?2 take the one bound pattern, so brand and generic are matched against the
  // same text.
  sql += query ? " AND (brand_name LIKE ?2 OR generic_name LIKE ?2)" : "";
  sql += ") WHERE batch_rank = 1 ORDER BY brand_name ASC LIMIT ";
  // The same caps the commands keep: 50 for a search and 1000 for the list.
  sql += query ? "50" : "1000";
  auto select = conn.prepare(sql);
  select.bind(1, pharmacy);
  // The first 10 characters of the time text are today's YYYY-MM-DD date, which is compared as
  // text with expiry_date.
  select.bind(3, now_time_text().substr(0, 10));
  if (query) {
    std::string text = *query;
    // The query is stripped the way the command strips it and then wrapped in "%" on both sides;
    // an empty query becomes "%%", which matches every name.
    std::erase_if(text, [](char c) { return c == '%' || c == '_'; });
    select.bind(2, "%" + text + "%");
  }
  std::vector<std::string> ids;
  while (select.step()) ids.push_back(select.text(0));
  return ids;
}

// A random sale stock in which many medicines share a brand name, spelt in mixed case and
// with "%", "_" and non-ASCII letters; expiries tie, are missing, empty or past; stock is often
// gone; and now and then one batch of a medicine carries another brand name.
std::vector<Batch> random_stock(std::mt19937& random, int medicines, int names) {
  static const char* const kStems[] = {"Amox",  "AMOX",    "amoxil",  "Brufen", "brufen",
                                       "Para",  "Panadol", "50% Dex", "Zinc_S", "\xc3\x89phed",
                                       "Cipro", "Metro",   "azi",     "Ab",     "B"};
  static const char* const kExpiries[] = {"2125-01-10", "2125-01-10", "2124-12-01",
                                          "2126-06-30", "2125-1-5",   "",
                                          "2020-03-01"};
  static const int64_t kQuantities[] = {0, 0, 3, 10, -1};
  auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  std::vector<Batch> batches;
  std::set<std::string> inventory_ids;
  for (int m = 0; m < medicines; ++m) {
    const int name = pick(names);
    // The stem is name % 15 and the suffix name / 15, so every value of name gives its own brand;
    // for example name 17 gives "AMOX 1".
    const std::string brand = std::string(kStems[name % 15]) + " " + std::to_string(name / 15);
    // Ids are drawn from 100000 values, so two medicines can draw the same id and be merged into
    // one medicine with mixed brands.
    const std::string medicine_id = "m" + std::to_string(random() % 100000);
    for (int b = 1 + pick(4); b > 0; --b) {
      std::string inventory_id;
      // Redraw until the id is unseen: a duplicate inventory_id within one save is refused with a
      // UNIQUE error, which would fail the save.
      do inventory_id = "i" + std::to_string(random());
      while (!inventory_ids.insert(inventory_id).second);
      // One batch in five is undated. The dates include a tie, an unpadded "2125-1-5", an empty
      // string and a past date, and one quantity is -1.
      Batch batch{inventory_id, medicine_id, brand, kQuantities[pick(5)],
                  pick(5) == 0 ? Json(nullptr) : Json(kExpiries[pick(7)])};
      if (pick(3) == 0) batch.generic_name = kStems[pick(15)];
      if (pick(40) == 0) batch.brand_name = kStems[pick(15)];
      batches.push_back(batch);
    }
  }
  // Shuffling mixes batches from different medicines, so the commands cannot rely on the order in
  // which rows were saved.
  std::shuffle(batches.begin(), batches.end(), random);
  return batches;
}

// Seeds 1 to 10 choose the stock size by seed % 6; seed 5 gives 1100 medicines, more than the list
// cap. Seeds 4 and 8 use a single name, so every medicine ties on brand.
TEST_F(PosInventoryTest, AnswersMatchThePlainStatementOnRandomStock) {
  const char* const queries[] = {"", "a", "AM", "%", "50%", "zinc_s", "\xc3\x89", "zzz"};
  const int sizes[] = {3, 45, 60, 120, 400, 1100};
  for (unsigned seed = 1; seed <= 10; ++seed) {
    std::mt19937 random(seed);
    const int medicines = sizes[seed % 6];
    // Few names make many medicines tie on their brand name; one name makes all of them tie.
    const int names = seed % 4 == 0 ? 1 : 1 + static_cast<int>(random() % 40);
    save("p1", random_stock(random, medicines, names));
    save("p2", random_stock(random, medicines, names));
    // A separate connection on the same file runs the reference statement on exactly the rows the
    // commands read.
    auto conn = raw();
    // Both pharmacies receive stock, so the check also shows that neither answer leaks the other's
    // rows.
    for (const std::string pharmacy : {"p1", "p2"}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", pharmacy " + pharmacy);
      EXPECT_EQ(ids_only(list(pharmacy)), plain_answer(conn, pharmacy, std::nullopt));
      for (const std::string query : queries) {
        EXPECT_EQ(ids_only(search(query, pharmacy)), plain_answer(conn, pharmacy, query))
            << "query " << query;
      }
    }
  }
}

// A save replaces all of a pharmacy's rows, or none of them if it fails. The failing save has a
// duplicate inventory_id, so the old rows, including the batch received offline, survive it
// unchanged.
TEST_F(PosInventoryTest, SaveReplacesTheWholeSetOrNothing) {
  save("p1", {{"a", "m1", "Amox", 5, nullptr}, {"b", "m2", "Brufen", 6, nullptr}});
  save("p2", {{"z", "m1", "Amox", 1, nullptr}});
  ok("upsert_local_pos_batch",
     {{"pharmacyId", "p1"}, {"item", item({"local-1", "m3", "Cipro", 2, nullptr})}});

  const auto text = refused(
      "save_pos_inventory",
      {{"pharmacyId", "p1"},
       {"items", items({{"c", "m1", "Amox", 1, nullptr}, {"c", "m2", "Brufen", 1, nullptr}})}});
  EXPECT_NE(text.find("UNIQUE constraint failed"), std::string::npos) << text;
  // Answered in brand order: Amox, Brufen, Cipro.
  EXPECT_EQ(ids(list()),
            (std::vector<std::pair<std::string, int64_t>>{{"a", 5}, {"b", 6}, {"local-1", 2}}));

  save("p1", {{"c", "m1", "Amox", 9, nullptr}});  // a refresh drops the placeholder batch too
  EXPECT_EQ(ids(list()), (std::vector<std::pair<std::string, int64_t>>{{"c", 9}}));

  save("p1", {});
  EXPECT_TRUE(list().empty());
  EXPECT_EQ(ids(list("p2")), (std::vector<std::pair<std::string, int64_t>>{{"z", 1}}));
}

// Each sale line subtracts from the batch with its inventory_id in that pharmacy, and the quantity
// stops at zero. Worked through the steps: a, 5 - 7, ends at 0, not -2; two lines for b take 10 -
// 3 - 4 = 3; an unknown id and an empty list change nothing.
TEST_F(PosInventoryTest, LocalSalesLowerStockAndStopAtZero) {
  save("p1", {{"a", "m1", "Amox", 5, nullptr}, {"b", "m2", "Brufen", 10, nullptr}});
  save("p2", {{"a", "m1", "Amox", 5, nullptr}});
  const struct {
    Json lines;
    int64_t a, b;
  } steps[] = {
      {{{{"inventory_id", "a"}, {"quantity", 7}}}, 0, 10},
      {{{{"inventory_id", "a"}, {"quantity", 1}}}, 0, 10},
      {{{{"inventory_id", "b"}, {"quantity", 3}}, {{"inventory_id", "b"}, {"quantity", 4}}}, 0, 3},
      {{{{"inventory_id", "missing"}, {"quantity", 2}}}, 0, 3},
      {Json::array(), 0, 3},
  };
  for (const auto& step : steps) {
    ok("apply_local_sale_to_pos_inventory", {{"pharmacyId", "p1"}, {"items", step.lines}});
    EXPECT_EQ(quantity_of("a"), step.a) << step.lines.dump();
    EXPECT_EQ(quantity_of("b"), step.b) << step.lines.dump();
  }
  // p2 has a batch with the same id "a", which a sale for p1 leaves untouched.
  EXPECT_EQ(quantity_of("a", "p2"), 5);
}

// The trigger aborts the update of "boom", which is the second line. "a" staying at 5 shows that
// the first line's update was undone with it, and the refusal carries the trigger's own text.
TEST_F(PosInventoryTest, AFailingSaleLineUndoesTheWholeSale) {
  save("p1", {{"a", "m1", "Amox", 5, nullptr}, {"boom", "m2", "Brufen", 10, nullptr}});
  // No table carries triggers; this one stands in for a statement failing half-way.
  exec(
      "CREATE TRIGGER fail_boom BEFORE UPDATE ON pos_inventory_cache "
      "WHEN NEW.inventory_id = 'boom' BEGIN SELECT RAISE(ABORT, 'boom refused'); END");
  const auto text = refused(
      "apply_local_sale_to_pos_inventory",
      {{"pharmacyId", "p1"},
       {"items",
        {{{"inventory_id", "a"}, {"quantity", 2}}, {{"inventory_id", "boom"}, {"quantity", 1}}}}});
  EXPECT_EQ(text, "boom refused");
  EXPECT_EQ(quantity_of("a"), 5);
}

// An upsert keyed by inventory_id within the pharmacy overwrites every field of an existing batch
// (brand, quantity, expiry) and adds a batch with a new id, leaving the other rows alone.
TEST_F(PosInventoryTest, UpsertReplacesOneBatchAndLeavesTheRest) {
  save("p1", {{"a", "m1", "Amox", 5, "2125-01-01"}, {"b", "m2", "Brufen", 10, nullptr}});
  ok("upsert_local_pos_batch",
     {{"pharmacyId", "p1"}, {"item", item({"a", "m1", "Amoxil", 3, "2127-01-01"})}});
  ok("upsert_local_pos_batch",
     {{"pharmacyId", "p1"}, {"item", item({"local-9", "m3", "Cipro", 4, nullptr})}});
  const auto answer = list();
  EXPECT_EQ(ids(answer),
            (std::vector<std::pair<std::string, int64_t>>{{"a", 3}, {"b", 10}, {"local-9", 4}}));
  EXPECT_EQ(answer[0]["brand_name"], "Amoxil");
  EXPECT_EQ(answer[0]["expiry_date"], "2127-01-01");
}

TEST_F(PosInventoryTest, ItemsAreReadLeniently) {
  // Optional keys left out read back as null, unknown keys are ignored, the price keeps
  // its fraction, and the answer carries the nine keys in their documented order.
  ok("save_pos_inventory", {{"pharmacyId", "p1"},
                            {"items",
                             {{{"inventory_id", "a"},
                               {"medicine_id", "m1"},
                               {"brand_name", "Amox"},
                               {"quantity", 4},
                               {"price_retail", 1250.5},
                               {"extra", {1, 2}}},
                              {{"inventory_id", "b"},
                               {"medicine_id", "m2"},
                               {"brand_name", "Brufen"},
                               {"generic_name", "ibuprofen"},
                               {"strength", "400mg"},
                               {"dosage_form", "tablet"},
                               {"quantity", 12},
                               {"expiry_date", "2126-02-01"},
                               {"price_retail", 300}}}}});
  // Parsed as Ordered so that the expected key order is kept, and the comparison below checks it.
  const Ordered expected = Ordered::parse(R"([
    {"inventory_id":"a","medicine_id":"m1","brand_name":"Amox","generic_name":null,
     "strength":null,"dosage_form":null,"quantity":4,"expiry_date":null,"price_retail":1250.5},
    {"inventory_id":"b","medicine_id":"m2","brand_name":"Brufen","generic_name":"ibuprofen",
     "strength":"400mg","dosage_form":"tablet","quantity":12,"expiry_date":"2126-02-01",
     "price_retail":300.0}])");
  EXPECT_EQ(list(), expected);  // ordered comparison: key order counts
}

}  // namespace
}  // namespace zelnar::store::testing
