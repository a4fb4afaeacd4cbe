// Goods received notes over real HTTP: creating and its refusals, the line rules while pending,
// verify stocking in once by (medicine, batch number) with the pack fall-backs, the owner-only
// post, the transfer note that adds no quantity, batch labels and the form's drafts.
#include "devbackend/areas/receiving.h"

#include <gtest/gtest.h>

#include <set>

#include "backend_process.h"
#include "common/sqlite_db.h"

namespace zelnar::backend::testing {
namespace {

// Drives the receiving endpoints of one backend process that every test in the suite shares, so
// state left by one test is seen by the next. The fixture starts the process once, takes owner and
// pharmacist tokens, and lists the medicines that ph_arusha has no inventory for. Tests that stock
// goods take their medicines from that list, one new medicine per call, so their batch, pack and
// history counts start from zero. The helpers build a note line with valid defaults, create a
// note, check a line and check-then-verify a whole note. The batch label test calls the library
// function directly, without the server.
const std::string kAru = "/pharmacies/ph_arusha";
const std::string kDarPath = "/pharmacies/ph_dar";

// Its state is static and is set up once for the suite, because starting the backend per test
// would repeat the demo data and the token exchange each time.
class Receiving : public ::testing::Test {
 protected:
  // Runs once before the first test; the members are raw pointers because they live in static
  // storage and are freed in TearDownTestSuite.
  static void SetUpTestSuite() {
    server_ = new BackendProcess();
    owner_ = new std::string(server_->token_for(kOwnerPhone));
    pharmacist_ = new std::string(server_->token_for(kPharmacistPhone));
    // Ph_arusha stocks only the first part of the catalogue: the rest is new to it, so its
    // packs and batches start from nothing.
    std::set<std::string> stocked;
    // Each summary row carries a medicine_id; any medicine that appears here already has stock at
    // ph_arusha.
    for (const Json& row : server_->api("GET", kAru + "/inventory/summary", *owner_).body) {
      stocked.insert(row["medicine_id"].get<std::string>());
    }
    fresh_ = new std::vector<std::string>();
    // Keeps catalogue order, minus the stocked medicines, so the order in which tests draw from
    // fresh_ matches the order in which they run.
    for (const Json& m : server_->api("GET", "/medicines", *owner_).body) {
      if (!stocked.count(m["id"].get<std::string>())) fresh_->push_back(m["id"]);
    }
  }
  // Runs once after the last test; deleting server_ ends the shared backend process.
  static void TearDownTestSuite() {
    delete server_;
    delete owner_;
    delete pharmacist_;
    delete fresh_;
  }

  BackendProcess& s() { return *server_; }
  const std::string& owner() { return *owner_; }
  const std::string& pharmacist() { return *pharmacist_; }
  // A medicine no earlier test of this suite has used at ph_arusha.
  std::string fresh_medicine() {
    // next_fresh_ is static, so it keeps counting across tests; this non-fatal check reports when
    // the suite asks for more new medicines than the catalogue has.
    EXPECT_LT(next_fresh_, fresh_->size());
    return (*fresh_)[next_fresh_++];
  }

  // The defaults make a line that passes creation and checking: ordered equals received, so it is
  // never a short line. Keys in extra replace the defaults, and the tests use this to set a key to
  // null.
  static Json line(const std::string& medicine, const std::string& batch, long long received,
                   Json extra = Json::object()) {
    Json l = {
        {"medicine_id", medicine}, {"quantity_ordered", received}, {"quantity_received", received},
        {"unit_cost", 150},        {"batch_number", batch},        {"expiry_date", "2031-06-30"},
        {"retail_price", 2000},    {"pack_name", "Strip"},         {"pack_size", 10}};
    l.update(extra);
    return l;
  }

  // An empty token stands for the owner. The created note comes back whole, with ids for the note
  // and for each line, and later helpers use those ids.
  Json create(const std::string& pharmacy, Json items, const std::string& token = "") {
    Answer a = s().api("POST", pharmacy + "/grn", token.empty() ? owner() : token,
                       {{"supplier_id", nullptr},
                        {"invoice_number", "INV-1"},
                        {"received_date", "2026-12-01"},
                        {"received_by_name", "Juma"},
                        {"items", std::move(items)}});
    EXPECT_EQ(a.status, 201) << a.body.dump();
    return a.body;
  }

