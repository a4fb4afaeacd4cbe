// The actors no page plays, through the "/__dev/" routes: they exist only with --simulate,
// refuse bad bodies like every route, and what they do shows up through the normal API.
#include <gtest/gtest.h>

#include <algorithm>

#include "backend_process.h"
#include "common/sqlite_db.h"

namespace zelnar::backend::testing {
namespace {

// The three simulation routes that the route-level checks loop over. A route added here is checked
// both for its 404 without --simulate and for its 404 through the contract prefix.
const char* const kDevRoutes[] = {"/__dev/consumer-orders", "/__dev/notifications",
                                  "/__dev/chat-messages"};

// Starts its own server without flags, apart from the suite's shared one, so the routes' absence
// is checked on a process that never turned simulation on.
TEST(SimulatedActors, RoutesExistOnlyWithSimulate) {
  BackendProcess plain;
  const std::string token = plain.token_for(kOwnerPhone);
  for (const char* path : kDevRoutes) {
    // A valid owner token and a plausible body are sent, so the only way to get 404 rather than
    // 401 or 422 is that the route is not registered at all.
    EXPECT_EQ(plain.dev(path, token, Json{{"pharmacy_id", kDar}}).status, 404) << path;
  }
}

// One simulated server and two tokens are shared by every test in the suite, so tests see each
// other's writes. Assertions therefore look for the ids their own requests returned rather than
// trusting table totals.
class Simulated : public ::testing::Test {
 protected:
  // gtest runs this once before the suite's first test. The tokens are taken after the server
  // starts because they come from that process.
  static void SetUpTestSuite() {
    server_ = new BackendProcess({"--simulate"});
    owner_ = new std::string(server_->token_for(kOwnerPhone));
    pharmacist_ = new std::string(server_->token_for(kPharmacistPhone));
  }
  // Runs once after the suite's last test. These raw pointers are created in SetUpTestSuite and
  // freed only here.
  static void TearDownTestSuite() {
    delete server_;
    delete owner_;
    delete pharmacist_;
  }

  BackendProcess& s() { return *server_; }
  const std::string& owner() { return *owner_; }

  // A medicine the Dar branch sells online, with plenty of unexpired stock, no prescription.
  std::string stocked_medicine() {
    // Opens the server's database file directly to pick test data from the seed instead of
    // hard-coding a medicine id.
    auto conn = db::Connection::open(s().db_path());
    // Takes the lowest medicine id at ph_dar that is sold online at a positive price and needs no
    // prescription. Its unexpired stock must also exceed 100 packs: e.g. with pack_size 10 it
    // needs more than 1000 units, so orders of 1 or 2 never run into the stock limit.
    auto st = conn.prepare(
        "SELECT p.medicine_id FROM packages p JOIN medicines m ON m.id = p.medicine_id "
        "WHERE p.pharmacy_id = 'ph_dar' AND p.available_online = 1 AND p.online_price > 0 "
        "AND m.requires_prescription = 0 AND (SELECT SUM(quantity) FROM inventory i "
        "WHERE i.pharmacy_id = 'ph_dar' AND i.medicine_id = p.medicine_id "
        "AND i.expiry_date >= date('now')) > 100 * p.pack_size ORDER BY p.medicine_id LIMIT 1");
    // Marks the calling test failed when the seed holds no such medicine.
    EXPECT_TRUE(st.step());
    return st.text(0);
  }

  // A valid single-item Dar order. Bad cases change one value through this or the with lambda, so
  // each differs from a good body in exactly that value.
  Json order_body(const std::string& medicine_id, Json quantity) {
    return {{"pharmacy_id", kDar},
            {"customer_name", "Winfrida Swai"},
            {"customer_phone", "0755000111"},
            {"items", Json::array({{{"medicine_id", medicine_id}, {"quantity", quantity}}})}};
  }

