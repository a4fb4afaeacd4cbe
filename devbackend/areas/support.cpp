// Support tickets: a pharmacy asks the vendor's support team for help and both sides write
// into the ticket. The support team's side (replies and status) is played through the
// simulated actors' routes.
#include <algorithm>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/membership.h"
#include "devbackend/options.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

// Messages belong to a ticket through ticket_id. The (ticket_id, created_at) index matches the
// order in which ticket_json reads them.
void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS support_tickets (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, created_by TEXT NOT NULL,
  category TEXT NOT NULL, subject TEXT NOT NULL, status TEXT NOT NULL, rx_request_id TEXT,
  created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS support_tickets_pharmacy ON support_tickets(pharmacy_id, created_at);
CREATE TABLE IF NOT EXISTS support_messages (
  id TEXT PRIMARY KEY, ticket_id TEXT NOT NULL, sender_type TEXT NOT NULL, author_id TEXT,
  body TEXT NOT NULL, created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS support_messages_ticket ON support_messages(ticket_id, created_at);
)sql");
}

// Checked in open_ticket using char_count, so the unit is characters, not bytes.
constexpr size_t kMaxSubjectChars = 255;

// Characters, not bytes: a subject in Swahili with accents counts as it reads.
size_t char_count(const std::string& text) {
  size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For example, "é" is 0xC3
  // 0xA9, which counts as 1.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}
// The values support_reply accepts. open_ticket writes 'open' itself, and the seed writes
// 'in_progress'.
const char* const kStatuses[] = {"open", "in_progress", "resolved"};

// Returns the ticket with all its messages, oldest first, with rowid breaking timestamp ties.
// attachment_url is always null, and an unknown id gives a 404.
Json ticket_json(db::Connection& conn, const std::string& id) {
  auto st = conn.prepare(
      "SELECT id, pharmacy_id, category, subject, status, rx_request_id, created_at "
      "FROM support_tickets WHERE id = ?");
  st.bind(1, id);
  if (!st.step()) throw ApiError(404, "Ticket not found");
  Json ticket = {{"id", st.text(0)},          {"pharmacy_id", st.text(1)},
                 {"category", st.text(2)},    {"subject", st.text(3)},
                 {"status", st.text(4)},      {"rx_request_id", text_or_null(st, 5)},
                 {"created_at", st.text(6)},  {"messages", Json::array()}};
  auto messages = conn.prepare(
      "SELECT id, sender_type, body, created_at FROM support_messages WHERE ticket_id = ? "
      "ORDER BY created_at, rowid");
  messages.bind(1, id);
  while (messages.step()) {
    ticket["messages"].push_back({{"id", messages.text(0)},
                                  {"sender_type", messages.text(1)},
                                  {"body", messages.text(2)},
                                  {"created_at", messages.text(3)},
                                  {"attachment_url", nullptr}});
  }
  return ticket;
}

// The support side passes no author_id, so its messages store a NULL author.
void add_message(db::Connection& conn, const std::string& ticket_id, const std::string& sender,
                 const std::optional<std::string>& author_id, const std::string& body,
                 const std::string& at) {
  auto st = conn.prepare(
      "INSERT INTO support_messages (id, ticket_id, sender_type, author_id, body, created_at) "
      "VALUES (?,?,?,?,?,?)");
  st.bind(1, new_id("tmsg")).bind(2, ticket_id).bind(3, sender).bind(4, author_id);
  st.bind(5, body).bind(6, at);
  st.run();
}

// The ticket of the path, read by a member of its pharmacy.
std::string member_ticket(Context& ctx) {
  // Existence is checked first (404) and membership of the ticket's own pharmacy second (403).
  auto st = ctx.db.prepare("SELECT pharmacy_id FROM support_tickets WHERE id = ?");
  st.bind(1, ctx.param("ticket_id"));
  if (!st.step()) throw ApiError(404, "Ticket not found");
  if (!load_membership(ctx.db, st.text(0), ctx.user_id)) {
    throw ApiError(403, "You are not a member of this pharmacy");
  }
  return ctx.param("ticket_id");
}

// The tickets of one pharmacy ("pharmacy_id"), or without it those the caller opened.
ApiResponse my_tickets(Context& ctx) {
  const auto pharmacy_id = ctx.query_text("pharmacy_id");
  if (pharmacy_id) {
    if (!pharmacy_exists(ctx.db, *pharmacy_id)) throw ApiError(404, "Pharmacy not found");
    if (!load_membership(ctx.db, *pharmacy_id, ctx.user_id)) {
      throw ApiError(403, "You are not a member of this pharmacy");
    }
  }
  // ?1 is used twice. With no pharmacy_id it is NULL: the first branch matches the caller's own
  // tickets, and pharmacy_id = NULL never matches. With a pharmacy_id, every ticket of that
  // pharmacy matches, not only the caller's.
  auto st = ctx.db.prepare(
      "SELECT id FROM support_tickets WHERE (?1 IS NULL AND created_by = ?2) OR pharmacy_id = ?1 "
      "ORDER BY created_at DESC, rowid DESC");
  st.bind(1, pharmacy_id).bind(2, ctx.user_id);
  Json rows = Json::array();
  while (st.step()) rows.push_back(ticket_json(ctx.db, st.text(0)));
  return ok(paginate(ctx, rows));
}

ApiResponse one_ticket(Context& ctx) {
  return ok(ticket_json(ctx.db, member_ticket(ctx)));
}

ApiResponse open_ticket(Context& ctx) {
  const std::string category = required_text(ctx.body, "category");
  const std::string subject = required_text(ctx.body, "subject");
  // The length check comes before the body is read, so an over-long subject fails even when the
  // body is missing.
  if (char_count(subject) > kMaxSubjectChars) {
    throw ApiError(422, "subject must be at most 255 characters");
  }
  const std::string body = required_text(ctx.body, "body");
  const auto rx_request_id = body_text_or_null(ctx.body, "rx_request_id");
  const std::string id = new_id("tkt");
  const std::string now = now_time_text();
  auto st = ctx.db.prepare(
      "INSERT INTO support_tickets (id, pharmacy_id, created_by, category, subject, status, "
      "rx_request_id, created_at) VALUES (?,?,?,?,?,'open',?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, ctx.actor_id).bind(4, category);
  st.bind(5, subject).bind(6, rx_request_id).bind(7, now);
  st.run();
  // The opening message shares the ticket's timestamp and is written by the same actor.
  add_message(ctx.db, id, "pharmacy", ctx.actor_id, body, now);
  return created(ticket_json(ctx.db, id));
}

ApiResponse reply(Context& ctx) {
  const std::string id = member_ticket(ctx);
  add_message(ctx.db, id, "pharmacy", ctx.actor_id, required_text(ctx.body, "body"),
              now_time_text());
  return ok(ticket_json(ctx.db, id));
}

// The support team answers a ticket and may move it on ("status").
ApiResponse support_reply(Context& ctx) {
  const std::string id = ctx.param("ticket_id");
  // Called only for its 404; the result is discarded.
  ticket_json(ctx.db, id);  // 404 for an unknown ticket
  const auto body = body_text_or_null(ctx.body, "body");
  const auto status = body_text_or_null(ctx.body, "status");
  if (!body && !status) throw ApiError(422, "Send a body, a status or both");
  // All validation, including the empty-body check below, happens before anything is written. An
  // invalid status or a blank body therefore leaves the ticket untouched.
  if (status && std::find(std::begin(kStatuses), std::end(kStatuses), *status) ==
                    std::end(kStatuses)) {
    throw ApiError(422, "status must be open, in_progress or resolved");
  }
  if (body) {
    if (trimmed(*body).empty()) throw ApiError(422, "body must not be empty");
    // The message is added before the status changes, and both are written only when both checks
    // have passed.
    add_message(ctx.db, id, "support", std::nullopt, *body, now_time_text());
  }
  if (status) {
    auto st = ctx.db.prepare("UPDATE support_tickets SET status = ? WHERE id = ?");
    st.bind(1, *status).bind(2, id);
    st.run();
  }
  return ok(ticket_json(ctx.db, id));
}

// One ticket the support team is working on, so the page has something to show.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  // The id is fixed per pharmacy, so seeding the same pharmacy twice would collide on the primary
  // key.
  const std::string id = std::string("tkt_") + p.code + "_001";
  auto st = s.conn.prepare(
      "INSERT INTO support_tickets (id, pharmacy_id, created_by, category, subject, status, "
      "created_at) VALUES (?,?,?,'general','Receipt printer prints blank slips','in_progress',?)");
  st.bind(1, id).bind(2, p.id).bind(3, s.user_ids[0]).bind(4, demo_time(s.now - 2 * kDay));
  st.run();
  add_message(s.conn, id, "pharmacy", s.user_ids[0],
              "Since this morning the counter printer feeds paper but prints nothing.",
              demo_time(s.now - 2 * kDay));
  // The support answer is dated a fixed offset after the pharmacy's message, so it sorts after it.
  add_message(s.conn, id, "support", std::nullopt,
              "Thanks for writing. Please check that the paper roll is thermal side up and "
              "tell us the printer model.",
              demo_time(s.now - 2 * kDay + 5400));
}

void register_routes(Router& r) {
  // The read and reply routes admit any signed-in user. member_ticket then does the membership
  // check per ticket, and my_tickets does it per pharmacy.
  r.get("/support/tickets/mine", Gate::signed_in(), my_tickets);
  r.get("/support/tickets/{ticket_id}", Gate::signed_in(), one_ticket);
  r.post("/pharmacies/{id}/support/tickets", Gate::member(), open_ticket);
  r.post("/support/tickets/{ticket_id}/messages", Gate::signed_in(), reply);
  // Without --simulate this path is unknown (404) like any other.
  if (current_options().simulate) {
    r.post("/__dev/support-tickets/{ticket_id}/replies", Gate::signed_in(), support_reply);
  }
}

}  // namespace

Area support_area() {
  return {"support", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