  // index picks the line by its position in note["items"]; passing value false unchecks it. The
  // Answer is returned so that callers can test a refusal.
  Answer check(const std::string& pharmacy, const Json& note, size_t index, bool value = true) {
    return s().api("PATCH",
                   pharmacy + "/grn/" + note["id"].get<std::string>() + "/items/" +
                       note["items"][index]["id"].get<std::string>() + "/check",
                   owner(), {{"is_checked", value}});
  }

  // Checks every line and verifies; answers the verified note.
  Json verified(const std::string& pharmacy, const Json& note) {
    // Every line must be checked first, because verify answers 409 while any line is unchecked.
    for (size_t i = 0; i < note["items"].size(); ++i) {
      EXPECT_EQ(check(pharmacy, note, i).status, 200);
    }
    Answer v =
        s().api("POST", pharmacy + "/grn/" + note["id"].get<std::string>() + "/verify", owner());
    EXPECT_EQ(v.status, 200) << v.body.dump();
    EXPECT_EQ(v.body["status"], "verified");
    return v.body;
  }

  Json batches(const std::string& pharmacy, const std::string& medicine) {
    return s().api("GET", pharmacy + "/inventory?medicine_id=" + medicine, owner()).body;
  }

  Json packages(const std::string& pharmacy, const std::string& medicine) {
    return s().api("GET", pharmacy + "/medicines/" + medicine + "/packages", owner()).body;
  }

