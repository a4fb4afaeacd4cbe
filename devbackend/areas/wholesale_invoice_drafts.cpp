// Unfinished invoice (and proforma) forms kept on the backend, so that a closed panel, a
// refresh or another computer of the pharmacy never loses the work. A draft is work in
// progress: its lines may still be incomplete, so only their shape is checked here; the
// document made from it is checked in full when it is created.
#include <optional>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/wholesale_customers.h"
#include "devbackend/crypto.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

const char* const kDraftSelect =
    "SELECT id, draft_type, customer_id, content, created_at, updated_at "
    "FROM wholesale_invoice_drafts WHERE pharmacy_id = ?1";

// The form's fields besides the customer, kept as the JSON text of one object.
Json draft_row(const db::Statement& st) {
  Json row = Json::parse(st.text(3));
  row["id"] = st.text(0);
  row["draft_type"] = st.text(1);
  row["customer_id"] = text_or_null(st, 2);
  row["created_at"] = st.text(4);
  row["updated_at"] = st.text(5);
  return row;
}

Json load_draft(Context& ctx, const std::string& draft_id) {
  auto st = ctx.db.prepare(std::string(kDraftSelect) + " AND id = ?2");
  st.bind(1, ctx.pharmacy_id()).bind(2, draft_id);
  if (!st.step()) throw ApiError(404, "Draft not found");
  return draft_row(st);
}

// Newest work first; "draft_type" narrows the list to one kind of form.
ApiResponse list_drafts(Context& ctx) {
  auto st = ctx.db.prepare(std::string(kDraftSelect) +
                           " AND (?2 IS NULL OR draft_type = ?2) ORDER BY updated_at DESC, "
                           "rowid DESC");
  st.bind(1, ctx.pharmacy_id()).bind(2, ctx.query_text("draft_type"));
  Json rows = Json::array();
  while (st.step()) rows.push_back(draft_row(st));
  return ok(paginate(ctx, rows));
}

std::string draft_type(const Json& body, const std::string& fallback) {
  const std::string type = body_text_or_null(body, "draft_type").value_or(fallback);
  if (type != "invoice" && type != "proforma") {
    throw ApiError(422, "draft_type must be invoice or proforma");
  }
  return type;
}

// A draft names a customer of this pharmacy, or none yet.
std::optional<std::string> draft_customer(Context& ctx, const Json& fallback) {
  if (!ctx.body.contains("customer_id")) {
    return fallback.is_string() ? std::optional(fallback.get<std::string>()) : std::nullopt;
  }
  auto id = body_text_or_null(ctx.body, "customer_id");
  if (id && id->empty()) id.reset();
  if (id) load_wholesale_customer(ctx, *id);
  return id;
}

// A line as the form holds it: every field may still be empty.
Json draft_line(const Json& item) {
  if (!item.is_object()) throw ApiError(422, "Each line must be an object");
  auto text = [&](const char* key) {
    auto value = body_text_or_null(item, key);
    return value ? Json(*value) : Json();
  };
  auto number = [&](const char* key) {
    auto value = body_number_or_null(item, key);
    return value ? Json(*value) : Json();
  };
  return {{"medicine_name", text("medicine_name")},
          {"quantity", number("quantity")},
          {"unit_price", number("unit_price")},
          {"medicine_id", text("medicine_id")}};
}

// The form's own fields, each taken from the body when it carries it, else kept from
// `content`, the draft as it stood.
Json draft_content(const Json& body, Json content) {
  if (body.contains("items")) {
    const Json& items = body["items"];
    if (!items.is_array() && !items.is_null()) throw ApiError(422, "items must be a list");
    Json lines = Json::array();
    if (items.is_array()) {
      for (const Json& item : items) lines.push_back(draft_line(item));
    }
    content["items"] = lines;
  }
  for (const char* key : {"due_at", "valid_until", "notes"}) {
    if (!body.contains(key)) continue;
    auto value = body_text_or_null(body, key);
    content[key] = value ? Json(*value) : Json();
  }
  if (body.contains("discount_percent")) {
    auto percent = body_number_or_null(body, "discount_percent", 100);
    if (percent && *percent < 0) throw ApiError(422, "discount_percent must be 0 to 100");
    content["discount_percent"] = percent ? Json(*percent) : Json();
  }
  return content;
}

const Json kEmptyContent = {{"items", Json::array()},
                            {"due_at", nullptr},
                            {"valid_until", nullptr},
                            {"discount_percent", nullptr},
                            {"notes", nullptr}};

ApiResponse create_draft(Context& ctx) {
  const std::string type = draft_type(ctx.body, "invoice");
  const auto customer = draft_customer(ctx, nullptr);
  const Json content = draft_content(ctx.body, kEmptyContent);
  const std::string id = new_id("whdraft");
  const std::string now = now_time_text();
  auto st = ctx.db.prepare(
      "INSERT INTO wholesale_invoice_drafts (id, pharmacy_id, draft_type, customer_id, content, "
      "created_by, created_at, updated_at) VALUES (?,?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, type).bind(4, customer);
  st.bind(5, content.dump()).bind(6, ctx.actor_id).bind(7, now).bind(8, now);
  st.run();
  return created(load_draft(ctx, id));
}

ApiResponse update_draft(Context& ctx) {
  const std::string id = ctx.param("draft_id");
  Json draft = load_draft(ctx, id);
  const std::string type = draft_type(ctx.body, draft["draft_type"]);
  const auto customer = draft_customer(ctx, draft["customer_id"]);
  Json kept = kEmptyContent;
  for (auto& [key, value] : kept.items()) value = draft[key];
  const Json content = draft_content(ctx.body, kept);
  auto st = ctx.db.prepare(
      "UPDATE wholesale_invoice_drafts SET draft_type = ?, customer_id = ?, content = ?, "
      "updated_at = ? WHERE id = ?");
  st.bind(1, type).bind(2, customer).bind(3, content.dump()).bind(4, now_time_text());
  st.bind(5, id);
  st.run();
  return ok(load_draft(ctx, id));
}

ApiResponse delete_draft(Context& ctx) {
  load_draft(ctx, ctx.param("draft_id"));
  auto st = ctx.db.prepare("DELETE FROM wholesale_invoice_drafts WHERE id = ?");
  st.bind(1, ctx.param("draft_id"));
  st.run();
  return no_content();
}

void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS wholesale_invoice_drafts (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, draft_type TEXT NOT NULL, customer_id TEXT,
  content TEXT NOT NULL, created_by TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS wholesale_invoice_drafts_pharmacy
  ON wholesale_invoice_drafts(pharmacy_id, updated_at);
)sql");
}

void register_routes(Router& r) {
  const Gate drafting = Gate::any_of({"inventory_edit", "financial_management"});
  const std::string one = "/pharmacies/{id}/wholesale/invoice-drafts/{draft_id}";
  r.get("/pharmacies/{id}/wholesale/invoice-drafts", Gate::member(), list_drafts);
  r.post("/pharmacies/{id}/wholesale/invoice-drafts", drafting, create_draft);
  r.get(one, Gate::member(), [](Context& c) { return ok(load_draft(c, c.param("draft_id"))); });
  r.patch(one, drafting, update_draft);
  r.del(one, drafting, delete_draft);
}

}  // namespace

Area wholesale_invoice_drafts_area() {
  return {"wholesale_invoice_drafts", create_schema, nullptr, nullptr, register_routes};
}

}  // namespace zelnar::backend