  // Static so the once-per-suite setup can create them and every test instance can reach them;
  // they are null until SetUpTestSuite runs.
  static BackendProcess* server_;
  static std::string* owner_;
  static std::string* pharmacist_;
};

BackendProcess* Simulated::server_ = nullptr;
std::string* Simulated::owner_ = nullptr;
std::string* Simulated::pharmacist_ = nullptr;

TEST_F(Simulated, BadBodiesAreRefusedAndChangeNothing) {
  const std::string medicine = stocked_medicine();
  // Takes body by value, so each case gets a copy of order with one key replaced and order itself
  // stays valid.
  auto with = [&](Json body, const char* key, Json value) {
    body[key] = std::move(value);
    return body;
  };
  const Json order = order_body(medicine, 1);
  // Expected outcomes are as follows. 422 for a null pharmacy, a blank name, an empty item list, a
  // zero or fractional quantity, an unknown medicine, an unaccepted delivery method or status, a
  // notification without a title or with a non-object payload, and blank chat text. 404 for an
  // unknown pharmacy, and 409 for a quantity beyond stock.
  const struct {
    const char* path;
    Json body;
    int status;
  } cases[] = {
      {"/__dev/consumer-orders", with(order, "pharmacy_id", nullptr), 422},
      {"/__dev/consumer-orders", with(order, "pharmacy_id", "ph_nowhere"), 404},
      {"/__dev/consumer-orders", with(order, "customer_name", "  "), 422},
      {"/__dev/consumer-orders", with(order, "items", Json::array()), 422},
      {"/__dev/consumer-orders", order_body(medicine, 0), 422},
      {"/__dev/consumer-orders", order_body(medicine, 1.5), 422},
      {"/__dev/consumer-orders", order_body("med_nowhere", 1), 422},
      {"/__dev/consumer-orders", order_body(medicine, 900000000), 409},
      {"/__dev/consumer-orders", with(order, "delivery_method", "delivery"), 422},
      {"/__dev/consumer-orders", with(order, "status", "teleported"), 422},
      {"/__dev/notifications", {{"pharmacy_id", kDar}, {"type", "announcement"}}, 422},
      {"/__dev/notifications",
       {{"pharmacy_id", kDar}, {"type", "announcement"}, {"title", "Hi"}, {"payload", "x"}},
       422},
      {"/__dev/chat-messages",
       {{"pharmacy_id", kDar},
        {"customer_name", "Lucy"},
        {"customer_phone", "0755"},
        {"text", " "}},
       422},
  };
  auto conn = db::Connection::open(s().db_path());
  // Adds up the rows of the three tables these routes write, so a stray insert by any of them
  // changes the one number; an update in place would not show.
  auto count = [&]() {
    auto st = conn.prepare(
        "SELECT (SELECT COUNT(*) FROM orders) + (SELECT COUNT(*) FROM notifications) + "
        "(SELECT COUNT(*) FROM chat_messages)");
    st.step();
    return st.int64(0);
  };
  // Taken before any request on the same connection, so it reflects the state the refused requests
  // start from.
  const int64_t before = count();
  for (const auto& c : cases) {
    // Every case uses the owner token, so only the body decides the status.
    Answer a = s().dev(c.path, owner(), c.body);
    EXPECT_EQ(a.status, c.status) << c.path << " " << c.body.dump();
    // Each refusal must also carry a detail field, the error shape the normal routes use.
    EXPECT_TRUE(a.body.contains("detail")) << a.body.dump();
  }
  // Equal totals show that no refused request left an order, notification or chat message behind.
  EXPECT_EQ(count(), before);
}

// The simulation sits beside the contract: "/api/v1/__dev/..." is no route even when it is on.
TEST_F(Simulated, RoutesAreNotReachedThroughTheContractPrefix) {
  // Here api() prepends the contract prefix; 404 shows the dev routes are mounted only outside it.
  for (const char* path : kDevRoutes) {
    EXPECT_EQ(s().api("POST", path, owner(), Json{{"pharmacy_id", kDar}}).status, 404) << path;
  }
}

TEST_F(Simulated, ConsumerOrderShowsInTheOrdersAndTheFeedOnce) {
  const std::string medicine = stocked_medicine();
  // The same Idempotency-Key on both posts makes the second a replay. It must return the first
  // order's id, and the counts of 1 below show that no second order or notice was made.
  const httplib::Headers key = {{"Idempotency-Key", "sim-order-1"}};
  Answer placed = s().dev("/__dev/consumer-orders", owner(), order_body(medicine, 2), key);
  ASSERT_EQ(placed.status, 201) << placed.body.dump();
  Answer again = s().dev("/__dev/consumer-orders", owner(), order_body(medicine, 2), key);
  EXPECT_EQ(again.body["id"], placed.body["id"]);
  const std::string id = placed.body["id"];

  // Filters to awaiting_payment, the status a simulated order is expected to start in.
  Answer orders = s().api("GET", "/pharmacies/ph_dar/orders?status=awaiting_payment", owner());
  ASSERT_EQ(orders.status, 200);
  // Counts matches instead of stopping at the first, so an order duplicated by the replay would
  // show as 2.
  int found = 0;
  for (const Json& o : orders.body) {
    if (o["id"] != id) continue;
    ++found;
    EXPECT_EQ(o["customer_name"], "Winfrida Swai");
    ASSERT_EQ(o["items"].size(), 1u);
    EXPECT_EQ(o["items"][0]["medicine_id"], medicine);
    EXPECT_EQ(o["items"][0]["quantity"], 2);
    // The subtotal is checked against the listed unit price rather than a fixed figure: e.g. a
    // unit price of 1500 must give 3000 for quantity 2.
    EXPECT_DOUBLE_EQ(o["subtotal"].get<double>(), 2 * o["items"][0]["unit_price"].get<double>());
  }
  EXPECT_EQ(found, 1);

  Answer feed = s().api("GET", "/notifications/pharmacy/ph_dar?unread_only=true", owner());
  ASSERT_EQ(feed.status, 200);
  int notices = 0;
  for (const Json& n : feed.body) {
    // value("order_id", "") yields an empty string for payloads without that key, such as other
    // tests' announcements, instead of throwing.
    if (n["type"] == "new_order" && n["payload"].value("order_id", "") == id) ++notices;
  }
  EXPECT_EQ(notices, 1);
}

TEST_F(Simulated, NotificationReachesEveryMembersFeedUnread) {
  Answer sent = s().dev("/__dev/notifications", owner(),
                        {{"pharmacy_id", kDar},
                         {"type", "announcement"},
                         {"title", "Platform maintenance tonight"},
                         {"payload", {{"ticket", 7}}}});
  ASSERT_EQ(sent.status, 201) << sent.body.dump();
  // The owner's and the pharmacist's feeds must both hold the same notification id, so one send
  // reaches each Dar member.
  for (const std::string* token : {owner_, pharmacist_}) {
    Answer feed = s().api("GET", "/notifications/pharmacy/ph_dar?unread_only=true", *token);
    ASSERT_EQ(feed.status, 200);
    auto it = std::find_if(feed.body.begin(), feed.body.end(),
                           [&](const Json& n) { return n["id"] == sent.body["id"]; });
    ASSERT_NE(it, feed.body.end());
    EXPECT_EQ((*it)["title"], "Platform maintenance tonight");
    // The nested payload object is read back with its numeric value intact.
    EXPECT_EQ((*it)["payload"]["ticket"], 7);
  }
}

TEST_F(Simulated, ChatMessagesMakeOneThreadUnreadUntilThePharmacyReadsIt) {
  // The two phone strings differ only in formatting; a single thread afterwards shows they are
  // taken as one customer.
  for (const char* phone : {"0766123456", "+255 766 123 456"}) {
    Answer a = s().dev("/__dev/chat-messages", owner(),
                       {{"pharmacy_id", kDar},
                        {"customer_name", "Lucy Minja"},
                        {"customer_phone", phone},
                        {"text", std::string("Do you have Amoxil? ") + phone}});
    ASSERT_EQ(a.status, 201) << a.body.dump();
  }
  const std::string& pharmacist = *pharmacist_;
  Answer threads = s().api("GET", "/chat/threads?pharmacy_id=ph_dar", pharmacist);
  ASSERT_EQ(threads.status, 200);
  // Exactly one Dar thread is expected on the shared server; the blank chat case refused in the
  // bad-bodies test writes nothing.
  ASSERT_EQ(threads.body.size(), 1u);
  const Json thread = threads.body[0];
  EXPECT_EQ(thread["customer_name"], "Lucy Minja");
  EXPECT_EQ(thread["unread_count"], 2);
  // The thread's last text is from the second post, the later of the two.
  EXPECT_EQ(thread["last_message_text"], "Do you have Amoxil? +255 766 123 456");

  const std::string path = "/chat/threads/" + thread["id"].get<std::string>();
  // The spaces around the reply are expected to be trimmed, as the text check below shows.
  Answer reply = s().api("POST", path + "/messages", pharmacist, {{"text", " Yes, 2 boxes "}});
  ASSERT_EQ(reply.status, 201);
  EXPECT_EQ(reply.body["sender"], "pharmacy");
  EXPECT_EQ(reply.body["text"], "Yes, 2 boxes");
  Answer messages = s().api("GET", path + "/messages?limit=200", pharmacist);
  ASSERT_EQ(messages.status, 200);
  // Two customer messages plus the reply, oldest first: index 0 is a customer's and index 2 the
  // pharmacy's.
  ASSERT_EQ(messages.body.size(), 3u);
  EXPECT_EQ(messages.body[0]["sender"], "customer");
  EXPECT_EQ(messages.body[2]["sender"], "pharmacy");

  // Takes an empty object as its body; the returned unread_count goes from 2 to 0.
  Answer read = s().api("POST", path + "/read", pharmacist, Json::object());
  ASSERT_EQ(read.status, 200);
  EXPECT_EQ(read.body["unread_count"], 0);

  // The pharmacist is not a member of the Arusha branch: its chats are not theirs to read.
  Answer arusha = s().dev("/__dev/chat-messages", owner(),
                          {{"pharmacy_id", "ph_arusha"},
                           {"customer_name", "Elia Laizer"},
                           {"customer_phone", "0777000222"},
                           {"text", "Hello"}});
  ASSERT_EQ(arusha.status, 201);
  // 403, not 404: the pharmacist is refused by membership on the thread list and on the thread's
  // own routes alike.
  EXPECT_EQ(s().api("GET", "/chat/threads?pharmacy_id=ph_arusha", pharmacist).status, 403);
  const std::string other = "/chat/threads/" + arusha.body["thread_id"].get<std::string>();
  EXPECT_EQ(s().api("GET", other + "/messages", pharmacist).status, 403);
  EXPECT_EQ(s().api("POST", other + "/messages", pharmacist, {{"text", "hi"}}).status, 403);
}

}  // namespace
}  // namespace zelnar::backend::testing
