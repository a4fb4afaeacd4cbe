// Chats with the consumer app's customers, as the messages page reads and answers them. A
// customer's message is unread until a member of the pharmacy marks the thread read; the
// pharmacy's own messages are never unread. Every new message, either side's, is pushed to the
// live sockets open on its thread.
#include "devbackend/areas/messages.h"

#include "common/time_text.h"
#include "common/utf8_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/auth.h"
#include "devbackend/chat_socket.h"
#include "devbackend/crypto.h"
#include "devbackend/membership.h"
#include "devbackend/table_columns.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

// The UNIQUE pair gives one thread per pharmacy and customer key, and customer_thread looks up
// that pair before it inserts.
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
CREATE TABLE IF NOT EXISTS chat_attachments (
  key TEXT PRIMARY KEY, media_type TEXT NOT NULL, bytes BLOB NOT NULL);
)sql");
  // These calls run after the CREATE statements so that chat_messages exists. A table created
  // before attachments gains the three columns here, because CREATE TABLE IF NOT EXISTS leaves an
  // existing table as it is.
  add_missing_column(conn, "chat_messages", "attachment_key", "TEXT");
  add_missing_column(conn, "chat_messages", "attachment_type", "TEXT");
  add_missing_column(conn, "chat_messages", "attachment_name", "TEXT");
}

// The file route is open: an image tag cannot send the bearer, so the address itself is the
// secret (a 32-byte random key), as a file host's signed link would be.
constexpr const char* kAttachmentPath = "/api/v1/chat/attachments/";
// 10 MiB, which is 10,485,760 bytes. send_attachment checks it together with a minimum of one
// byte.
constexpr size_t kMaxAttachmentBytes = 10 * 1024 * 1024;

// Gives one row per thread through correlated subqueries: the last message's text, the time of the
// newest message, and the count of customer messages not yet read. When two messages share a
// created_at, the later rowid counts as last. A thread with no messages gets NULL for both
// last-message columns and 0 for the count. Callers append their own WHERE, and ORDER BY 5 refers
// to the newest-message time.
const char* const kThreadSelect =
    "SELECT t.id, t.customer_name, t.customer_phone, "
    "(SELECT text FROM chat_messages WHERE thread_id = t.id ORDER BY created_at DESC, rowid DESC "
    "LIMIT 1), "
    "(SELECT MAX(created_at) FROM chat_messages WHERE thread_id = t.id), "
    "(SELECT COUNT(*) FROM chat_messages WHERE thread_id = t.id AND sender = 'customer' "
    "AND read_at IS NULL) "
    "FROM chat_threads t";

// message_row reads these columns by position 0 to 6, so their order must not change.
const char* const kMessageColumns =
    "id, sender, text, created_at, attachment_key, attachment_type, attachment_name";

// Reads the six columns of kThreadSelect by position. Both last-message fields are null for a
// thread that has no messages yet.
Json thread_row(const db::Statement& st) {
  return {{"id", st.text(0)},
          {"customer_name", st.text(1)},
          {"customer_phone", st.text(2)},
          {"last_message_text", text_or_null(st, 3)},
          {"last_message_at", text_or_null(st, 4)},
          {"unread_count", st.int64(5)}};
}

// A row of kMessageColumns; `origin` starts the attachment's address.
Json message_row(const db::Statement& st, const std::string& origin) {
  // The URL is built only when an attachment key is stored. With the empty origin that
  // add_customer_message passes, it would be just the path followed by the key.
  return {{"id", st.text(0)},
          {"sender", st.text(1)},
          {"text", st.text(2)},
          {"created_at", st.text(3)},
          {"attachment_url",
           st.is_null(4) ? Json() : Json(origin + kAttachmentPath + st.text(4))},
          {"attachment_type", text_or_null(st, 5)},
          {"attachment_name", text_or_null(st, 6)}};
}