  // These static fields are shared by all tests in the suite and are defined out of class below.
  static BackendProcess* server_;
  static std::string* owner_;
  static std::string* pharmacist_;
  static std::vector<std::string>* fresh_;
  static size_t next_fresh_;
};

BackendProcess* Receiving::server_ = nullptr;
std::string* Receiving::owner_ = nullptr;
std::string* Receiving::pharmacist_ = nullptr;
std::vector<std::string>* Receiving::fresh_ = nullptr;
size_t Receiving::next_fresh_ = 0;

// A label in the sequence is a number with an optional letter; the next label steps the letter, a
// bare number gets A, and Z carries into the next number, so 9Z gives 10A. Labels outside the
// pattern are ignored, " 3c " is trimmed and upper-cased, and the highest label in sequence
// counts, whatever its place in the list.
TEST(BatchLabels, FollowTheSequenceAfterTheLastLabelUsed) {
  struct Case {
    std::vector<std::string> used;
    const char* next;
  };
  const Case cases[] = {
      {{}, "1"},
      {{"ARU-B00012", "LOT 7731"}, "1"},  // supplier codes are not part of the sequence
      {{"1"}, "1A"},
      {{"1", "1A", "1B"}, "1C"},
      {{"1B", "1"}, "1C"},  // the last in the sequence, not in the list
      {{"1Y"}, "1Z"},
      {{"1Z"}, "2A"},
      {{"2"}, "2A"},
      {{" 3c "}, "3D"},
      {{"9Z"}, "10A"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(receiving::next_batch_label(c.used), c.next) << ::testing::PrintToString(c.used);
  }
}

// Each case breaks exactly one field of an otherwise valid note, so the 422 detail can be required
// to begin with that field's path.
TEST_F(Receiving, CreateRefusesBadNotesNamingTheField) {
  const std::string med = fresh_medicine();
  struct Case {
    const char* name;
    Json body;
    const char* field;
  };
  const Json good = line(med, "1", 10);
  // Builds a note body that holds only received_date and one copy of the good line with the change
  // merged in.
  auto with = [&](Json change) {
    Json l = good;
    l.update(change);
    return Json{{"received_date", "2026-12-01"}, {"items", {l}}};
  };
  const Case cases[] = {
      {"no lines", {{"items", Json::array()}}, "items"},
      {"no medicine", with({{"medicine_id", nullptr}}), "items[0].medicine_id"},
      {"unknown medicine", with({{"medicine_id", "med_nope"}}), "items[0].medicine_id"},
      {"nothing received", with({{"quantity_received", 0}}), "items[0].quantity_received"},
      {"part of a unit", with({{"quantity_received", 2.5}}), "items[0].quantity_received"},
      {"negative ordered", with({{"quantity_ordered", -1}}), "items[0].quantity_ordered"},
      {"negative cost", with({{"unit_cost", -5}}), "items[0].unit_cost"},
      {"cost beyond bounds", with({{"unit_cost", 1e13}}), "items[0].unit_cost"},
      {"pack of none", with({{"pack_size", 0}}), "items[0].pack_size"},
      {"discount over 100", with({{"discount_percent", 150}}), "items[0].discount_percent"},
      {"no such date", with({{"expiry_date", "2031-02-30"}}), "items[0].expiry_date"},
      {"unknown place", with({{"storage_location", "Roof"}}), "items[0].storage_location"},
      {"other pharmacy's supplier",
       {{"supplier_id", "sup_DAR_01"}, {"items", {good}}},
       "supplier_id"},
  };
  // Counting notes before and after the cases shows that no refused request stored a note.
  const auto before = s().api("GET", kAru + "/grn", owner()).body.size();
  for (const Case& c : cases) {
    Answer a = s().api("POST", kAru + "/grn", owner(), c.body);
    EXPECT_EQ(a.status, 422) << c.name;
    // rfind(field, 0) can only match at position 0, so this is a prefix test: the detail must
    // start with the field path.
    EXPECT_EQ(a.body["detail"].get<std::string>().rfind(c.field, 0), 0u)
        << c.name << ": " << a.body.dump();
  }
  EXPECT_EQ(s().api("GET", kAru + "/grn", owner()).body.size(), before);
  // The cashier's body is otherwise valid, so the 403 comes from the role and not from validation.
  Answer cashier =
      s().api("POST", kAru + "/grn", s().token_for(kCashierPhone), {{"items", {good}}});
  EXPECT_EQ(cashier.status, 403);
}

TEST_F(Receiving, CreateAnswersTheWholeNoteNumberedPerPharmacyAndYear) {
  const std::string a = fresh_medicine(), b = fresh_medicine();
  Json first = create(kAru, {line(a, "1", 30, {{"unit_cost", 100}}),
                             line(b, "1", 12, {{"quantity_ordered", 20}, {"unit_cost", 50}})});
  Json second = create(kAru, {line(a, "1A", 5)});
  EXPECT_EQ(first["status"], "pending");
  EXPECT_EQ(first["entered_by_name"], "Amani Mollel");
  // Totals use quantity_received: 30 + 12 = 42, even though line b ordered 20.
  EXPECT_EQ(first["total_quantity"], 42);
  // 30 * 100 + 12 * 50 = 3600, again priced on received quantities.
  EXPECT_EQ(first["total_cost"].get<double>(), 30 * 100 + 12 * 50);
  ASSERT_EQ(first["items"].size(), 2u);
  EXPECT_EQ(first["items"][0]["medicine_id"], a);
  EXPECT_EQ(first["items"][1]["medicine_id"], b);
  // storage_location was not sent, so the server filled in this default.
  EXPECT_EQ(first["items"][0]["storage_location"], "In-store");
  const std::string n1 = first["grn_number"], n2 = second["grn_number"];
  // The number reads GRN-<year>-<sequence>; characters 4 to 7 are the year, and the sequence
  // starts at index 9.
  const std::string year = n1.substr(4, 4);
  EXPECT_EQ(n1.substr(0, 4), "GRN-");
  char next[32];
  // The next note is expected to carry the sequence plus one, padded to four digits, for example
  // GRN-<year>-0007 followed by GRN-<year>-0008.
  std::snprintf(next, sizeof next, "GRN-%s-%04d", year.c_str(), std::stoi(n1.substr(9)) + 1);
  EXPECT_EQ(n2, next);
  Answer listed = s().api("GET", kAru + "/grn", owner());
  ASSERT_EQ(listed.status, 200);
  // A set drops repeats, so a smaller set than the list means two notes share a number.
  std::set<std::string> numbers;
  for (const Json& note : listed.body) numbers.insert(note["grn_number"].get<std::string>());
  EXPECT_EQ(numbers.size(), listed.body.size()) << "note numbers repeat";
}

// Builds three notes: one pending and untouched, one pending with its first line checked, and one
// verified. Each refusal below is aimed at the state that should cause it.
TEST_F(Receiving, RefusedTransitionsAnswerTheirStatusAndChangeNothing) {
  const std::string med = fresh_medicine();
  Json pending = create(kAru, {line(med, "1", 10), line(med, "1A", 4)});
  Json partly = create(kAru, {line(med, "1B", 10), line(med, "1C", 4)});
  ASSERT_EQ(check(kAru, partly, 0).status, 200);
  Json done = verified(kAru, create(kAru, {line(med, "1D", 3)}));
  const auto path = [&](const Json& note) {
    return kAru + "/grn/" + note["id"].get<std::string>();
  };
  const auto line_path = [&](const Json& note, size_t i) {
    return path(note) + "/items/" + note["items"][i]["id"].get<std::string>();
  };
  struct Case {
    const char* name;
    std::string method, path;
    Json body;
    std::string token;
    int status;
  };
  const Case cases[] = {
      {"edit a line after verify", "PATCH", line_path(done, 0), {{"unit_cost", 1}}, owner(), 409},
      {"check after verify",
       "PATCH",
       line_path(done, 0) + "/check",
       {{"is_checked", false}},
       owner(),
       409},
      {"received-by after verify", "PATCH", path(done), {{"received_by_name", "X"}}, owner(), 409},
      {"edit a checked line", "PATCH", line_path(partly, 0), {{"unit_cost", 1}}, owner(), 409},
      {"verify with a line unchecked", "POST", path(partly) + "/verify", nullptr, owner(), 409},
      {"post before verify", "POST", path(pending) + "/post", nullptr, owner(), 409},
      {"post by a non-owner", "POST", path(done) + "/post", nullptr, pharmacist(), 403},
      {"a line of another note",
       "PATCH",
       path(pending) + "/items/" + done["items"][0]["id"].get<std::string>(),
       {{"unit_cost", 1}},
       owner(),
       404},
  };
  for (const Case& c : cases) {
    Answer a = s().api(c.method, c.path, c.token, c.body);
    EXPECT_EQ(a.status, c.status) << c.name << ": " << a.body.dump();
    EXPECT_TRUE(a.body["detail"].is_string()) << c.name;
  }
  // Comparing the whole body shows that none of the refused requests touched the verified note.
  EXPECT_EQ(s().api("GET", path(done), owner()).body, done) << "the verified note stays as it was";
  EXPECT_EQ(s().api("GET", path(partly), owner()).body["status"], "pending");
  // Only after all the refusals does the owner post the verified note, which is the accepted path.
  Answer posted = s().api("POST", path(done) + "/post", owner());
  EXPECT_EQ(posted.status, 200);
  EXPECT_EQ(posted.body["status"], "posted");
  // A posted note refuses checking as well, with the same 409 a verified note gives.
  EXPECT_EQ(s().api("PATCH", line_path(posted.body, 0) + "/check", owner(), {{"is_checked", false}})
                .status,
            409);
}

// The line is created with no cost, no batch and an expiry in the past; creation accepts all
// three, but checking refuses them.
TEST_F(Receiving, LinesChangeOnlyWhatIsSentAndCheckingValidatesTheLine) {
  const std::string med = fresh_medicine();
  Json note = create(
      kAru,
      {line(med, "1", 10,
            {{"unit_cost", nullptr}, {"batch_number", nullptr}, {"expiry_date", "2020-01-01"}})});
  const std::string path = kAru + "/grn/" + note["id"].get<std::string>() + "/items/" +
                           note["items"][0]["id"].get<std::string>();
  struct Case {
    Json change;        // sent before checking, null: nothing
    const char* field;  // named by the refused check, null: the check is accepted
  };
  // Checking names one problem at a time, in the order unit_cost, batch_number, expiry_date. Each
  // case fixes the field the previous check named and checks again, so the next problem comes to
  // light.
  const Case cases[] = {
      {nullptr, "unit_cost"},
      {{{"unit_cost", 120}}, "batch_number"},
      {{{"batch_number", "1"}}, "expiry_date"},
      {{{"expiry_date", "2030-01-31"}}, nullptr},
  };
  for (const Case& c : cases) {
    if (!c.change.is_null()) {
      ASSERT_EQ(s().api("PATCH", path, owner(), c.change).status, 200);
    }
    Answer a = check(kAru, note, 0);
    if (c.field) {
      EXPECT_EQ(a.status, 422) << a.body.dump();
      EXPECT_EQ(a.body["detail"].get<std::string>().rfind(c.field, 0), 0u) << a.body.dump();
    } else {
      EXPECT_EQ(a.status, 200) << a.body.dump();
    }
  }
  // The line is read back from the note, so these assertions see what the server stored, not what
  // was sent.
  Json line_now =
      s().api("GET", kAru + "/grn/" + note["id"].get<std::string>(), owner()).body["items"][0];
  EXPECT_EQ(line_now["unit_cost"].get<double>(), 120);
  // retail_price was never sent in a PATCH, so it keeps the value from line().
  EXPECT_EQ(line_now["retail_price"].get<double>(), 2000) << "fields not sent stay";
  EXPECT_TRUE(line_now["is_checked"].get<bool>());
  EXPECT_EQ(check(kAru, note, 0, false).status, 200) << "unchecking is allowed while pending";
  // quantity_received cannot be changed on a line, and the request is refused as a whole rather
  // than ignored.
  EXPECT_EQ(s().api("PATCH", path, owner(), {{"quantity_received", 99}}).status, 422)
      << "a field the line may not change is no change at all";
  EXPECT_EQ(s().api("PATCH", path, owner(), {{"unit_cost", -1}}).status, 422);
}

// The first note stocks 40 at cost 90 into batch "1". The second adds 15 to that batch and creates
// "1A" with 7.
TEST_F(Receiving, VerifyStocksInOnceAndTopsUpTheSameBatch) {
  const std::string med = fresh_medicine();
  Json first = create(kAru, {line(med, "1", 40, {{"unit_cost", 90}})});
  const std::string verify = kAru + "/grn/" + first["id"].get<std::string>() + "/verify";
  for (size_t i = 0; i < first["items"].size(); ++i) ASSERT_EQ(check(kAru, first, i).status, 200);
  // The fifth argument sends extra request headers; this first verify carries an Idempotency-Key.
  Answer v = s().api("POST", verify, owner(), nullptr, {{"Idempotency-Key", "grn-verify-1"}});
  ASSERT_EQ(v.status, 200) << v.body.dump();
  EXPECT_EQ(v.body["verified_by_name"], "Amani Mollel");
  EXPECT_TRUE(v.body["verified_at"].is_string());
  // Resent with its key, with a new key and with none: the note as it stands, nothing added.
  for (const char* key : {"grn-verify-1", "grn-verify-2", ""}) {
    httplib::Headers h;
    // An empty key means the header is left out, so the third resend has no key at all.
    if (*key) h.emplace("Idempotency-Key", key);
    Answer again = s().api("POST", verify, owner(), nullptr, h);
    EXPECT_EQ(again.status, 200) << key;
    EXPECT_EQ(again.body["status"], "verified") << key;
  }
  Json stock = batches(kAru, med);
  ASSERT_EQ(stock.size(), 1u);
  EXPECT_EQ(stock[0]["quantity"], 40);
  EXPECT_EQ(stock[0]["batch_number"], "1");
  EXPECT_EQ(stock[0]["buying_price"].get<double>(), 90);
  // The verified line records which inventory row it stocked into.
  EXPECT_EQ(v.body["items"][0]["inventory_id"], stock[0]["id"]);
  // One receipt in the movement log, named after the line, and one purchase in the history.
  {
    // Reads the database directly, because the movement log is not checked through the API here.
    auto conn = db::Connection::open(s().db_path());
    auto moves = conn.prepare("SELECT reason, ref_id FROM stock_movements WHERE inventory_id = ?");
    moves.bind(1, stock[0]["id"].get<std::string>());
    ASSERT_TRUE(moves.step());
    EXPECT_EQ(moves.text(0), "receipt");
    EXPECT_EQ(moves.text(1), first["items"][0]["id"].get<std::string>());
    // A second row would mean one of the three resends moved stock again.
    EXPECT_FALSE(moves.step()) << "a resent verify moved stock again";
  }
  Json history =
      s().api("GET", kAru + "/inventory/" + stock[0]["id"].get<std::string>() + "/history", owner())
          .body;
  ASSERT_EQ(history["purchase_history"].size(), 1u) << history.dump();
  EXPECT_EQ(history["purchase_history"][0]["quantity"], 40);
  EXPECT_EQ(history["purchase_history"][0]["grn_number"], v.body["grn_number"]);

  // A second delivery into batch "1" adds to it; "1A" is a batch of its own.
  verified(kAru, create(kAru, {line(med, "1", 15, {{"unit_cost", 95}}), line(med, "1A", 7)}));
  stock = batches(kAru, med);
  ASSERT_EQ(stock.size(), 2u);
  std::map<std::string, long long> by_label;
  for (const Json& b : stock) by_label[b["batch_number"]] = b["quantity"];
  // 40 from the first note plus 15 from the second gives 55.
  EXPECT_EQ(by_label["1"], 55);
  EXPECT_EQ(by_label["1A"], 7);
  auto conn = db::Connection::open(s().db_path());
  auto st = conn.prepare(
      "SELECT COUNT(*), SUM(quantity) FROM purchase_history WHERE medicine_id = ? "
      "AND pharmacy_id = 'ph_arusha'");
  st.bind(1, med);
  ASSERT_TRUE(st.step());
  // Three stocked lines: one in the first note and two in the second; 40 + 15 + 7 = 62.
  EXPECT_EQ(st.int64(0), 3) << "one purchase row per stocked line";
  EXPECT_EQ(st.int64(1), 62);
}

// Each case stocks a new medicine and compares the packs that result. A missing online price and
// pack name fall back to the retail values. A wholesale pack named with a size becomes a pack of
// its own that carries only the wholesale price. A name without a size puts the wholesale price on
// the retail pack.
TEST_F(Receiving, PacksFallBackToTheRetailPack) {
  struct Case {
    const char* name;
    Json prices;
    // What the packs look like after: pack name -> {retail, online, online name, wholesale}.
    std::map<std::string, std::vector<Json>> packs;
  };
  const Case cases[] = {
      {"blank online and wholesale pack: one pack at every price",
       {{"retail_price", 2000}, {"wholesale_price", 1700}, {"ws_pack_name", nullptr}},
       {{"Strip", {2000.0, 2000.0, "Strip", 1700.0}}}},
      {"own online terms and a named wholesale pack",
       {{"retail_price", 2000},
        {"online_price", 2100},
        {"online_pack_name", "Blister"},
        {"wholesale_price", 15000},
        {"ws_pack_name", "Box"},
        {"ws_pack_size", 100}},
       {{"Strip", {2000.0, 2100.0, "Blister", nullptr}},
        {"Box", {nullptr, nullptr, nullptr, 15000.0}}}},
      {"a wholesale pack name without a size is the retail pack",
       {{"retail_price", 1800}, {"wholesale_price", 1500}, {"ws_pack_name", "Box"}},
       {{"Strip", {1800.0, 1800.0, "Strip", 1500.0}}}},
  };
  for (const Case& c : cases) {
    const std::string med = fresh_medicine();
    verified(kAru, create(kAru, {line(med, "1", 10, c.prices)}));
    Json packs = packages(kAru, med);
    EXPECT_EQ(packs.size(), c.packs.size()) << c.name << ": " << packs.dump();
    for (const Json& p : packs) {
      auto want = c.packs.find(p["pack_name"].get<std::string>());
      ASSERT_NE(want, c.packs.end()) << c.name << ": " << p.dump();
      // Puts the pack's four prices and names in the same order as the case's vector, so one array
      // comparison covers them all.
      const Json got = {p["retail_price"], p["online_price"], p["online_pack_name"],
                        p["wholesale_price"]};
      EXPECT_EQ(got, Json(want->second)) << c.name;
    }
  }
  // A later delivery at a new price changes the pack and records the change once.
  const std::string med = fresh_medicine();
  verified(kAru, create(kAru, {line(med, "1", 10, {{"retail_price", 2000}})}));
  verified(kAru, create(kAru, {line(med, "1A", 10, {{"retail_price", 2000}})}));
  verified(kAru, create(kAru, {line(med, "1B", 10, {{"retail_price", 2400}})}));
  Json packs = packages(kAru, med);
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_EQ(packs[0]["retail_price"].get<double>(), 2400);
  auto conn = db::Connection::open(s().db_path());
  auto st = conn.prepare(
      "SELECT COUNT(*) FROM price_history WHERE medicine_id = ? AND pharmacy_id = 'ph_arusha'");
  st.bind(1, med);
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.int64(0), 2);
}

// Depends on the demo data having a pending ph_dar note with a transfer_id; the loop keeps the
// last such note it finds.
TEST_F(Receiving, TransferNoteBringsPricesButNoQuantity) {
  Json transfer;
  for (const Json& note : s().api("GET", kDarPath + "/grn", owner()).body) {
    if (!note["transfer_id"].is_null() && note["status"] == "pending") transfer = note;
  }
  ASSERT_FALSE(transfer.is_null()) << "the demo has a transfer's follow-up note";
  const Json& first = transfer["items"][0];
  const std::string line_path = kDarPath + "/grn/" + transfer["id"].get<std::string>() + "/items/" +
                                first["id"].get<std::string>();
  // A transfer line's batch label cannot be changed, but its cost can, and the cost reaches the
  // batch on verify.
  Answer renamed = s().api("PATCH", line_path, owner(), {{"batch_number", "9Z"}});
  EXPECT_EQ(renamed.status, 409);
  EXPECT_EQ(s().api("PATCH", line_path, owner(), {{"unit_cost", 777}}).status, 200);
  // Records the quantity of every existing batch, keyed by inventory id, for each medicine on the
  // note.
  std::map<std::string, long long> before;
  for (const Json& l : transfer["items"]) {
    for (const Json& b : batches(kDarPath, l["medicine_id"])) before[b["id"]] = b["quantity"];
  }
  // Fetches the note again so that verify works on its current lines after the cost edit.
  Json done = verified(
      kDarPath,
      s().api("GET", kDarPath + "/grn/" + transfer["id"].get<std::string>(), owner()).body);
  for (const Json& l : done["items"]) {
    for (const Json& b : batches(kDarPath, l["medicine_id"])) {
      // A batch missing from before is read as 0 by operator[], so any batch the verify created
      // must also hold no quantity.
      EXPECT_EQ(b["quantity"], before[b["id"]]) << "no quantity added to " << b["id"];
      // Only the first line's batch is checked for the edited buying price of 777.
      if (b["id"] == done["items"][0]["inventory_id"]) {
        EXPECT_EQ(b["buying_price"].get<double>(), 777);
      }
    }
  }
  EXPECT_FALSE(done["items"][0]["inventory_id"].is_null());
}

// The label comes from the medicine's own labels at this pharmacy, so a new medicine starts at
// "1".
TEST_F(Receiving, NextBatchNumberFollowsTheMedicinesLabels) {
  const std::string med = fresh_medicine();
  const std::string ask = kAru + "/inventory/next-batch-number?medicine_id=" + med;
  EXPECT_EQ(s().api("GET", ask, owner()).body["batch_number"], "1");
  verified(kAru, create(kAru, {line(med, "1", 5)}));
  EXPECT_EQ(s().api("GET", ask, owner()).body["batch_number"], "1A");
  // A pending note's label is counted too: after "1" and "1Z", the next label is "2A".
  create(kAru, {line(med, "1Z", 5)});  // pending: its label is taken too
  EXPECT_EQ(s().api("GET", ask, owner()).body["batch_number"], "2A");
  // Without a medicine_id there are no labels to follow, so the answer is "1".
  EXPECT_EQ(s().api("GET", kAru + "/inventory/next-batch-number", owner()).body["batch_number"],
            "1");
}

// The payload is stored exactly as sent, including the padded invoice and empty strings. The list
// row takes its summary fields from it: a trimmed invoice number, a supplier name looked up from
// the supplier id while supplierLabel is empty, and a count of the lines that hold any non-empty
// value.
TEST_F(Receiving, DraftsKeepThePayloadWholeAndListWhatItSays) {
  const std::string drafts = kAru + "/grn-drafts";
  const Json payload = {
      {"v", 1},
      {"supplier", "sup_ARU_02"},
      {"supplierLabel", ""},
      {"invoiceRef", " INV-77 "},
      {"lines",
       {{{"medicineId", "m1"}, {"batch", "1"}, {"pricing", {{"packType", "Strip"}}}},
        {{"medicineId", ""}, {"batch", ""}, {"received", ""}},
        {{"itemLabel", ""}, {"cost", "120"}}}}};
  Answer made = s().api("POST", drafts, owner(), {{"payload", payload}});
  ASSERT_EQ(made.status, 201);
  const std::string id = made.body["id"];
  Json row;
  for (const Json& d : s().api("GET", drafts, owner()).body) {
    if (d["id"] == id) row = d;
  }
  EXPECT_EQ(row["supplier_name"], "Salama Pharmaceuticals") << row.dump();
  EXPECT_EQ(row["invoice_number"], "INV-77");
  // The second line holds only empty strings and is not counted; the third counts because its cost
  // is "120".
  EXPECT_EQ(row["line_count"], 2) << "empty lines do not count";
  EXPECT_EQ(s().api("GET", drafts + "/" + id, owner()).body["payload"], payload);

  Json changed = payload;
  // Once supplierLabel is non-empty it becomes the listed supplier name instead of the looked-up
  // one.
  changed["supplierLabel"] = "Typed Supplier";
  changed["lines"] = Json::array();
  EXPECT_EQ(s().api("PUT", drafts + "/" + id, owner(), {{"payload", changed}}).status, 200);
  EXPECT_EQ(s().api("GET", drafts + "/" + id, owner()).body["payload"], changed);
  for (const Json& d : s().api("GET", drafts, owner()).body) {
    if (d["id"] == id) {
      EXPECT_EQ(d["supplier_name"], "Typed Supplier");
      EXPECT_EQ(d["line_count"], 0);
    }
  }
  // A payload that is not an object is refused.
  EXPECT_EQ(s().api("PUT", drafts + "/" + id, owner(), {{"payload", "text"}}).status, 422);
  // The same draft id asked for under ph_dar is not found.
  EXPECT_EQ(s().api("GET", kDarPath + "/grn-drafts/" + id, owner()).status, 404)
      << "a draft belongs to its pharmacy";
  EXPECT_EQ(s().api("DELETE", drafts + "/" + id, owner()).status, 204);
  EXPECT_EQ(s().api("GET", drafts + "/" + id, owner()).status, 404);
  // A second delete finds nothing, so it answers 404 rather than 204.
  EXPECT_EQ(s().api("DELETE", drafts + "/" + id, owner()).status, 404);
}

// Checks that the demo data in both pharmacies covers what the other tests and the screens rely
// on: notes in every status, a short line, a checked line on a pending note, a transfer note,
// drafts and suppliers.
TEST_F(Receiving, DemoHasNotesInEveryStateAndDrafts) {
  for (const std::string& pharmacy : {kDarPath, kAru}) {
    std::map<std::string, int> states;
    bool short_line = false, some_checked = false, transfer = false;
    const Json notes = s().api("GET", pharmacy + "/grn", owner()).body;
    for (const Json& note : notes) {
      ++states[note["status"]];
      transfer = transfer || !note["transfer_id"].is_null();
      for (const Json& l : note["items"]) {
        // A short line received less than it ordered.
        short_line = short_line || (l["quantity_ordered"].get<long long>() >
                                    l["quantity_received"].get<long long>());
        // A checked line counts here only on a pending note, because the other statuses have every
        // line checked.
        some_checked = some_checked || (note["status"] == "pending" && l["is_checked"] == true);
      }
    }
    EXPECT_GT(states["posted"], 0) << pharmacy;
    EXPECT_GT(states["verified"], 0) << pharmacy;
    EXPECT_GT(states["pending"], 0) << pharmacy;
    EXPECT_TRUE(short_line && some_checked && transfer) << pharmacy;
    EXPECT_GE(s().api("GET", pharmacy + "/grn-drafts", owner()).body.size(), 2u) << pharmacy;
    EXPECT_GE(s().api("GET", pharmacy + "/suppliers", owner()).body.size(), 3u) << pharmacy;
  }
}

}  // namespace
}  // namespace zelnar::backend::testing
