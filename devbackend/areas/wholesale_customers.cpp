// Wholesale and retail-credit customers, what each owes, and the statement that runs a
// customer's balance through its invoices, counter sales on credit and payments. Both are
// read from the customers' ledger (devbackend/ledger.h) alone.
#include "devbackend/areas/wholesale_customers.h"

#include <map>
#include <optional>
#include <set>
#include <string_view>

#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/areas/credit_customers.h"
#include "devbackend/auth.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/json_writer.h"
#include "devbackend/seed.h"
#include "devbackend/table_columns.h"
#include "devbackend/text_helpers.h"

namespace zelnar::backend {

namespace {

// A customer with its figures; what it owes comes from customer_balances, the ledger's sums,
// which the counter's credit check and the account payments read too.
const char* const kCustomerSelect =
    "SELECT c.id, c.name, c.phone, c.customer_type, c.business_name, c.region, c.credit_limit, "
    "c.is_suspended, c.created_at, c.contact_name, c.email, c.address, c.credit_period_days, "
    "c.buyer_pharmacy_id, p.profile_image_url, "
    "b.opening_balance, b.charged, b.paid, b.outstanding "
    "FROM wholesale_customers c JOIN customer_balances b ON b.customer_id = c.id "
    "LEFT JOIN pharmacies p ON p.id = c.buyer_pharmacy_id WHERE c.pharmacy_id = ?1";

Json customer_row(const db::Statement& st) {
  return {{"id", st.text(0)},
          {"name", st.text(1)},
          {"phone", text_or_null(st, 2)},
          {"customer_type", st.text(3)},
          {"business_name", text_or_null(st, 4)},
          {"region", text_or_null(st, 5)},
          {"credit_limit", st.real(6)},
          {"is_suspended", st.int64(7) != 0},
          {"created_at", st.text(8)},
          {"contact_name", text_or_null(st, 9)},
          {"email", text_or_null(st, 10)},
          {"address", text_or_null(st, 11)},
          {"credit_period_days", st.int64(12)},
          {"buyer_pharmacy_id", text_or_null(st, 13)},
          {"buyer_pharmacy_image_url", text_or_null(st, 14)},
          {"opening_balance", st.real(15)},
          {"total_invoiced", st.real(16)},
          {"total_paid", st.real(17)},
          {"outstanding", st.real(18)}};
}

}  // namespace

Json load_wholesale_customer(Context& ctx, const std::string& customer_id) {
  auto st = ctx.db.prepare(std::string(kCustomerSelect) + " AND c.id = ?2");
  st.bind(1, ctx.pharmacy_id()).bind(2, customer_id);
  if (!st.step()) throw ApiError(404, "Customer not found");
  return customer_row(st);
}

namespace {

ApiResponse list_customers(Context& ctx) {
  auto st = ctx.db.prepare(std::string(kCustomerSelect) +
                           " AND (?2 IS NULL OR c.customer_type = ?2) ORDER BY c.name, c.id");
  st.bind(1, ctx.pharmacy_id()).bind(2, ctx.query_text("customer_type"));
  Json rows = Json::array();
  while (st.step()) rows.push_back(customer_row(st));
  return ok(paginate(ctx, rows));
}

// Optional text of the body; an empty or blank value is no value.
std::optional<std::string> optional_text(const Json& body, const char* key) {
  auto value = body_text_or_null(body, key);
  if (value && trimmed(*value).empty()) value.reset();
  return value;
}

// Payment terms are the panels' choices: immediate (the counter's quick-add offers it) or
// net 7, 14, 30 or 45 days.
long long credit_period_days(const Json& body, long long fallback) {
  const double days = body_number(body, "credit_period_days", static_cast<double>(fallback));
  for (long long allowed : {0, 7, 14, 30, 45}) {
    if (days == static_cast<double>(allowed)) return allowed;
  }
  throw ApiError(422, "credit_period_days must be 0 (immediate), 7, 14, 30 or 45 days");
}

// A limit of 0 means none; a negative one would read as none too and let credit run unchecked.
double credit_limit(const Json& body) {
  const double limit = body_number(body, "credit_limit", 0);
  if (limit < 0) throw ApiError(422, "credit_limit must be 0 (no limit) or more");
  return limit;
}

// An account that is itself a pharmacy on the platform names it; never this pharmacy itself.
std::optional<std::string> buyer_pharmacy(Context& ctx) {
  auto id = optional_text(ctx.body, "buyer_pharmacy_id");
  if (!id) return id;
  auto st = ctx.db.prepare("SELECT 1 FROM pharmacies WHERE id = ? AND id <> ?");
  st.bind(1, *id).bind(2, ctx.pharmacy_id());
  if (!st.step()) throw ApiError(422, "buyer_pharmacy_id is not another pharmacy on the platform");
  return id;
}

// The network search shows a person's phone masked. Importing that person names the account
// ("linked_user_id"), and the account gives the number itself in place of its masked form, so
// the new customer can be called; any other phone is stored as it was typed.
std::optional<std::string> customer_phone(Context& ctx) {
  auto phone = optional_text(ctx.body, "phone");
  auto account = optional_text(ctx.body, "linked_user_id");
  if (!phone || !account) return phone;
  auto st = ctx.db.prepare("SELECT phone FROM users WHERE id = ?");
  st.bind(1, *account);
  if (st.step() && !st.is_null(0) && masked_phone(st.text(0)) == *phone) return st.text(0);
  return phone;
}

// The segments a customer is filed under; "wholesale" is the older word for a business
// account and is still taken from clients that send it.
bool known_customer_type(const std::string& type) {
  static const std::set<std::string> kTypes = {"pharmacy",    "clinic", "hospital", "dispensary",
                                               "distributor", "retail", "wholesale"};
  return kTypes.count(type) != 0;
}

// The counter opens and keeps retail credit accounts; business accounts belong to the stock
// desk.
void require_customer_editor(Context& ctx, const std::string& type) {
  const bool allowed =
      type == "retail"
          ? ctx.membership->has_any({"inventory_edit", "pos_sales", "financial_management"})
          : ctx.membership->has("inventory_edit");
  if (!allowed) throw ApiError(403, "Missing permission: inventory_edit");
}

ApiResponse create_customer(Context& ctx) {
  const std::string type = body_text_or_null(ctx.body, "customer_type").value_or("pharmacy");
  if (!known_customer_type(type)) throw ApiError(422, "customer_type is not a known customer type");
  require_customer_editor(ctx, type);
  const std::string id = new_id("whc");
  auto st = ctx.db.prepare(
      "INSERT INTO wholesale_customers (id, pharmacy_id, name, phone, customer_type, "
      "business_name, region, credit_limit, created_at, contact_name, email, address, "
      "credit_period_days, buyer_pharmacy_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, ctx.pharmacy_id()).bind(3, required_text(ctx.body, "name"));
  st.bind(4, customer_phone(ctx)).bind(5, type);
  st.bind(6, optional_text(ctx.body, "business_name"));
  st.bind(7, optional_text(ctx.body, "region"));
  st.bind(8, credit_limit(ctx.body)).bind(9, now_time_text());
  st.bind(10, optional_text(ctx.body, "contact_name"));
  st.bind(11, optional_text(ctx.body, "email"));
  st.bind(12, optional_text(ctx.body, "address"));
  st.bind(13, static_cast<int64_t>(credit_period_days(ctx.body, 30)));
  st.bind(14, buyer_pharmacy(ctx));
  st.run();
  return created(load_wholesale_customer(ctx, id));
}

// An edit changes the fields the edit form shows. The segment and the linked platform
// pharmacy are set when the account is made and are not fields of an edit: a body that
// carries them (a whole record sent back) has them ignored, never applied.
ApiResponse update_customer(Context& ctx) {
  const std::string customer_id = ctx.param("customer_id");
  Json customer = load_wholesale_customer(ctx, customer_id);
  require_customer_editor(ctx, customer["customer_type"].get<std::string>());
  struct TextField {
    const char* key;
    bool required;
  };
  static const TextField kTexts[] = {{"name", true},   {"phone", true},    {"contact_name", false},
                                     {"email", false}, {"address", false}, {"business_name", false},
                                     {"region", false}};
  auto st = ctx.db.prepare(
      "UPDATE wholesale_customers SET name = ?1, phone = ?2, contact_name = ?3, email = ?4, "
      "address = ?5, business_name = ?6, region = ?7, credit_period_days = ?8, "
      "credit_limit = ?9 WHERE id = ?10");
  int col = 1;
  for (const TextField& field : kTexts) {
    if (!ctx.body.contains(field.key)) {
      const Json& now = customer[field.key];
      if (now.is_string())
        st.bind(col, now.get<std::string>());
      else
        st.bind_null(col);
    } else if (field.required) {
      st.bind(col, required_text(ctx.body, field.key));
    } else {
      st.bind(col, optional_text(ctx.body, field.key));
    }
    ++col;
  }
  st.bind(8, static_cast<int64_t>(
                 credit_period_days(ctx.body, customer["credit_period_days"].get<long long>())));
  st.bind(9, ctx.body.contains("credit_limit") ? credit_limit(ctx.body)
                                               : customer["credit_limit"].get<double>());
  st.bind(10, customer_id);
  st.run();
  return ok(load_wholesale_customer(ctx, customer_id));
}

// Suspending stops new credit (the counter refuses a suspended account's credit sale); what
// the account owes stays.
ApiResponse suspend_customer(Context& ctx) {
  const std::string customer_id = ctx.param("customer_id");
  Json customer = load_wholesale_customer(ctx, customer_id);
  require_customer_editor(ctx, customer["customer_type"].get<std::string>());
  const std::string flag = ctx.query_text("suspended").value_or("");
  if (flag != "true" && flag != "false") throw ApiError(422, "suspended must be true or false");
  auto st = ctx.db.prepare("UPDATE wholesale_customers SET is_suspended = ? WHERE id = ?");
  st.bind(1, static_cast<int64_t>(flag == "true" ? 1 : 0)).bind(2, customer_id);
  st.run();
  return ok(load_wholesale_customer(ctx, customer_id));
}

// Every charge and payment of a customer in time order, with the running balance. A balance
// brought from before this system is a line of its own, never an invoice.
ApiResponse ledger(Context& ctx) {
  Json customer = load_wholesale_customer(ctx, ctx.param("customer_id"));
  // Within one second a balance brought forward comes first, then charges, then payments, so
  // that no running balance dips below zero on the way. An account payment's unallocated part
  // is a payment to the reader.
  auto st = ctx.db.prepare(
      "SELECT created_at, CASE kind WHEN 'account_payment' THEN 'payment' ELSE kind END, "
      "source_id, reference, MAX(amount, 0), MAX(-amount, 0) FROM ledger_entries "
      "WHERE customer_id = ?1 ORDER BY created_at, "
      "CASE WHEN kind = 'opening_balance' THEN 0 WHEN amount >= 0 THEN 1 ELSE 2 END, source_id");
  st.bind(1, ctx.param("customer_id"));
  // A long-standing account has thousands of lines: they are written straight as text, not
  // built as a tree first.
  JsonWriter w;
  w.begin_object().key("customer").raw(customer.dump()).key("entries").begin_array();
  double balance = 0;
  while (st.step()) {
    balance += st.real(4) - st.real(5);
    w.begin_object().key("date").text_column(st, 0).key("type").text_column(st, 1);
    w.key("id").text_column(st, 2).key("reference").text_column(st, 3);
    w.key("debit").real_column(st, 4).key("credit").real_column(st, 5);
    w.field("balance", balance).end_object();
  }
  w.end_array().field("balance", balance).end_object();
  return json_text_answer(w);
}

// The profile: the customer with its notes.
ApiResponse customer_detail(Context& ctx) {
  Json customer = load_wholesale_customer(ctx, ctx.param("customer_id"));
  customer["notes"] = customer_notes(ctx.db, ctx.pharmacy_id(), ctx.param("customer_id"));
  return ok(customer);
}

// Data folders seeded before a column existed get it here, so that they keep opening.
void add_missing_columns(db::Connection& conn) {
  struct Column {
    const char* table;
    const char* name;
    const char* definition;
  };
  static const Column kAdded[] = {
      {"wholesale_customers", "contact_name", "TEXT"},
      {"wholesale_customers", "email", "TEXT"},
      {"wholesale_customers", "address", "TEXT"},
      {"wholesale_customers", "credit_period_days", "INTEGER NOT NULL DEFAULT 30"},
      {"wholesale_customers", "buyer_pharmacy_id", "TEXT"},
  };
  for (const Column& c : kAdded) add_missing_column(conn, c.table, c.name, c.definition);
}

void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS wholesale_customers (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, name TEXT NOT NULL, phone TEXT,
  customer_type TEXT NOT NULL, business_name TEXT, region TEXT, credit_limit REAL NOT NULL DEFAULT 0,
  is_suspended INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, contact_name TEXT, email TEXT,
  address TEXT, credit_period_days INTEGER NOT NULL DEFAULT 30, buyer_pharmacy_id TEXT);
)sql");
  add_missing_columns(conn);
}

// The platform pharmacy the first business account of a demo pharmacy is: the other demo
// branch, so that its store insights and complaints have a real buyer behind them.
struct DemoLink {
  const char* buyer_id;
  const char* name;
};

DemoLink demo_link(const DemoPharmacy& p) {
  if (std::string_view(p.id) == kDemoPharmacyDar) {
    return {kDemoPharmacyArusha, "Zelnar Demo Pharmacy Arusha"};
  }
  return {kDemoPharmacyDar, "Zelnar Demo Pharmacy Kariakoo"};
}

// A debt from before the system: its own record and a ledger entry, never an invoice.
void seed_opening_balance(DemoSeed& s, const DemoPharmacy& p, const std::string& customer_id,
                          double amount, const std::string& at) {
  const std::string id = std::string("whcob_") + p.code + "_1";
  auto st = s.conn.prepare(
      "INSERT INTO wholesale_opening_balances (id, pharmacy_id, customer_id, amount, note, "
      "created_by, created_at) VALUES (?,?,?,?,?,?,?)");
  st.bind(1, id).bind(2, p.id).bind(3, customer_id).bind(4, amount);
  st.bind(5, "Carried over from our old ledger book").bind(6, s.user_ids[0]).bind(7, at);
  st.run();
  s.ledger.post({p.id, customer_id, ledger_kind::kOpeningBalance, id, amount,
                 "Carried over from our old ledger book", at});
}

// Business accounts of every segment and retail credit accounts (people). The first business
// is the other demo branch on the platform, the second owes a balance from before the system,
// the last account is suspended. The retail ones are what the counter may bill.
void seed_pharmacy(DemoSeed& s, const DemoPharmacy& p) {
  struct Business {
    const char* name;
    const char* type;
  };
  static const std::vector<Business> businesses = {{"Afya Bora Dispensary", "dispensary"},
                                                   {"Tumaini Hospital", "hospital"},
                                                   {"Uzima Pharmacy", "pharmacy"},
                                                   {"Neema Clinic", "clinic"},
                                                   {"Baraka Medical Distributors", "distributor"},
                                                   {"Shifa Dispensary", "dispensary"},
                                                   {"Rafiki Drug Shop", "pharmacy"},
                                                   {"Kilimanjaro Care Pharmacy", "pharmacy"}};
  static const std::vector<std::string> people = {"Mariam Juma", "Omari Hamisi", "Esther Mollel",
                                                  "Ally Mfinanga", "Sophia Urio"};
  auto st = s.conn.prepare(
      "INSERT INTO wholesale_customers (id, pharmacy_id, name, phone, customer_type, "
      "business_name, region, credit_limit, is_suspended, created_at, address, "
      "credit_period_days, buyer_pharmacy_id) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)");
  static const long long kTerms[] = {30, 14, 45, 7};
  auto& retail = s.pharmacy.credit_accounts;
  const DemoLink link = demo_link(p);
  const int total = p.wholesale_customers + p.retail_customers;
  for (int i = 0; i < total; ++i) {
    const bool is_retail = i >= p.wholesale_customers;
    const std::string id = std::string("whc_") + p.code + numbered("_", i + 1, 3);
    const Business& business = businesses[static_cast<size_t>(i) % businesses.size()];
    // At the large scale the names go round again, numbered so that each stays findable.
    const size_t round = static_cast<size_t>(i) / businesses.size();
    std::string name = is_retail   ? people[static_cast<size_t>(i) % people.size()]
                       : i == 0    ? link.name
                       : round > 0 ? business.name + (" " + std::to_string(round + 1))
                                   : business.name;
    st.bind(1, id).bind(2, p.id).bind(3, name);
    st.bind(4, "07" + numbered("", s.rng.range(10000000, 99999999), 8));
    st.bind(5, is_retail ? "retail" : i == 0 ? "pharmacy" : business.type);
    if (is_retail)
      st.bind_null(6);
    else
      st.bind(6, name);
    st.bind(7, p.region).bind(8, is_retail ? 300000.0 : 5000000.0);
    const long long created = s.now - s.rng.range(120, 360) * kDay;
    st.bind(9, i == total - 1 ? 1 : 0).bind(10, demo_time(created));
    st.bind(11, p.city).bind(12, static_cast<int64_t>(is_retail ? 30 : kTerms[i % 4]));
    if (i == 0 && !is_retail)
      st.bind(13, link.buyer_id);
    else
      st.bind_null(13);
    run_and_reset(st);
    if (i == 1 && !is_retail) seed_opening_balance(s, p, id, 450000, demo_time(created));
    (is_retail ? retail : s.pharmacy.wholesale_customers).push_back(id);
  }
  if (!retail.empty()) retail.pop_back();  // the last account is suspended
}

void register_routes(Router& r) {
  r.get("/pharmacies/{id}/wholesale/customers", Gate::member(), list_customers);
  r.post("/pharmacies/{id}/wholesale/customers", Gate::member(), create_customer);
  r.get("/pharmacies/{id}/wholesale/customers/{customer_id}", Gate::member(), customer_detail);
  r.patch("/pharmacies/{id}/wholesale/customers/{customer_id}", Gate::member(), update_customer);
  r.post("/pharmacies/{id}/wholesale/customers/{customer_id}/suspend", Gate::member(),
         suspend_customer);
  r.get("/pharmacies/{id}/wholesale/customers/{customer_id}/ledger", Gate::member(), ledger);
  r.get("/pharmacies/{id}/wholesale/customers/{customer_id}/store-insights", Gate::member(),
        customer_store_insights);
}

}  // namespace

Area wholesale_customers_area() {
  return {"wholesale_customers", create_schema, nullptr, seed_pharmacy, register_routes};
}

}  // namespace zelnar::backend
