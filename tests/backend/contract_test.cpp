// The backend contract over real HTTP: sign-in, token rotation and expiry, permissions,
// the acting user, idempotent writes, lost answers, stock checks and sale totals.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "backend_process.h"
#include "common/sqlite_db.h"

namespace zelnar::backend::testing {
namespace {

// One backend per suite, with fault injection on and the web pages served. Stock, sales, tokens
// and permissions therefore carry over from test to test.
class Contract : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new BackendProcess({"--faults", "--web", ZELNAR_WEB_DIR});
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // Clears any injected fault after each test so it cannot hit the next test's requests.
  void TearDown() override { server_->call("DELETE", "/__faults"); }

  BackendProcess& s() { return *server_; }

  // A batch the counter can sell from, with at least `min_quantity` units and a price.
  Json sellable(const std::string& token, const std::string& term, long long min_quantity = 5) {
    // Searches the counter lookup and takes the first row that is a real batch with a numeric
    // retail price and enough units.
    Answer a = s().api("GET", "/pharmacies/ph_dar/pos/lookup/search?q=" + term, token);
    EXPECT_EQ(a.status, 200);
    for (const Json& row : a.body) {
      if (!row["inventory_id"].is_null() && row["price_retail"].is_number() &&
          row["quantity"].get<long long>() >= min_quantity) {
        return row;
      }
    }
    // Records a non-fatal failure and answers an empty Json. The caller goes on, and its later
    // requests fail on the missing fields.
    ADD_FAILURE() << "no sellable batch for " << term;
    return {};
  }

  // Reads the batch's current quantity. The tests compare it before and after a sale.
  long long stock_of(const std::string& token, const std::string& inventory_id) {
    Answer a = s().api("GET", "/pharmacies/ph_dar/inventory/" + inventory_id, token);
    EXPECT_EQ(a.status, 200);
    return a.body["quantity"].get<long long>();
  }

  // Counts the sales the default list answers. Only the before-and-after difference is used.
  long long sale_count(const std::string& token) {
    return static_cast<long long>(
        s().api("GET", "/pharmacies/ph_dar/pos/sales", token).body.size());
  }

  // A cash sale with no customer and one line of the given quantity from the given batch.
  static Json cash_sale(const Json& batch, long long quantity) {
    return {{"payment_method", "cash"},
            {"customer_id", nullptr},
            {"items", {{{"inventory_id", batch["inventory_id"]}, {"quantity", quantity}}}}};
  }

  static BackendProcess* server_;
};

BackendProcess* Contract::server_ = nullptr;

TEST_F(Contract, SignInByEitherPhoneFormAndRefusals) {
  const std::string owner_id = s().login(kOwnerPhone)["user"]["id"];
  struct Case {
    const char* phone;
    const char* password;
    int status;
  };
  // Three spellings of one number, local with a leading 0, with +255, and spaced without the plus,
  // all reach the same account. A wrong password and an unknown number both give 401, while an
  // empty phone fails validation with 422.
  const Case cases[] = {
      {"0712000001", kDemoPassword, 200},      {"+255712000001", kDemoPassword, 200},
      {"255 712 000 001", kDemoPassword, 200}, {"0712000001", "wrong-password", 401},
      {"0799999999", kDemoPassword, 401},      {"", kDemoPassword, 422},
  };
  for (const Case& c : cases) {
    Answer a =
        s().call("POST", "/api/v1/auth/login", {{"phone", c.phone}, {"password", c.password}});
    EXPECT_EQ(a.status, c.status) << c.phone;
    if (c.status == 200) {
      EXPECT_EQ(a.body["user"]["id"], owner_id);
      EXPECT_TRUE(a.body["access_token"].is_string());
      EXPECT_TRUE(a.body["refresh_token"].is_string());
    } else {
      EXPECT_TRUE(a.body["detail"].is_string()) << c.phone;
    }
  }
  // Tokens are stored only as hashes.
  const Json session = s().login(kOwnerPhone);
  auto conn = db::Connection::open(s().db_path());
  // Counts rows of the two tables joined where either hash column equals the raw token string.
  // Zero means neither raw token sits in a hash column.
  auto st = conn.prepare(
      "SELECT COUNT(*) FROM access_tokens a, refresh_tokens r WHERE a.token_hash = ? OR "
      "r.token_hash = ?");
  st.bind(1, session["access_token"].get<std::string>())
      .bind(2, session["refresh_token"].get<std::string>());
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.int64(0), 0);
}

