// Receipts of sales made on this computer, kept for listing and reprinting.
#include "common/time_text.h"
#include "store/command_parts.h"

namespace zelnar::store {

namespace {

// A re-save (for instance with the sale's real id once it synced) keeps the first pharmacy
// and created_at, so the receipt keeps its place in the list.
const char kSave[] =
    "INSERT INTO receipts (id, pharmacy_id, sale_id, payload_json, created_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5) "
    "ON CONFLICT(id) DO UPDATE SET sale_id = excluded.sale_id, "
    "payload_json = excluded.payload_json";
const char kGet[] =
    "SELECT id, pharmacy_id, sale_id, payload_json, created_at FROM receipts WHERE id = ?1";
// The limit goes to the engine unchanged: 0 answers none, a negative limit answers all.
const char kList[] =
    "SELECT id, pharmacy_id, sale_id, payload_json, created_at FROM receipts "
    "WHERE pharmacy_id = ?1 ORDER BY created_at DESC LIMIT ?2";

Ordered receipt_row(const db::Statement& row) {
  Ordered receipt = Ordered::object();
  receipt["id"] = row.text(0);
  receipt["pharmacy_id"] = row.text(1);
  receipt["sale_id"] = text_or_null(row.text_or_null(2));
  receipt["payload_json"] = row.text(3);
  receipt["created_at"] = row.text(4);
  return receipt;
}

Ordered save_receipt(const Args& args) {
  const auto id = args.text("id");
  const auto pharmacy_id = args.text("pharmacyId");
  const auto sale_id = args.text_or_null("saleId");
  const auto payload_json = args.text("payloadJson");
  run_once(kSave, {id, pharmacy_id, sale_id, payload_json, now_time_text()});
  return nullptr;
}

Ordered get_receipt(const Args& args) {
  return first_row(kGet, args.text("id"), receipt_row);
}

Ordered list_receipts(const Args& args) {
  const auto pharmacy_id = args.text("pharmacyId");
  const auto limit = args.integer("limit");
  auto conn = open();
  auto select = conn.prepare(kList);
  select.bind(1, pharmacy_id).bind(2, limit);
  Ordered receipts = Ordered::array();
  while (select.step()) receipts.push_back(receipt_row(select));
  return receipts;
}

}  // namespace

void add_receipt_commands(CommandTable& table) {
  table.add_ordered("save_receipt", Runs::kInline, save_receipt);
  table.add_ordered("get_receipt", Runs::kInline, get_receipt);
  table.add_ordered("list_receipts", Runs::kInline, list_receipts);
}

}  // namespace zelnar::store
