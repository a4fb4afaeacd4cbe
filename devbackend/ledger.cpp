#include "devbackend/ledger.h"

#include "devbackend/api.h"

namespace zelnar::backend {

LedgerService::LedgerService(db::Connection& conn)
    : insert_(conn.prepare(
          "INSERT INTO ledger_entries (pharmacy_id, customer_id, kind, source_id, amount, "
          "reference, created_at) VALUES (?,?,?,?,?,?,?) ON CONFLICT (kind, source_id) DO NOTHING")),
      find_(conn.prepare(
          "SELECT pharmacy_id, customer_id, amount, reference FROM ledger_entries "
          "WHERE kind = ? AND source_id = ?")),
      sum_(conn.prepare(
          "SELECT COALESCE(SUM(amount), 0) FROM ledger_entries WHERE customer_id = ?")),
      conn_(conn) {}

void LedgerService::post(const LedgerEntry& e) {
  insert_.reset();
  insert_.bind(1, e.pharmacy_id).bind(2, e.customer_id).bind(3, e.kind).bind(4, e.source_id);
  insert_.bind(5, e.amount).bind(6, e.reference).bind(7, e.at);
  insert_.run();
  if (conn_.changes() == 0) {
    throw ApiError(409, "The " + e.kind + " " + e.source_id + " is already on the ledger");
  }
}

void LedgerService::post_void(const std::string& kind, const std::string& source_id,
                              const std::string& at) {
  find_.reset();
  find_.bind(1, kind).bind(2, source_id);
  if (!find_.step()) throw ApiError(404, "The " + kind + " " + source_id + " is not on the ledger");
  LedgerEntry reversal{find_.text(0), find_.text(1), ledger_kind::kVoid, source_id,
                       -find_.real(2), "Void: " + find_.text(3), at};
  find_.reset();
  post(reversal);
}

double LedgerService::balance(const std::string& customer_id) {
  sum_.reset();
  sum_.bind(1, customer_id);
  sum_.step();
  const double owed = sum_.real(0);
  sum_.reset();
  return owed;
}

namespace {

bool table_exists(db::Connection& conn, const char* name) {
  auto st = conn.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  st.bind(1, name);
  return st.step();
}

// Money written before the ledger existed, posted as the routes post it now. Runs once, in
// the start that makes the ledger's table; a table an older folder never had is skipped.
void post_earlier_money(db::Connection& conn) {
  struct Source {
    const char* table;
    const char* select;
  };
  static const Source kSources[] = {
      {"wholesale_opening_balances",
       "SELECT pharmacy_id, customer_id, 'opening_balance', id, amount, "
       "COALESCE(note, 'Opening balance'), created_at FROM wholesale_opening_balances"},
      {"wholesale_invoices",
       "SELECT pharmacy_id, customer_id, 'invoice', id, amount, invoice_number, issued_at "
       "FROM wholesale_invoices"},
      {"pos_sales",
       "SELECT pharmacy_id, billed_to_customer_id, 'credit_sale', id, total, invoice_number, "
       "sold_at FROM pos_sales WHERE payment_method = 'retail_credit' "
       "AND billed_to_customer_id IS NOT NULL"},
      {"wholesale_payments",
       "SELECT pharmacy_id, customer_id, 'payment', id, -amount, COALESCE(reference, method), "
       "paid_at FROM wholesale_payments"},
      {"wholesale_account_payments",
       "SELECT pharmacy_id, customer_id, 'account_payment', id, -unallocated_amount, method, "
       "paid_at FROM wholesale_account_payments WHERE unallocated_amount > 0"},
  };
  for (const Source& s : kSources) {
    if (!table_exists(conn, s.table)) continue;
    conn.exec(std::string("INSERT INTO ledger_entries (pharmacy_id, customer_id, kind, source_id, "
                          "amount, reference, created_at) ") +
              s.select);
  }
}

}  // namespace

// customer_balances is every account's sums for the readers to join on: what it brought from
// before this system, what it was charged (returns and voided charges lower it), what it paid
// (a voided payment is no longer paid) and what it owes. A view, replaced at every start, so
// that a data folder always sums the way this build does.
void create_ledger_schema(db::Connection& conn) {
  const bool fresh = !table_exists(conn, "ledger_entries");
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS ledger_entries (
  id INTEGER PRIMARY KEY, pharmacy_id TEXT NOT NULL, customer_id TEXT NOT NULL,
  kind TEXT NOT NULL, source_id TEXT NOT NULL, amount REAL NOT NULL, reference TEXT NOT NULL,
  created_at TEXT NOT NULL, UNIQUE (kind, source_id));
CREATE INDEX IF NOT EXISTS ledger_customer ON ledger_entries(customer_id, created_at);
DROP VIEW IF EXISTS wholesale_customer_balances;
DROP VIEW IF EXISTS customer_balances;
CREATE VIEW customer_balances AS
SELECT customer_id, opening_balance, outstanding - opening_balance + paid AS charged, paid,
  outstanding
FROM (SELECT c.id AS customer_id,
  COALESCE(SUM(CASE WHEN l.kind = 'opening_balance' THEN l.amount END), 0) AS opening_balance,
  -COALESCE(SUM(CASE WHEN l.kind IN ('payment', 'account_payment')
    OR (l.kind = 'void' AND l.amount > 0) THEN l.amount END), 0) AS paid,
  COALESCE(SUM(l.amount), 0) AS outstanding
  FROM wholesale_customers c LEFT JOIN ledger_entries l ON l.customer_id = c.id GROUP BY c.id);
)sql");
  if (fresh) post_earlier_money(conn);
}

}  // namespace zelnar::backend