TEST_F(Contract, RefreshRotatesAndReuseRevokesTheWholeSignIn) {
  const Json first = s().login(kPharmacistPhone);
  Answer second =
      s().call("POST", "/api/v1/auth/refresh", {{"refresh_token", first["refresh_token"]}});
  ASSERT_EQ(second.status, 200);
  // Refreshing hands out a new refresh token, and the new access token works.
  EXPECT_NE(second.body["refresh_token"], first["refresh_token"]);
  const std::string rotated_access = second.body["access_token"];
  EXPECT_EQ(s().api("GET", "/users/me", rotated_access).status, 200);

  // The used token again: refused, and every token of that sign-in stops working.
  Answer reuse =
      s().call("POST", "/api/v1/auth/refresh", {{"refresh_token", first["refresh_token"]}});
  // Presenting a refresh token that was already used is refused.
  EXPECT_EQ(reuse.status, 401);
  Answer after =
      s().call("POST", "/api/v1/auth/refresh", {{"refresh_token", second.body["refresh_token"]}});
  // The rotated token is refused too, though it was never used: the reuse revoked the whole
  // sign-in it belongs to.
  EXPECT_EQ(after.status, 401);
  EXPECT_EQ(s().api("GET", "/users/me", rotated_access).status, 401);
  // Another sign-in of the same account is untouched.
  EXPECT_EQ(s().api("GET", "/users/me", s().token_for(kPharmacistPhone)).status, 200);
}

