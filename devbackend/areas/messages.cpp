// Chats with the consumer app's customers, as the messages page reads and answers them. A
// customer's message is unread until a member of the pharmacy marks the thread read; the
// pharmacy's own messages are never unread. Attachments and the live socket come later.
#include "devbackend/areas/messages.h"

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/auth.h"
#include "devbackend/crypto.h"
#include "devbackend/membership.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS chat_threads (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, customer_key TEXT NOT NULL,
  customer_name TEXT NOT NULL, customer_phone TEXT NOT NULL, created_at TEXT NOT NULL,
  UNIQUE (pharmacy_id, customer_key));
CREATE TABLE IF NOT EXISTS chat_messages (
  id TEXT PRIMARY KEY, thread_id TEXT NOT NULL, sender TEXT NOT NULL, author_id TEXT,
  text TEXT NOT NULL, created_at TEXT NOT NULL, read_at TEXT);
CREATE INDEX IF NOT EXISTS chat_messages_thread ON chat_messages(thread_id, created_at);
)sql");
}

const char* const kThreadSelect =
    "SELECT t.id, t.customer_name, t.customer_phone, "
    "(SELECT text FROM chat_messages WHERE thread_id = t.id ORDER BY created_at DESC, rowid DESC "
    "LIMIT 1), "
    "(SELECT MAX(created_at) FROM chat_messages WHERE thread_id = t.id), "
    "(SELECT COUNT(*) FROM chat_messages WHERE thread_id = t.id AND sender = 'customer' "
    "AND read_at IS NULL) "
    "FROM chat_threads t";

Json thread_row(const db::Statement& st) {
  return {{"id", st.text(0)},
          {"customer_name", st.text(1)},
          {"customer_phone", st.text(2)},
          {"last_message_text", text_or_null(st, 3)},
          {"last_message_at", text_or_null(st, 4)},
          {"unread_count", st.int64(5)}};
}

Json message_json(const std::string& id, const std::string& sender, const std::string& text,
                  const std::string& created_at) {
  return {{"id", id},
          {"sender", sender},
          {"text", text},
          {"created_at", created_at},
          {"attachment_url", nullptr},
          {"attachment_type", nullptr},
          {"attachment_name", nullptr}};
}

Json insert_message(db::Connection& conn, const std::string& thread_id, const std::string& sender,
                    const std::optional<std::string>& author_id, const std::string& text) {
  const std::string id = new_id("msg");
  const std::string now = now_time_text();
  auto st = conn.prepare(
      "INSERT INTO chat_messages (id, thread_id, sender, author_id, text, created_at) "
      "VALUES (?,?,?,?,?,?)");
  st.bind(1, id).bind(2, thread_id).bind(3, sender).bind(4, author_id).bind(5, text);
  st.bind(6, now);
  st.run();
  return message_json(id, sender, text, now);
}

void check_member(Context& ctx, const std::string& pharmacy_id) {
  if (!pharmacy_exists(ctx.db, pharmacy_id)) throw ApiError(404, "Pharmacy not found");
  if (!load_membership(ctx.db, pharmacy_id, ctx.user_id)) {
    throw ApiError(403, "You are not a member of this pharmacy");
  }
}

// The thread of the path, held by a member of its pharmacy.
std::string member_thread(Context& ctx) {
  auto st = ctx.db.prepare("SELECT pharmacy_id FROM chat_threads WHERE id = ?");
  st.bind(1, ctx.param("thread_id"));
  if (!st.step()) throw ApiError(404, "Conversation not found");
  check_member(ctx, st.text(0));
  return ctx.param("thread_id");
}

ApiResponse list_threads(Context& ctx) {
  const auto pharmacy_id = ctx.query_text("pharmacy_id");
  if (!pharmacy_id || pharmacy_id->empty()) throw ApiError(422, "pharmacy_id is required");
  check_member(ctx, *pharmacy_id);
  auto st =
      ctx.db.prepare(std::string(kThreadSelect) + " WHERE t.pharmacy_id = ? ORDER BY 5 DESC, t.id");
  st.bind(1, *pharmacy_id);
  Json rows = Json::array();
  while (st.step()) rows.push_back(thread_row(st));
  return ok(paginate(ctx, rows));
}

ApiResponse list_messages(Context& ctx) {
  const std::string thread_id = member_thread(ctx);
  auto st = ctx.db.prepare(
      "SELECT id, sender, text, created_at FROM chat_messages WHERE thread_id = ? "
      "ORDER BY created_at, rowid");
  st.bind(1, thread_id);
  Json rows = Json::array();
  while (st.step()) rows.push_back(message_json(st.text(0), st.text(1), st.text(2), st.text(3)));
  return ok(paginate(ctx, rows));
}

ApiResponse send_message(Context& ctx) {
  const std::string thread_id = member_thread(ctx);
  const std::string text = required_text(ctx.body, "text");
  return created(insert_message(ctx.db, thread_id, "pharmacy", ctx.actor_id, text));
}

ApiResponse mark_read(Context& ctx) {
  const std::string thread_id = member_thread(ctx);
  auto st = ctx.db.prepare(
      "UPDATE chat_messages SET read_at = ? WHERE thread_id = ? AND sender = 'customer' "
      "AND read_at IS NULL");
  st.bind(1, now_time_text()).bind(2, thread_id);
  st.run();
  auto thread = ctx.db.prepare(std::string(kThreadSelect) + " WHERE t.id = ?");
  thread.bind(1, thread_id);
  thread.step();
  return ok(thread_row(thread));
}

void register_routes(Router& r) {
  r.get("/chat/threads", Gate::signed_in(), list_threads);
  r.get("/chat/threads/{thread_id}/messages", Gate::signed_in(), list_messages);
  r.post("/chat/threads/{thread_id}/messages", Gate::signed_in(), send_message);
  r.post("/chat/threads/{thread_id}/read", Gate::signed_in(), mark_read);
}

}  // namespace

Json add_customer_message(db::Connection& conn, const std::string& pharmacy_id,
                          const std::string& customer_name, const std::string& customer_phone,
                          const std::string& text) {
  const std::string key = phone_key(customer_phone);
  auto find =
      conn.prepare("SELECT id FROM chat_threads WHERE pharmacy_id = ? AND customer_key = ?");
  find.bind(1, pharmacy_id).bind(2, key);
  std::string thread_id;
  if (find.step()) {
    thread_id = find.text(0);
  } else {
    thread_id = new_id("thr");
    auto st = conn.prepare(
        "INSERT INTO chat_threads (id, pharmacy_id, customer_key, customer_name, customer_phone, "
        "created_at) VALUES (?,?,?,?,?,?)");
    st.bind(1, thread_id).bind(2, pharmacy_id).bind(3, key).bind(4, customer_name);
    st.bind(5, customer_phone).bind(6, now_time_text());
    st.run();
  }
  return {{"thread_id", thread_id},
          {"message", insert_message(conn, thread_id, "customer", std::nullopt, text)}};
}

Area messages_area() {
  return {"messages", create_schema, nullptr, nullptr, register_routes};
}

}  // namespace zelnar::backend
