#include "devbackend/schema.h"

#include <string>

namespace zelnar::backend {

void configure_connection(db::Connection& conn) {
  conn.exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
}

namespace {

bool has_column(db::Connection& conn, const std::string& table, const std::string& column) {
  auto st = conn.prepare("SELECT 1 FROM pragma_table_info(?) WHERE name = ?");
  st.bind(1, table).bind(2, column);
  return st.step();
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
  for (const Column& c : kAdded) {
    if (has_column(conn, c.table, c.name)) continue;
    conn.exec(std::string("ALTER TABLE ") + c.table + " ADD COLUMN " + c.name + " " + c.definition);
  }
}

// What an account owes, in the one place that the customer reads, the ledger and the credit
// check of a counter sale all take it from: the balance it brought from before this system,
// its invoices and its counter sales on credit, less what it has paid (on invoices, and the part
// of an account payment that no invoice took). Replaced at every start
// so that a data folder always sums the way this build does.
void create_balance_view(db::Connection& conn) {
  conn.exec(R"sql(
DROP VIEW IF EXISTS wholesale_customer_balances;
CREATE VIEW wholesale_customer_balances AS
SELECT customer_id, opening_balance, invoiced, credit_sales, paid,
  opening_balance + invoiced + credit_sales - paid AS outstanding
FROM (SELECT c.id AS customer_id,
  COALESCE((SELECT SUM(amount) FROM wholesale_opening_balances WHERE customer_id = c.id), 0)
    AS opening_balance,
  COALESCE((SELECT SUM(amount) FROM wholesale_invoices WHERE customer_id = c.id), 0) AS invoiced,
  COALESCE((SELECT SUM(total) FROM pos_sales WHERE billed_to_customer_id = c.id
    AND payment_method = 'retail_credit'), 0) AS credit_sales,
  COALESCE((SELECT SUM(amount) FROM wholesale_payments WHERE customer_id = c.id), 0)
    + COALESCE((SELECT SUM(unallocated_amount) FROM wholesale_account_payments
      WHERE customer_id = c.id), 0) AS paid
  FROM wholesale_customers c);
)sql");
}

}  // namespace

void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY, phone TEXT NOT NULL, phone_key TEXT NOT NULL UNIQUE,
  full_name TEXT NOT NULL, email TEXT, password_hash TEXT NOT NULL,
  profile_photo_url TEXT, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS pharmacies (
  id TEXT PRIMARY KEY, owner_id TEXT NOT NULL REFERENCES users(id), name TEXT NOT NULL,
  code TEXT NOT NULL, city TEXT, region TEXT, address TEXT, phone TEXT, email TEXT,
  profile_image_url TEXT, latitude REAL, longitude REAL, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS memberships (
  pharmacy_id TEXT NOT NULL REFERENCES pharmacies(id), user_id TEXT NOT NULL REFERENCES users(id),
  staff_role TEXT NOT NULL, permissions_json TEXT, is_active INTEGER NOT NULL DEFAULT 1,
  joined_at TEXT NOT NULL, PRIMARY KEY (pharmacy_id, user_id));
CREATE TABLE IF NOT EXISTS access_tokens (
  token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, family_id TEXT NOT NULL,
  expires_at INTEGER NOT NULL, revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, family_id TEXT NOT NULL,
  expires_at INTEGER NOT NULL, used_at INTEGER, revoked INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS refresh_family ON refresh_tokens(family_id);
CREATE INDEX IF NOT EXISTS access_family ON access_tokens(family_id);
CREATE TABLE IF NOT EXISTS idempotency_keys (
  user_id TEXT NOT NULL, key TEXT NOT NULL, request_hash TEXT NOT NULL,
  status INTEGER NOT NULL, body TEXT NOT NULL, created_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, key));
CREATE TABLE IF NOT EXISTS counters (
  pharmacy_id TEXT NOT NULL, name TEXT NOT NULL, value INTEGER NOT NULL,
  PRIMARY KEY (pharmacy_id, name));
CREATE TABLE IF NOT EXISTS medicines (
  id TEXT PRIMARY KEY, brand_name TEXT NOT NULL, generic_name TEXT, strength TEXT,
  dosage_form TEXT, category TEXT NOT NULL, manufacturer TEXT, description TEXT,
  requires_prescription INTEGER NOT NULL DEFAULT 0, image_url TEXT, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS packages (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, medicine_id TEXT NOT NULL REFERENCES medicines(id),
  pack_name TEXT NOT NULL, pack_size INTEGER NOT NULL, retail_price REAL, online_price REAL,
  wholesale_price REAL, is_active INTEGER NOT NULL DEFAULT 1,
  available_retail INTEGER NOT NULL DEFAULT 1, available_online INTEGER NOT NULL DEFAULT 1,
  available_wholesale INTEGER NOT NULL DEFAULT 1);
CREATE INDEX IF NOT EXISTS packages_medicine ON packages(pharmacy_id, medicine_id);
CREATE TABLE IF NOT EXISTS inventory (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, medicine_id TEXT NOT NULL REFERENCES medicines(id),
  batch_number TEXT NOT NULL, quantity INTEGER NOT NULL CHECK (quantity >= 0),
  expiry_date TEXT, buying_price REAL, clearance_discount_percent REAL,
  is_active INTEGER NOT NULL DEFAULT 1, is_visible_online INTEGER NOT NULL DEFAULT 1,
  supplier_name TEXT, received_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS inventory_medicine ON inventory(pharmacy_id, medicine_id);
CREATE TABLE IF NOT EXISTS stock_movements (
  id INTEGER PRIMARY KEY, pharmacy_id TEXT NOT NULL, inventory_id TEXT NOT NULL,
  medicine_id TEXT NOT NULL, change INTEGER NOT NULL, quantity_after INTEGER NOT NULL,
  reason TEXT NOT NULL, ref_type TEXT, ref_id TEXT, user_id TEXT, created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS movements_batch ON stock_movements(inventory_id, id);
CREATE TABLE IF NOT EXISTS pos_customers (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, type TEXT NOT NULL, name TEXT NOT NULL,
  phone TEXT, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS pos_sales (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, invoice_number TEXT NOT NULL,
  cashier_id TEXT, customer_id TEXT, walk_in_name TEXT, payment_method TEXT NOT NULL,
  payment_reference TEXT, billed_to_customer_id TEXT, subtotal REAL NOT NULL,
  discount_percent REAL NOT NULL DEFAULT 0, discount_amount REAL NOT NULL,
  line_discount_amount REAL NOT NULL DEFAULT 0, total REAL NOT NULL, cash_received REAL,
  change_given REAL, sold_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS sales_time ON pos_sales(pharmacy_id, sold_at);
CREATE TABLE IF NOT EXISTS pos_sale_items (
  id INTEGER PRIMARY KEY, sale_id TEXT NOT NULL REFERENCES pos_sales(id), inventory_id TEXT NOT NULL,
  medicine_id TEXT NOT NULL, medicine_name TEXT NOT NULL, quantity INTEGER NOT NULL,
  unit_price REAL NOT NULL, discount_percent REAL NOT NULL DEFAULT 0, line_total REAL NOT NULL);
CREATE INDEX IF NOT EXISTS sale_items_sale ON pos_sale_items(sale_id);
CREATE TABLE IF NOT EXISTS orders (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, order_number TEXT NOT NULL,
  customer_id TEXT NOT NULL, customer_name TEXT NOT NULL, customer_phone TEXT,
  status TEXT NOT NULL, delivery_method TEXT NOT NULL, delivery_address TEXT,
  subtotal REAL NOT NULL, delivery_fee REAL NOT NULL DEFAULT 0, total REAL NOT NULL,
  payment_method TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL, delivered_at TEXT);
CREATE INDEX IF NOT EXISTS orders_time ON orders(pharmacy_id, created_at);
CREATE TABLE IF NOT EXISTS order_items (
  id INTEGER PRIMARY KEY, order_id TEXT NOT NULL REFERENCES orders(id), medicine_id TEXT NOT NULL,
  medicine_name TEXT NOT NULL, quantity INTEGER NOT NULL, unit_price REAL NOT NULL);
CREATE INDEX IF NOT EXISTS order_items_order ON order_items(order_id);
CREATE TABLE IF NOT EXISTS order_events (
  id INTEGER PRIMARY KEY, order_id TEXT NOT NULL, status TEXT NOT NULL, user_id TEXT,
  note TEXT, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS wholesale_customers (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, name TEXT NOT NULL, phone TEXT,
  customer_type TEXT NOT NULL, business_name TEXT, region TEXT, credit_limit REAL NOT NULL DEFAULT 0,
  is_suspended INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL, contact_name TEXT, email TEXT,
  address TEXT, credit_period_days INTEGER NOT NULL DEFAULT 30, buyer_pharmacy_id TEXT);
CREATE TABLE IF NOT EXISTS wholesale_customer_notes (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, customer_id TEXT NOT NULL, body TEXT NOT NULL,
  created_by TEXT, created_at TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS wholesale_customer_notes_customer
  ON wholesale_customer_notes(pharmacy_id, customer_id);
CREATE TABLE IF NOT EXISTS wholesale_opening_balances (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, customer_id TEXT NOT NULL UNIQUE,
  amount REAL NOT NULL, note TEXT, created_by TEXT, created_at TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS wholesale_invoices (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, customer_id TEXT NOT NULL,
  invoice_number TEXT NOT NULL, order_id TEXT, amount REAL NOT NULL, issued_at TEXT NOT NULL,
  due_date TEXT, notes TEXT, created_by TEXT);
CREATE INDEX IF NOT EXISTS invoices_customer ON wholesale_invoices(pharmacy_id, customer_id);
CREATE TABLE IF NOT EXISTS wholesale_invoice_items (
  id INTEGER PRIMARY KEY, invoice_id TEXT NOT NULL, medicine_id TEXT, description TEXT NOT NULL,
  quantity INTEGER NOT NULL, unit_price REAL NOT NULL);
CREATE TABLE IF NOT EXISTS wholesale_payments (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, invoice_id TEXT NOT NULL,
  customer_id TEXT NOT NULL, amount REAL NOT NULL, method TEXT NOT NULL, reference TEXT,
  paid_at TEXT NOT NULL, recorded_by TEXT);
CREATE INDEX IF NOT EXISTS payments_invoice ON wholesale_payments(invoice_id);
CREATE INDEX IF NOT EXISTS payments_customer ON wholesale_payments(customer_id);
CREATE TABLE IF NOT EXISTS wholesale_account_payments (
  id TEXT PRIMARY KEY, pharmacy_id TEXT NOT NULL, customer_id TEXT NOT NULL, amount REAL NOT NULL,
  unallocated_amount REAL NOT NULL, method TEXT NOT NULL, notes TEXT, paid_at TEXT NOT NULL,
  recorded_by TEXT);
CREATE INDEX IF NOT EXISTS account_payments_customer ON wholesale_account_payments(customer_id);
CREATE INDEX IF NOT EXISTS sales_billed_to ON pos_sales(billed_to_customer_id);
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
  add_missing_columns(conn);
  create_balance_view(conn);
}

}  // namespace zelnar::backend
