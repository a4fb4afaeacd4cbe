// The pharmacy's shared notification feed (read marks are per member) and reviews.
#include "common/time_text.h"
#include "devbackend/router.h"

namespace zelnar::backend {

namespace {

// Column order must match kNotificationSelect; the payload column is parsed as JSON, and is_read
// is true exactly when this member has a read row.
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

// The user filter sits in the join condition, not WHERE, so notifications this member never read
// still appear with read_at null; callers append further "AND" conditions to the WHERE clause.
const char* const kNotificationSelect =
    "SELECT n.id, n.pharmacy_id, n.type, n.title, n.body, n.payload_json, n.created_at, r.read_at "
    "FROM notifications n LEFT JOIN notification_reads r ON r.notification_id = n.id AND r.user_id "
    "= ?1 "
    "WHERE n.pharmacy_id = ?2";

ApiResponse list_notifications(Context& ctx) {
  auto st = ctx.db.prepare(std::string(kNotificationSelect) +
                           " AND (?3 IS NULL OR (r.read_at IS NULL) = (?3 = 'true')) "
                           "ORDER BY n.created_at DESC, n.id");
  st.bind(1, ctx.user_id).bind(2, ctx.pharmacy_id()).bind(3, ctx.query_text("unread_only"));
  Json rows = Json::array();
  while (st.step()) rows.push_back(notification_row(st));
  return ok(paginate(ctx, rows));
}

void mark_read(Context& ctx, const std::string& notification_id) {
  auto st = ctx.db.prepare(
      "INSERT OR IGNORE INTO notification_reads (notification_id, user_id, read_at) VALUES "
      "(?,?,?)");
  // On a conflict OR IGNORE keeps the existing row, so a second mark does not fail and does not
  // move the first read_at.
  st.bind(1, notification_id).bind(2, ctx.user_id).bind(3, now_time_text());
  st.run();
}

std::optional<Json> find_notification(Context& ctx) {
  auto st = ctx.db.prepare(std::string(kNotificationSelect) + " AND n.id = ?3");
  st.bind(1, ctx.user_id).bind(2, ctx.pharmacy_id()).bind(3, ctx.param("notification_id"));
  if (!st.step()) return std::nullopt;
  return notification_row(st);
}

ApiResponse read_one(Context& ctx) {
  // The lookup is scoped to the pharmacy, so another pharmacy's id gets 404 before any read row is
  // written; it runs again after marking so the answer carries read_at.
  if (!find_notification(ctx)) throw ApiError(404, "Notification not found");
  mark_read(ctx, ctx.param("notification_id"));
  return ok(*find_notification(ctx));
}

ApiResponse read_all(Context& ctx) {
  auto st = ctx.db.prepare(
      "INSERT OR IGNORE INTO notification_reads (notification_id, user_id, read_at) "
      "SELECT id, ?1, ?2 FROM notifications WHERE pharmacy_id = ?3");
  st.bind(1, ctx.user_id).bind(2, now_time_text()).bind(3, ctx.pharmacy_id());
  st.run();
  // changes() counts only rows this insert added: with 5 notifications of which 2 were read,
  // marked is 3.
  return ok({{"marked", ctx.db.changes()}});
}

ApiResponse list_reviews(Context& ctx) {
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

}  // namespace

void register_feed_routes(Router& r) {
  r.get("/notifications/pharmacy/{id}", Gate::member(), list_notifications);
  r.post("/notifications/pharmacy/{id}/mark-all-read", Gate::member(), read_all);
  r.patch("/notifications/pharmacy/{id}/{notification_id}/read", Gate::member(), read_one);
  r.get("/reviews", Gate::signed_in(), list_reviews);
}

}  // namespace zelnar::backend