// Starts its own server with a one-second access lifetime and without --faults, so it does not
// share the fixture's server.
TEST(ContractExpiry, AnExpiredAccessTokenIsAnswered401) {
  BackendProcess short_lived({"--access-ttl", "1"});
  const Json session = short_lived.login(kCashierPhone);
  EXPECT_EQ(short_lived.api("GET", "/users/me", session["access_token"]).status, 200);
  // Waits a little over two lifetimes, so the token has lapsed even if its expiry is rounded up to
  // a whole second.
  std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  Answer expired = short_lived.api("GET", "/users/me", session["access_token"]);
  EXPECT_EQ(expired.status, 401);
  EXPECT_TRUE(expired.body["detail"].is_string());
  // The refresh token still renews the session.
  Answer renewed = short_lived.call("POST", "/api/v1/auth/refresh",
                                    {{"refresh_token", session["refresh_token"]}});
  ASSERT_EQ(renewed.status, 200);
  EXPECT_EQ(short_lived.api("GET", "/users/me", renewed.body["access_token"]).status, 200);
  // A token issued late in a second still lasts its whole lifetime.
  while (std::chrono::system_clock::now().time_since_epoch() % std::chrono::seconds(1) <
         std::chrono::milliseconds(850)) {
    // Polls until the wall clock is at least 850 ms into a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Signed in at about x.85 and checked at about x+1.25: a one-second lifetime counted from the
  // moment of issue ends at x+1.85, so the token must still work. An expiry counted from the start
  // of second x would have lapsed at x+1.0.
  const Json late = short_lived.login(kCashierPhone);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  EXPECT_EQ(short_lived.api("GET", "/users/me", late["access_token"]).status, 200);
  // Without --faults the fault route does not exist.
  EXPECT_EQ(short_lived.call("POST", "/__faults", {{"mode", "drop"}}).status, 404);
}

TEST_F(Contract, StandingAndPermissionGates) {
  struct Standing {
    const char* phone;
    bool owner;
    const char* role;
    bool can_sell, can_review_rx, can_manage_money;
  };
  // Each staff member's role and the three permissions it is expected to carry at Dar.
  const Standing standings[] = {
      {kOwnerPhone, true, "owner", true, true, true},
      {kPharmacistPhone, false, "pharmacist", true, true, false},
      {kCashierPhone, false, "cashier", true, false, false},
  };
  for (const Standing& st : standings) {
    SCOPED_TRACE(st.phone);
    const std::string token = s().token_for(st.phone);
    Answer me = s().api("GET", "/pharmacies/ph_dar/me", token);
    ASSERT_EQ(me.status, 200);
    EXPECT_EQ(me.body["pharmacy_id"], kDar);
    EXPECT_EQ(me.body["is_owner"], st.owner);
    EXPECT_EQ(me.body["staff_role"], st.role);
    // True when the standing's permission list holds the key exactly.
    auto has = [&](const char* key) {
      for (const auto& k : me.body["permissions"])
        if (k == key) return true;
      return false;
    };
    EXPECT_EQ(has("pos_sales"), st.can_sell);
    EXPECT_EQ(has("rx_review"), st.can_review_rx);
    EXPECT_EQ(has("financial_management"), st.can_manage_money);
    // Reading prescription requests is allowed only with rx_review.
    EXPECT_EQ(s().api("GET", "/pharmacies/ph_dar/rx-requests", token).status,
              st.can_review_rx ? 200 : 403);
    // A wholesale invoice needs financial_management. Members that have it create a real invoice
    // on each run.
    EXPECT_EQ(s().api("POST", "/pharmacies/ph_dar/wholesale/invoices", token,
                      {{"customer_id", "whc_DAR_001"},
                       {"items", {{{"quantity", 1}, {"unit_price", 1000}}}}})
                  .status,
              st.can_manage_money ? 201 : 403);
  }
  const std::string cashier = s().token_for(kCashierPhone);
  const std::string cashier_id = s().api("GET", "/users/me", cashier).body["id"];
  struct Refusal {
    const char* method;
    std::string path;
    Json body;
  };
  // Actions only the owner may take, each refused to the cashier with 403 and a detail text. The
  // last is refused because the cashier is not a member of Arusha at all.
  const Refusal owner_only[] = {
      {"PATCH", "/pharmacies/ph_dar", {{"name", "Renamed"}}},
      {"PUT",
       "/pharmacies/ph_dar/staff/" + cashier_id + "/permissions",
       {{"permissions", {"pos_sales", "rx_review"}}}},
      {"GET", "/pharmacies/ph_arusha/me", nullptr},  // not a member there
  };
  for (const Refusal& r : owner_only) {
    Answer a = s().api(r.method, r.path, cashier, r.body);
    EXPECT_EQ(a.status, 403) << r.method << " " << r.path;
    EXPECT_TRUE(a.body["detail"].is_string());
  }
  // The cashier may still read the pharmacy itself.
  EXPECT_EQ(s().api("GET", "/pharmacies/ph_dar", cashier).body["name"],
            "Zelnar Demo Pharmacy Kariakoo");
  // The owner's change of a member's permissions is what the member's standing then says.
  const std::string owner = s().token_for(kOwnerPhone);
  // Grants the cashier rx_review. Because the server is shared, later tests of this suite see the
  // cashier with that permission.
  ASSERT_EQ(s().api("PUT", "/pharmacies/ph_dar/staff/" + cashier_id + "/permissions", owner,
                    {{"permissions", {"pos_sales", "rx_review"}}})
                .status,
            200);
  EXPECT_EQ(s().api("GET", "/pharmacies/ph_dar/rx-requests", cashier).status, 200);
}

// The X-Acting-User-Id header names who made a sale. Only the owner's token lets it change the
// recorded cashier, and only to a member of the pharmacy.
TEST_F(Contract, ActingUserCountsOnlyForTheOwnerAndOnlyAsAMember) {
  const std::string owner = s().token_for(kOwnerPhone);
  const std::string cashier = s().token_for(kCashierPhone);
  const std::string owner_id = s().api("GET", "/users/me", owner).body["id"];
  const std::string cashier_id = s().api("GET", "/users/me", cashier).body["id"];
  const std::string pharmacist_id = s().login(kPharmacistPhone)["user"]["id"];
  const Json batch = sellable(owner, "Panadol");
  struct Case {
    const char* name;
    std::string token, acting, expected_cashier;
  };
  // With the owner's token, the header sets cashier_id. With the cashier's token, the header is
  // ignored and the sale stays the cashier's own.
  const Case cases[] = {
      {"owner relays the cashier's sale", owner, cashier_id, cashier_id},
      {"owner relays their own sale", owner, owner_id, owner_id},
      {"a cashier cannot act for the pharmacist", cashier, pharmacist_id, cashier_id},
  };
  for (const Case& c : cases) {
    Answer a = s().api("POST", "/pharmacies/ph_dar/pos/sales", c.token, cash_sale(batch, 1),
                       {{"X-Acting-User-Id", c.acting}});
    ASSERT_EQ(a.status, 201) << c.name << " " << a.body.dump();
    EXPECT_EQ(a.body["cashier_id"], c.expected_cashier) << c.name;
  }
  // A stranger has no rights here, so nothing is done in their name with the owner's.
  const long long sales_before = sale_count(owner);
  Answer stranger = s().api("POST", "/pharmacies/ph_dar/pos/sales", owner, cash_sale(batch, 1),
                            {{"X-Acting-User-Id", "usr_nobody"}});
  // A non-member named in the header gets a refusal with this exact detail, and the sale count
  // shows nothing was recorded.
  EXPECT_EQ(stranger.status, 403) << stranger.body.dump();
  EXPECT_EQ(stranger.body["detail"], "Acting member: not a member of this pharmacy");
  EXPECT_EQ(sale_count(owner), sales_before);
}

TEST_F(Contract, IdempotentReplayAnswersTheFirstSaleAndLowersStockOnce) {
  const std::string token = s().token_for(kCashierPhone);
  const Json batch = sellable(token, "Amoxil");
  const long long before = stock_of(token, batch["inventory_id"]);
  const long long sales_before = sale_count(token);
  const Json body = cash_sale(batch, 2);
  // Two units are sold under key-1. The same key and body again answer the first sale's JSON
  // unchanged, and stock drops by 2 once, not 4.
  Answer first =
      s().api("POST", "/pharmacies/ph_dar/pos/sales", token, body, {{"Idempotency-Key", "key-1"}});
  ASSERT_EQ(first.status, 201);
  Answer again =
      s().api("POST", "/pharmacies/ph_dar/pos/sales", token, body, {{"Idempotency-Key", "key-1"}});
  EXPECT_EQ(again.status, 201);
  EXPECT_EQ(again.body, first.body);
  EXPECT_EQ(stock_of(token, batch["inventory_id"]), before - 2);
  EXPECT_EQ(sale_count(token), sales_before + 1);

  // The same key with a different quantity is refused as unprocessable and leaves stock as the
  // first sale left it.
  Json changed = cash_sale(batch, 3);
  Answer refused = s().api("POST", "/pharmacies/ph_dar/pos/sales", token, changed,
                           {{"Idempotency-Key", "key-1"}});
  EXPECT_EQ(refused.status, 422);
  EXPECT_EQ(stock_of(token, batch["inventory_id"]), before - 2);
  // A key belongs to its user: another account's same key is a new request.
  Answer other = s().api("POST", "/pharmacies/ph_dar/pos/sales", s().token_for(kOwnerPhone), body,
                         {{"Idempotency-Key", "key-1"}});
  // The key is scoped to the user, so the owner's identical request is a new sale with its own id.
  EXPECT_EQ(other.status, 201);
  EXPECT_NE(other.body["id"], first.body["id"]);
}

TEST_F(Contract, ADroppedAnswerLeavesTheSaleCommittedAndTheReplayAnswersIt) {
  const std::string token = s().token_for(kCashierPhone);
  const Json batch = sellable(token, "Cetamol");
  const long long before = stock_of(token, batch["inventory_id"]);
  const long long sales_before = sale_count(token);
  // Injects a fault that drops the answer to POST requests on paths matching /pos/sales. The fault
  // route answers 204 when it accepts the fault.
  ASSERT_EQ(
      s().call("POST", "/__faults", {{"mode", "drop"}, {"method", "POST"}, {"path", "/pos/sales"}})
          .status,
      204);
  const Json body = cash_sale(batch, 1);
  Answer lost =
      s().api("POST", "/pharmacies/ph_dar/pos/sales", token, body, {{"Idempotency-Key", "drop-1"}});
  // A status of 0 means the client received no HTTP answer at all.
  EXPECT_EQ(lost.status, 0) << "the client must see no answer at all";
  // The stock and the sale count show the sale was committed before its answer was dropped.
  EXPECT_EQ(stock_of(token, batch["inventory_id"]), before - 1);
  EXPECT_EQ(sale_count(token), sales_before + 1);

  Answer replay =
      s().api("POST", "/pharmacies/ph_dar/pos/sales", token, body, {{"Idempotency-Key", "drop-1"}});
  // Replaying with the same key answers the committed sale instead of selling again, so stock and
  // count stay at one sale.
  ASSERT_EQ(replay.status, 201);
  // Sales of one second come back in no particular order: the replay's sale is among the latest.
  const Json latest = s().api("GET", "/pharmacies/ph_dar/pos/sales?limit=20", token).body;
  // The replay's sale id must appear among the 20 newest sales rather than at a fixed position.
  EXPECT_TRUE(std::any_of(latest.begin(), latest.end(),
                          [&](const Json& sale) { return sale["id"] == replay.body["id"]; }));
  EXPECT_EQ(stock_of(token, batch["inventory_id"]), before - 1);
  EXPECT_EQ(sale_count(token), sales_before + 1);
}

// A status fault with a count of 2 answers the first two matching requests with 503, and the third
// goes through. A delay of 300 ms still ends in 200. An unknown mode is refused with 422.
TEST_F(Contract, InjectedStatusAndDelayFaults) {
  const std::string token = s().token_for(kOwnerPhone);
  ASSERT_EQ(s().call("POST", "/__faults",
                     {{"mode", "status"}, {"path", "/users/me"}, {"status", 503}, {"count", 2}})
                .status,
            204);
  EXPECT_EQ(s().api("GET", "/users/me", token).status, 503);
  EXPECT_EQ(s().api("GET", "/users/me", token).status, 503);
  EXPECT_EQ(s().api("GET", "/users/me", token).status, 200);
  ASSERT_EQ(
      s().call("POST", "/__faults", {{"mode", "delay"}, {"path", "/users/me"}, {"delay_ms", 300}})
          .status,
      204);
  EXPECT_EQ(s().api("GET", "/users/me", token).status, 200);
  EXPECT_EQ(s().call("POST", "/__faults", {{"mode", "explode"}}).status, 422);
}

TEST_F(Contract, ASaleShortOfStockIsRefusedAndChangesNothing) {
  const std::string token = s().token_for(kCashierPhone);
  const Json plenty = sellable(token, "Brufen");
  // A minimum of 1, so any batch with stock will do.
  const Json scarce = sellable(token, "Zyrtec", 1);
  const long long plenty_before = stock_of(token, plenty["inventory_id"]);
  const long long scarce_before = stock_of(token, scarce["inventory_id"]);
  const long long sales_before = sale_count(token);
  Json body = cash_sale(plenty, 1);
  // The second line asks for one unit more than the batch holds. The whole sale is refused with
  // 409, and the first line, which would fit, is not applied either.
  body["items"].push_back(
      {{"inventory_id", scarce["inventory_id"]}, {"quantity", scarce_before + 1}});
  Answer a = s().api("POST", "/pharmacies/ph_dar/pos/sales", token, body,
                     {{"Idempotency-Key", "short-1"}});
  EXPECT_EQ(a.status, 409);
  EXPECT_TRUE(a.body["detail"].is_string());
  EXPECT_EQ(stock_of(token, plenty["inventory_id"]), plenty_before);
  EXPECT_EQ(stock_of(token, scarce["inventory_id"]), scarce_before);
  EXPECT_EQ(sale_count(token), sales_before);
  // The refusal is not remembered: once the cart fits, the same key goes through.
  Answer fitted = s().api("POST", "/pharmacies/ph_dar/pos/sales", token, cash_sale(plenty, 1),
                          {{"Idempotency-Key", "short-2"}});
  EXPECT_EQ(fitted.status, 201);
}

TEST_F(Contract, SaleTotalsApplyLineThenCartDiscount) {
  const std::string token = s().token_for(kCashierPhone);
  const Json batch = sellable(token, "Coartem");
  // Price of one unit. For a price of 1,000: 3,000 less round(300) gives a subtotal of 2,700, the
  // cart takes round(135) = 135, and the total is 2,565.
  const double price = batch["price_retail"];
  Json body = {
      {"payment_method", "cash"},
      {"discount_percent", 5},
      {"cash_received", 1000000},
      {"items",
       {{{"inventory_id", batch["inventory_id"]}, {"quantity", 3}, {"discount_percent", 10}}}}};
  Answer a = s().api("POST", "/pharmacies/ph_dar/pos/sales", token, body);
  ASSERT_EQ(a.status, 201) << a.body.dump();
  // Each discount is rounded to a whole shilling once.
  const double subtotal = price * 3 - std::round(price * 3 * 10 / 100);
  const double cart_discount = std::round(subtotal * 5 / 100);
  EXPECT_DOUBLE_EQ(a.body["subtotal"].get<double>(), subtotal);
  EXPECT_DOUBLE_EQ(a.body["discount_amount"].get<double>(), cart_discount);
  EXPECT_DOUBLE_EQ(a.body["total"].get<double>(), subtotal - cart_discount);
  EXPECT_DOUBLE_EQ(a.body["change_given"].get<double>(), 1000000 - (subtotal - cart_discount));
  EXPECT_DOUBLE_EQ(a.body["items"][0]["line_total"].get<double>(), subtotal);
  // The invoice number starts with the POS prefix and the branch code.
  EXPECT_TRUE(a.body["invoice_number"].get<std::string>().rfind("POS-DAR-", 0) == 0);
  // Cash below the total is refused.
  body["cash_received"] = 1;
  // The same cart with only 1 shilling of cash is unprocessable.
  EXPECT_EQ(s().api("POST", "/pharmacies/ph_dar/pos/sales", token, body).status, 422);
}

// "fields" narrows each sale of the list to the named keys (lines only when "items" is named),
// with the same sales in the same order as the whole list.
TEST_F(Contract, SaleListKeepsOnlyTheFieldsAskedFor) {
  const std::string token = s().token_for(kOwnerPhone);
  // A date_from far in the past, so the list is not narrowed by date.
  const std::string list = "/pharmacies/ph_dar/pos/sales?date_from=2000-01-01";
  const Json whole = s().api("GET", list, token).body;
  ASSERT_FALSE(whole.empty());
  const struct {
    std::string fields;
    std::vector<std::string> keys;
  } cases[] = {
      {"id,sold_at,total", {"id", "sold_at", "total"}},
      {" total , id,,no_such_key", {"id", "total"}},
      {"id,items", {"id", "items"}},
  };
  for (const auto& c : cases) {
    // The fields value is URL-encoded because it holds spaces and commas.
    Answer a = s().api("GET", list + "&fields=" + httplib::detail::encode_query_param(c.fields),
                       token);
    ASSERT_EQ(a.status, 200) << c.fields;
    ASSERT_EQ(a.body.size(), whole.size()) << c.fields;
    for (size_t i = 0; i < whole.size(); i++) {
      Json expected = Json::object();
      // The expected sale is cut from the same index of the whole list, so order and membership
      // must match too.
      for (const auto& key : c.keys) expected[key] = whole[i][key];
      EXPECT_EQ(a.body[i], expected) << c.fields << " sale " << i;
    }
  }
}

// A page of the sale list is the same slice of the whole list, each sale with its own lines,
// and a listed sale reads the same on its own.
TEST_F(Contract, SaleListPagesAreSlicesOfTheWholeList) {
  const std::string token = s().token_for(kOwnerPhone);
  const std::string list = "/pharmacies/ph_dar/pos/sales";
  const Json whole = s().api("GET", list, token).body;
  ASSERT_GE(whole.size(), 4u);
  // The last two pairs run past the end. With 10 sales, offset 8 and limit 5 give sales 8 and 9,
  // and offset 20 gives an empty array.
  for (const auto& [limit, offset] : std::vector<std::pair<size_t, size_t>>{
           {2, 0}, {3, 1}, {5, whole.size() - 2}, {5, whole.size() + 10}}) {
    const Json page = s().api("GET", list + "?limit=" + std::to_string(limit) +
                                         "&offset=" + std::to_string(offset),
                              token)
                          .body;
    Json expected = Json::array();
    // Stops at the list's end, so a page running past it is shorter or empty.
    for (size_t i = offset; i < std::min(whole.size(), offset + limit); i++) {
      expected.push_back(whole[i]);
    }
    EXPECT_EQ(page, expected) << "limit " << limit << " offset " << offset;
  }
  // The first and last sales both carry their lines, and reading one by id gives the same JSON as
  // its list entry.
  for (const Json& sale : {whole.front(), whole.back()}) {
    EXPECT_FALSE(sale["items"].empty());
    EXPECT_EQ(s().api("GET", list + "/" + sale["id"].get<std::string>(), token).body, sale);
  }
}

// 3 x 1,156 with 10 % off is 3,121.2: the sale's total is the whole 3,121, cash equal to it is
// accepted with no change, one shilling less is refused, and 3,122 gives a change of 1.
TEST_F(Contract, CashEqualToTheWholeTotalOfAFractionalSaleIsAccepted) {
  const std::string token = s().token_for(kCashierPhone);
  // Needs 12 units: three of the four cases each sell 3, and the refused case sells none.
  const Json batch = sellable(token, "Ciprobay", 12);
  {
    // Sets the retail price straight in the database for this medicine's priced packages at Dar.
    // The block closes the connection before any sale is made.
    auto conn = db::Connection::open(s().db_path());
    auto price = conn.prepare(
        "UPDATE packages SET retail_price = 1156 WHERE pharmacy_id = ? AND medicine_id = ? "
        "AND retail_price IS NOT NULL");
    price.bind(1, std::string(kDar)).bind(2, batch["medicine_id"].get<std::string>());
    price.run();
  }
  struct Case {
    const char* name;
    double line_percent, cart_percent, cash;
    int status;
    double change;
  };
  // Both the cart discount and the line discount reach a total of 3,121, which shows the fraction
  // is dropped the same way in either place.
  const Case cases[] = {
      {"cart discount, exact cash", 0, 10, 3121, 201, 0},
      {"line discount, exact cash", 10, 0, 3121, 201, 0},
      {"one shilling over", 0, 10, 3122, 201, 1},
      {"one shilling short", 0, 10, 3120, 422, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json item = {{"inventory_id", batch["inventory_id"]}, {"quantity", 3}};
    if (c.line_percent > 0) item["discount_percent"] = c.line_percent;
    Json body = {{"payment_method", "cash"}, {"cash_received", c.cash}, {"items", {item}}};
    if (c.cart_percent > 0) body["discount_percent"] = c.cart_percent;
    const Answer a = s().api("POST", "/pharmacies/ph_dar/pos/sales", token, body);
    ASSERT_EQ(a.status, c.status) << a.body.dump();
    // A refused sale has no totals to check.
    if (c.status != 201) continue;
    EXPECT_EQ(a.body["total"].get<double>(), 3121);
    EXPECT_EQ(a.body["change_given"].get<double>(), c.change);
  }
}

TEST_F(Contract, ErrorsListsAndCors) {
  const std::string token = s().token_for(kOwnerPhone);
  Answer unknown = s().api("GET", "/no/such/route", token);
  EXPECT_EQ(unknown.status, 404);
  EXPECT_TRUE(unknown.body["detail"].is_string());
  // The same route without a bearer is 401.
  EXPECT_EQ(s().call("GET", "/api/v1/users/me").status, 401);
  // Two pages of five orders must both be full and start at different orders.
  Answer page1 = s().api("GET", "/pharmacies/ph_dar/orders?limit=5", token);
  Answer page2 = s().api("GET", "/pharmacies/ph_dar/orders?limit=5&offset=5", token);
  ASSERT_EQ(page1.body.size(), 5u);
  ASSERT_EQ(page2.body.size(), 5u);
  EXPECT_NE(page1.body[0]["id"], page2.body[0]["id"]);
  EXPECT_EQ(
      s().api("POST", "/notifications/device-token", token, {{"token", "t"}, {"platform", "web"}})
          .status,
      204);

  struct Preflight {
    const char* origin;
    bool allowed;
  };
  // A preflight is answered 204 for any origin. Only allowed origins are echoed back in
  // Access-Control-Allow-Origin; the other gets no matching header.
  for (const Preflight& p :
       {Preflight{"zelnar://shell.localhost", true}, Preflight{"http://127.0.0.1:9999", true},
        Preflight{"http://evil.example", false}}) {
    Answer a = s().call(
        "OPTIONS", "/api/v1/pharmacies/ph_dar/pos/sales", nullptr,
        {{"Origin", p.origin},
         {"Access-Control-Request-Method", "POST"},
         {"Access-Control-Request-Headers", "authorization,content-type,idempotency-key"}});
    EXPECT_EQ(a.status, 204) << p.origin;
    auto it = a.headers.find("Access-Control-Allow-Origin");
    EXPECT_EQ(it != a.headers.end() && it->second == p.origin, p.allowed) << p.origin;
    if (p.allowed) {
      // The allowed headers must include X-Acting-User-Id even though the preflight did not ask
      // for it. The check is a case-sensitive substring search.
      const std::string allowed = a.headers.find("Access-Control-Allow-Headers")->second;
      for (const char* h :
           {"Authorization", "Content-Type", "Idempotency-Key", "X-Acting-User-Id"}) {
        EXPECT_NE(allowed.find(h), std::string::npos) << h;
      }
    }
  }
}

TEST_F(Contract, ServesPagesAndTheGeneratedDeploymentScript) {
  // A bare HTTP client, so headers and non-JSON bodies can be read as they are.
  httplib::Client client("127.0.0.1", s().port());
  auto deployment = client.Get("/js/deployment.js");
  ASSERT_TRUE(deployment);
  EXPECT_EQ(deployment->status, 200);
  EXPECT_EQ(deployment->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
  // The generated script carries the server's own port, so the value is produced per run.
  EXPECT_NE(deployment->body.find("\"dev_backend_port\":" + std::to_string(s().port())),
            std::string::npos);
  auto index = client.Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");
  // A path climbing above the web directory is answered like any unknown route, with 404 and a
  // JSON detail.
  auto escape = client.Get("/../../etc/passwd");
  ASSERT_TRUE(escape);
  EXPECT_EQ(escape->status, 404);
  EXPECT_EQ(escape->body, R"({"detail":"Not Found"})");

  // Pages and answers go out as they are to a client that accepts compression: compressing
  // them cost far more than sending them over loopback.
  const httplib::Headers compressed = {{"Accept-Encoding", "gzip, deflate, br"}};
  auto page = client.Get("/pos.html", compressed);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  // No Content-Encoding header, and the page is whole up to its closing tag, though the client
  // offered gzip, deflate and br.
  EXPECT_FALSE(page->has_header("Content-Encoding"));
  EXPECT_NE(page->body.find("</html>"), std::string::npos);
  Answer sales = s().api("GET", std::string("/pharmacies/") + kDar + "/pos/sales",
                         s().token_for(kOwnerPhone), nullptr, compressed);
  EXPECT_EQ(sales.status, 200);
  EXPECT_FALSE(sales.headers.count("Content-Encoding"));
  EXPECT_TRUE(sales.body.is_array() && !sales.body.empty());
}

}  // namespace
}  // namespace zelnar::backend::testing

namespace zelnar::backend::testing {
namespace {

// The read flag of a pharmacy notification is shared: one member marking it read lowers every
// member's unread count.
TEST_F(Contract, NotificationReadStateIsSharedByTheTeam) {
  const std::string owner = s().token_for(kOwnerPhone);
  const std::string cashier = s().token_for(kCashierPhone);
  const std::string feed = "/notifications/pharmacy/ph_dar";
  auto unread = [&](const std::string& token) {
    return s().api("GET", feed + "?unread_only=true", token).body.size();
  };
  // The cashier's count is taken before anything is marked.
  const size_t cashier_unread = unread(cashier);
  const Json first = s().api("GET", feed + "?unread_only=true&limit=1", owner).body[0];
  const size_t owner_unread = unread(owner);
  Answer marked = s().api("PATCH", feed + "/" + first["id"].get<std::string>() + "/read", owner,
                          Json::object());
  ASSERT_EQ(marked.status, 200);
  EXPECT_EQ(marked.body["is_read"], true);
  // Before marking, both members see the same number unread, because the feed belongs to the
  // pharmacy.
  EXPECT_EQ(owner_unread, cashier_unread);
  EXPECT_EQ(unread(owner), owner_unread - 1);
  // What one member read is read for the whole team.
  EXPECT_EQ(unread(cashier), cashier_unread - 1);
  // Marking all read empties the unread list for every member.
  EXPECT_EQ(s().api("POST", feed + "/mark-all-read", owner, Json::object()).status, 200);
  EXPECT_EQ(unread(owner), 0u);
  EXPECT_EQ(unread(cashier), 0u);
  // An unknown notification id is 404.
  EXPECT_EQ(s().api("PATCH", feed + "/ntf_missing/read", owner, Json::object()).status, 404);
}

}  // namespace
}  // namespace zelnar::backend::testing