// The key is both the chat_attachments primary key and the last segment of the file's address.
struct Attachment {
  std::string key;
  std::string type;  // "image" or "document", as the page sent it
  std::string name;
};

// Inserts the message and then reads it back through message_row, so the answer has the same shape
// as list_messages. A copy with thread_id added is published to the thread's sockets; the returned
// message has no thread_id. author_id is null for customer messages.
Json insert_message(db::Connection& conn, const std::string& thread_id, const std::string& sender,
                    const std::optional<std::string>& author_id, const std::string& text,
                    const std::optional<Attachment>& attachment, const std::string& origin) {
  const std::string id = new_id("msg");
  auto st = conn.prepare(
      "INSERT INTO chat_messages (id, thread_id, sender, author_id, text, created_at, "
      "attachment_key, attachment_type, attachment_name) VALUES (?,?,?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, thread_id).bind(3, sender).bind(4, author_id).bind(5, text);
  st.bind(6, now_time_text());
  // Without an attachment, all three attachment columns are bound as NULL, which message_row turns
  // into JSON nulls.
  st.bind(7, attachment ? std::optional(attachment->key) : std::nullopt);
  st.bind(8, attachment ? std::optional(attachment->type) : std::nullopt);
  st.bind(9, attachment ? std::optional(attachment->name) : std::nullopt);
  st.run();
  auto row = conn.prepare(std::string("SELECT ") + kMessageColumns +
                          " FROM chat_messages WHERE id = ?");
  row.bind(1, id);
  // The row was just inserted on this same connection, so this step finds it.
  row.step();
  Json message = message_row(row, origin);
  Json pushed = message;
  pushed["thread_id"] = thread_id;
  chat_hub().publish(thread_id, pushed);
  return message;
}

void check_member(db::Connection& conn, const std::string& pharmacy_id,
                  const std::string& user_id) {
  // A missing pharmacy gives 404 before membership is checked, which gives 403.
  if (!pharmacy_exists(conn, pharmacy_id)) throw ApiError(404, "Pharmacy not found");
  if (!load_membership(conn, pharmacy_id, user_id)) {
    throw ApiError(403, "You are not a member of this pharmacy");
  }
}

// The thread of the path, held by a member of its pharmacy.
std::string member_thread(Context& ctx) {
  // This throws before the id is returned, so every route that uses it refuses an unknown thread
  // with 404 and a non-member with 403.
  check_thread_member(ctx.db, ctx.param("thread_id"), ctx.user_id);
  return ctx.param("thread_id");
}

// A missing or empty pharmacy_id is refused. The newest activity comes first, and t.id breaks ties
// so that the order is stable for paginate, which works on the full list.
ApiResponse list_threads(Context& ctx) {
  const auto pharmacy_id = ctx.query_text("pharmacy_id");
  if (!pharmacy_id || pharmacy_id->empty()) throw ApiError(422, "pharmacy_id is required");
  check_member(ctx.db, *pharmacy_id, ctx.user_id);
  auto st =
      ctx.db.prepare(std::string(kThreadSelect) + " WHERE t.pharmacy_id = ? ORDER BY 5 DESC, t.id");
  st.bind(1, *pharmacy_id);
  Json rows = Json::array();
  while (st.step()) rows.push_back(thread_row(st));
  return ok(paginate(ctx, rows));
}

// Lists messages oldest first, with rowid ordering messages that share a created_at. Membership is
// checked through member_thread before anything is read.
ApiResponse list_messages(Context& ctx) {
  const std::string thread_id = member_thread(ctx);
  auto st = ctx.db.prepare(std::string("SELECT ") + kMessageColumns +
                           " FROM chat_messages WHERE thread_id = ? ORDER BY created_at, rowid");
  st.bind(1, thread_id);
  Json rows = Json::array();
  while (st.step()) rows.push_back(message_row(st, ctx.origin));
  return ok(paginate(ctx, rows));
}

// Pharmacy messages carry the acting user as their author and are never counted as unread, because
// only sender "customer" is counted.
ApiResponse send_message(Context& ctx) {
  const std::string thread_id = member_thread(ctx);
  const std::string text = required_text(ctx.body, "text");
  return created(
      insert_message(ctx.db, thread_id, "pharmacy", ctx.actor_id, text, std::nullopt, ctx.origin));
}

// A form upload of "file" with "attachment_type"; the file keeps its own media type, which
// it is served back with.
ApiResponse send_attachment(Context& ctx) {
  const std::string thread_id = member_thread(ctx);
  const UploadedFile* file = ctx.file("file");
  if (!file) throw ApiError(422, "file is required");
  // An empty file is refused, and so is one larger than kMaxAttachmentBytes.
  if (file->content.empty() || file->content.size() > kMaxAttachmentBytes) {
    throw ApiError(422, "The file must be between 1 byte and 10 MB");
  }
  auto type_field = ctx.form.find("attachment_type");
  // Anything other than exactly "image", including a missing field, is stored as "document".
  const std::string type =
      type_field != ctx.form.end() && type_field->second == "image" ? "image" : "document";
  // The media type is repaired with repair_utf8 before it is stored, because it is later served
  // back as the file's type. An empty one falls back to the generic binary type.
  std::string media_type = file->content_type.empty() ? "application/octet-stream"
                                                      : repair_utf8(file->content_type);
  // new_token supplies the key, and an unnamed file is called "attachment".
  Attachment attachment{new_token(), type,
                        file->filename.empty() ? "attachment" : repair_utf8(file->filename)};
  auto st = ctx.db.prepare("INSERT INTO chat_attachments (key, media_type, bytes) VALUES (?,?,?)");
  // Bound with its length, the bytes are stored and read back unchanged, NULs included.
  st.bind(1, attachment.key).bind(2, media_type).bind(3, std::string_view(file->content));
  // The file row is written before the message row, and the message that refers to it has an empty
  // text.
  st.run();
  return created(insert_message(ctx.db, thread_id, "pharmacy", ctx.actor_id, "", attachment,
                                ctx.origin));
}

// This route is open. The join means a key is found only while a message refers to it, so stored
// bytes with no message give 404.
ApiResponse read_attachment(Context& ctx) {
  auto st = ctx.db.prepare(
      "SELECT a.media_type, a.bytes, m.attachment_name FROM chat_attachments a "
      "JOIN chat_messages m ON m.attachment_key = a.key WHERE a.key = ?");
  st.bind(1, ctx.param("key"));
  if (!st.step()) throw ApiError(404, "Attachment not found");
  return bytes_answer(st.text(1), st.text(0), st.text(2));
}

// Only customer messages that are still unread are stamped, so earlier read times stay as they
// were. The thread is then read back, so the answer shows its new unread_count.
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

// The pharmacy's one conversation with a customer, known by phone: found, else started.
std::string customer_thread(db::Connection& conn, const std::string& pharmacy_id,
                            const std::string& customer_name, const std::string& customer_phone) {
  // Threads are matched by phone_key, so two spellings of a phone that give the same key share a
  // thread. The name and phone are stored once, when the thread is made, and are never updated.
  const std::string key = phone_key(customer_phone);
  auto find =
      conn.prepare("SELECT id FROM chat_threads WHERE pharmacy_id = ? AND customer_key = ?");
  find.bind(1, pharmacy_id).bind(2, key);
  if (find.step()) return find.text(0);
  const std::string thread_id = new_id("thr");
  auto st = conn.prepare(
      "INSERT INTO chat_threads (id, pharmacy_id, customer_key, customer_name, customer_phone, "
      "created_at) VALUES (?,?,?,?,?,?)");
  st.bind(1, thread_id).bind(2, pharmacy_id).bind(3, key).bind(4, customer_name);
  st.bind(5, customer_phone).bind(6, now_time_text());
  st.run();
  return thread_id;
}

// A member opens the conversation with an app customer the pharmacy knows from an order or a
// prescription request: that customer's thread, else a new one under the name and phone they
// last gave this pharmacy. A customer the pharmacy has never dealt with is not found.
ApiResponse thread_with_customer(Context& ctx) {
  // The ?1 and ?2 parameters are shared by both halves of the UNION ALL. Rows with a null or blank
  // phone are dropped, and the newest remaining order or prescription request supplies the name
  // and phone.
  auto who = ctx.db.prepare(
      "SELECT customer_name, customer_phone FROM ("
      "SELECT customer_name, customer_phone, created_at FROM orders "
      "WHERE pharmacy_id = ?1 AND customer_id = ?2 UNION ALL "
      "SELECT customer_name, customer_phone, created_at FROM rx_requests "
      "WHERE pharmacy_id = ?1 AND customer_id = ?2) "
      "WHERE customer_phone IS NOT NULL AND TRIM(customer_phone) <> '' "
      "ORDER BY created_at DESC LIMIT 1");
  who.bind(1, ctx.pharmacy_id()).bind(2, ctx.param("customer_id"));
  if (!who.step()) throw ApiError(404, "This customer has not ordered or sent a prescription here");
  // When the customer's name is null, the phone number stands in for it.
  const std::string name = who.is_null(0) ? who.text(1) : who.text(0);
  // The pharmacy comes from the path, which the member gate on this route has already checked.
  const std::string thread_id = customer_thread(ctx.db, ctx.pharmacy_id(), name, who.text(1));
  auto thread = ctx.db.prepare(std::string(kThreadSelect) + " WHERE t.id = ?");
  thread.bind(1, thread_id);
  thread.step();
  return ok(thread_row(thread));
}

// Only the attachment download is open. The other chat routes only require a sign-in and check
// membership inside the handler, except the with-customer route, which sits behind the member
// gate.
void register_routes(Router& r) {
  r.get("/chat/threads", Gate::signed_in(), list_threads);
  r.get("/chat/threads/{thread_id}/messages", Gate::signed_in(), list_messages);
  r.post("/chat/threads/{thread_id}/messages", Gate::signed_in(), send_message);
  r.post("/chat/threads/{thread_id}/messages/attachment", Gate::signed_in(), send_attachment);
  r.post("/chat/threads/{thread_id}/read", Gate::signed_in(), mark_read);
  r.get("/chat/attachments/{key}", Gate::open(), read_attachment);
  r.post("/pharmacies/{id}/chat/threads/with-customer/{customer_id}", Gate::member(),
         thread_with_customer);
}

}  // namespace

void check_thread_member(db::Connection& conn, const std::string& thread_id,
                         const std::string& user_id) {
  // Finds the thread's pharmacy and hands it to check_member, so a missing thread, a missing
  // pharmacy and a non-member give 404, 404 and 403.
  auto st = conn.prepare("SELECT pharmacy_id FROM chat_threads WHERE id = ?");
  st.bind(1, thread_id);
  if (!st.step()) throw ApiError(404, "Conversation not found");
  check_member(conn, st.text(0), user_id);
}

Json add_customer_message(db::Connection& conn, const std::string& pharmacy_id,
                          const std::string& customer_name, const std::string& customer_phone,
                          const std::string& text) {
  // The customer's message has no author and counts as unread until a member marks the thread
  // read. The empty origin only matters for attachment URLs, and a customer message has none.
  const std::string thread_id = customer_thread(conn, pharmacy_id, customer_name, customer_phone);
  return {{"thread_id", thread_id},
          {"message", insert_message(conn, thread_id, "customer", std::nullopt, text,
                                     std::nullopt, "")}};
}

// The messages area supplies only its schema and its routes; its other slots are null.
Area messages_area() {
  return {"messages", create_schema, nullptr, nullptr, register_routes};
}

}  // namespace zelnar::backend
