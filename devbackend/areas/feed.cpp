// The pharmacy's shared notification feed (one read state for the whole team) and reviews.
#include "devbackend/areas/feed.h"

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

// Adds one notification to a pharmacy's feed and returns its id. It is written without any read
// row, so it starts unread for every member; the payload is stored as its dumped JSON text.
std::string notify_pharmacy(db::Connection& conn, const std::string& pharmacy_id,
                            const std::string& type, const std::string& title,
                            const std::string& body, const Json& payload) {
  const std::string id = new_id("ntf");
  auto st = conn.prepare(
      "INSERT INTO notifications (id, pharmacy_id, type, title, body, payload_json, created_at) "
      "VALUES (?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, pharmacy_id).bind(3, type).bind(4, title).bind(5, body);
  st.bind(6, payload.dump()).bind(7, now_time_text());
  st.run();
  return id;
}

namespace {

// The stored payload text is parsed back into a tree, and column 7 gives both read_at and is_read.
Json notification_row(const db::Statement& st) {
  return {{"id", st.text(0)},
          {"pharmacy_id", st.text(1)},
          {"type", st.text(2)},
          {"title", st.text(3)},
          {"body", text_or_null(st, 4)},
          {"payload", Json::parse(st.text(5))},
          {"created_at", st.text(6)},
          {"read_at", text_or_null(st, 7)},
          {"is_read", !st.is_null(7)}};
}

// Every member sees the same feed and the same read state: a notification is read from the
// first time anyone of the pharmacy marked it.
const char* const kNotificationSelect =
    "SELECT n.id, n.pharmacy_id, n.type, n.title, n.body, n.payload_json, n.created_at, "
    "(SELECT MIN(r.read_at) FROM notification_reads r WHERE r.notification_id = n.id) AS read_at "
    "FROM notifications n WHERE n.pharmacy_id = ?1";

ApiResponse list_notifications(Context& ctx) {
  // With ?2 null every notification is listed; with "true" only unread ones, since (read_at IS
  // NULL) is 1 and ("true" = 'true') is 1; any other value, such as "false", lists only read ones.
  auto st = ctx.db.prepare(std::string("SELECT * FROM (") + kNotificationSelect +
                           ") WHERE ?2 IS NULL OR (read_at IS NULL) = (?2 = 'true') "
                           "ORDER BY created_at DESC, id");
  st.bind(1, ctx.pharmacy_id()).bind(2, ctx.query_text("unread_only"));
  Json rows = Json::array();
  while (st.step()) rows.push_back(notification_row(st));
  return ok(paginate(ctx, rows));
}

// OR IGNORE on the (notification_id, user_id) key keeps a user's first read time; a second member
// adds a row, but the feed's MIN still shows the earliest.
void mark_read(Context& ctx, const std::string& notification_id) {
  auto st = ctx.db.prepare(
      "INSERT OR IGNORE INTO notification_reads (notification_id, user_id, read_at) VALUES "
      "(?,?,?)");
  st.bind(1, notification_id).bind(2, ctx.user_id).bind(3, now_time_text());
  st.run();
}

std::optional<Json> find_notification(Context& ctx) {
  // Scoped by pharmacy through ?1, so another pharmacy's notification id is not found.
  auto st = ctx.db.prepare(std::string(kNotificationSelect) + " AND n.id = ?2");
  st.bind(1, ctx.pharmacy_id()).bind(2, ctx.param("notification_id"));
  if (!st.step()) return std::nullopt;
  return notification_row(st);
}

ApiResponse read_one(Context& ctx) {
  // Looked up once for the 404 and again after marking, so the answer shows the read state just
  // written.
  if (!find_notification(ctx)) throw ApiError(404, "Notification not found");
  mark_read(ctx, ctx.param("notification_id"));
  return ok(*find_notification(ctx));
}

ApiResponse read_all(Context& ctx) {
  // Only notifications nobody has read get a row, so changes() counts those newly read: with 10 in
  // the feed and 4 already read by anyone, marked is 6.
  auto st = ctx.db.prepare(
      "INSERT OR IGNORE INTO notification_reads (notification_id, user_id, read_at) "
      "SELECT id, ?1, ?2 FROM notifications n WHERE pharmacy_id = ?3 AND NOT EXISTS "
      "(SELECT 1 FROM notification_reads r WHERE r.notification_id = n.id)");
  st.bind(1, ctx.user_id).bind(2, now_time_text()).bind(3, ctx.pharmacy_id());
  st.run();
  return ok({{"marked", ctx.db.changes()}});
}

ApiResponse list_reviews(Context& ctx) {
  // Not scoped to a pharmacy; each filter left out (null) matches everything, and any signed-in
  // user may read.
  auto st = ctx.db.prepare(
      "SELECT id, target_type, target_id, rating, comment, reviewer_name, created_at FROM reviews "
      "WHERE (?1 IS NULL OR target_type = ?1) AND (?2 IS NULL OR target_id = ?2) "
      "ORDER BY created_at DESC, id");
  st.bind(1, ctx.query_text("target_type")).bind(2, ctx.query_text("target_id"));
  Json rows = Json::array();
  while (st.step()) {
    rows.push_back({{"id", st.text(0)},
                    {"target_type", st.text(1)},
                    {"target_id", st.text(2)},
                    {"rating", st.int64(3)},
                    {"comment", text_or_null(st, 4)},
                    {"reviewer_name", text_or_null(st, 5)},
                    {"created_at", st.text(6)}});
  }
  return ok(paginate(ctx, rows));
}

void create_schema(db::Connection& conn) {
  // A notification read by nobody has no notification_reads row; the two-column key allows one
  // read row per member.
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS reviews (
  id TEXT PRIMARY KEY, target_type TEXT NOT NULL, target_id TEXT NOT NULL, rating INTEGER NOT NULL,
  comment TEXT, reviewer_name TEXT, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS notifications (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, type TEXT NOT NULL, title TEXT NOT NULL,
  body TEXT, payload_json TEXT NOT NULL DEFAULT '{}', created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS notification_reads (
  notification_id TEXT NOT NULL, user_id TEXT NOT NULL, read_at TEXT NOT NULL,
  PRIMARY KEY (notification_id, user_id));
)sql");
}


void seed_reviews(DemoSeed& s, const DemoPharmacy& p) {
  static const std::vector<std::string> comments = {"Friendly staff and quick service.",
                                                    "Had everything on my prescription.",
                                                    "Prices are fair.",
                                                    "Waited a bit long at the counter.",
                                                    "Delivery was late.",
                                                    "Very helpful pharmacist.",
                                                    "Clean and well organised.",
                                                    "Out of stock of what I needed."};
  static const std::vector<std::string> reviewers = {"Mussa K.", "Rose T.",      "Yusuf A.",
                                                     "Happy M.", "Catherine L.", "Hamza S."};
  auto st = s.conn.prepare(
      "INSERT INTO reviews (id, target_type, target_id, rating, comment, reviewer_name, "
      "created_at) "
      "VALUES (?,?,?,?,?,?,?)");
  for (int i = 1; i <= p.reviews; ++i) {
    const long long roll = s.rng.range(1, 100);
    // A roll from 1 to 100 gives 5 stars for 1-45, 4 for 46-70, 3 for 71-82, 2 for 83-92 and 1 for
    // 93-100, so 45, 25, 12, 10 and 8 percent.
    const int rating = roll <= 45 ? 5 : roll <= 70 ? 4 : roll <= 82 ? 3 : roll <= 92 ? 2 : 1;
    st.bind(1, std::string("rev_") + p.code + numbered("_", i, 3))
        .bind(2, "pharmacy")
        .bind(3, p.id);
    st.bind(4, rating).bind(5, s.rng.pick(comments)).bind(6, s.rng.pick(reviewers));
    // Up to 120 days back in whole hours, minus 15 minutes so that no review lands exactly at now.
    st.bind(7, demo_time(s.now - s.rng.range(0, 120 * 24) * 3600 - 900));
    run_and_reset(st);
  }
}

// One notification of every kind in turn, seven hours apart; the owner has read the older
// half of the feed.
void seed_notifications(DemoSeed& s, const DemoPharmacy& p) {
  struct Kind {
    const char* type;
    const char* title;
    const char* body;
  };
  static const Kind kinds[] = {
      {"new_order", "New online order", "A customer placed an order for pickup."},
      {"order_status", "Order update", "An order is ready for pickup."},
      {"order_delivered", "Order delivered", "The rider delivered an order."},
      {"payment_received", "Payment received", "A wholesale customer paid an invoice."},
      {"stock_low", "Low stock", "Some medicines are running low."},
      {"inventory_expiry", "Batches expiring soon", "Several batches expire within 90 days."},
      {"review_new", "New review", "A customer left a review of your pharmacy."},
      {"prescription_uploaded", "New prescription", "A prescription is waiting for review."},
      {"medicine_request", "New item request",
       "A customer asked for a medicine you do not stock."},
      {"quobin_request", "Quobin request", "A pharmacy asked you for a quote."},
      {"announcement", "Welcome to Zelnar", "Your pharmacy is set up and ready."},
  };
  auto st = s.conn.prepare(
      "INSERT INTO notifications (id, pharmacy_id, type, title, body, payload_json, created_at) "
      "VALUES (?,?,?,?,?,?,?)");
  auto read = s.conn.prepare(
      "INSERT INTO notification_reads (notification_id, user_id, read_at) VALUES (?,?,?)");
  const auto& order_ids = s.pharmacy.order_ids;
  for (int i = 1; i <= p.notifications; ++i) {
    // The kinds repeat in turn: with 11 kinds, notification 12 is kinds[0] again.
    const Kind& k = kinds[static_cast<size_t>(i - 1) % std::size(kinds)];
    const std::string id = std::string("ntf_") + p.code + numbered("_", i, 3);
    // Seven hours apart, ending five minutes before now: the last (i equal to the count) is at now
    // minus 300 seconds, and each earlier one is 7 hours older.
    const long long created = s.now - static_cast<long long>(p.notifications - i) * 7 * 3600 - 300;
    std::string payload = "{}";
    // Only types containing "order" carry an order_id, chosen by i modulo the pharmacy's seeded
    // orders; without orders the payload stays "{}".
    if (std::string(k.type).find("order") != std::string::npos && !order_ids.empty()) {
      payload = "{\"order_id\":\"" + order_ids[static_cast<size_t>(i) % order_ids.size()] + "\"}";
    }
    st.bind(1, id).bind(2, p.id).bind(3, k.type).bind(4, k.title).bind(5, k.body).bind(6, payload);
    st.bind(7, demo_time(created));
    run_and_reset(st);
    // Integer division: with 11 notifications, the first 5 are marked read by the first seeded
    // user, an hour after each was created.
    if (i <= p.notifications / 2) {
      read.bind(1, id).bind(2, s.user_ids[0]).bind(3, demo_time(created + 3600));
      run_and_reset(read);
    }
  }
}

void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  seed_reviews(s, p);
  seed_notifications(s, p);
}

void register_routes(Router& r) {
  r.get("/notifications/pharmacy/{id}", Gate::member(), list_notifications);
  r.post("/notifications/pharmacy/{id}/mark-all-read", Gate::member(), read_all);
  // Marking one is a PATCH on the notification, while marking all is a POST on the feed.
  r.patch("/notifications/pharmacy/{id}/{notification_id}/read", Gate::member(), read_one);
  r.get("/reviews", Gate::signed_in(), list_reviews);
}

}  // namespace

Area feed_area() {
  return {"feed", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
