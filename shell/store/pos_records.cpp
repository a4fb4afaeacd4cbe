/*
 * Converts sale-stock records between three shapes: the JSON the pages send, read into
 * PosInventoryItem and PosSaleLine; the ordered JSON sent back; and a selected database row. The
 * local helpers split keys into required ones, where a missing key throws TypeMismatch, and
 * optional ones, where a missing key leaves the field empty.
 */
#include "store/pos_records.h"

namespace zelnar::store {

namespace {

// Looks up a required key and returns a reference into the record; a missing key fails with a
// message such as "missing field `quantity`".
const Json& field(const Json& record, const char* key) {
  auto it = record.find(key);
  if (it == record.end()) throw TypeMismatch(std::string("missing field `") + key + "`");
  return *it;
}

// A left-out key gives nullopt without calling json_text_or_null; a present key is handed to it as
// it is.
std::optional<std::string> optional_text(const Json& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? std::nullopt : json_text_or_null(*it);
}

void require_object(const Json& value, const char* record) {
  if (!value.is_object()) throw TypeMismatch(describe_mismatch(value, record));
}

}  // namespace

PosInventoryItem pos_inventory_item_from_json(const Json& value) {
  // The record name passed here goes into the mismatch message when the value is not an object.
  require_object(value, "struct PosInventoryItem");
  PosInventoryItem item;
  item.inventory_id = json_text(field(value, "inventory_id"));
  item.medicine_id = json_text(field(value, "medicine_id"));
  item.brand_name = json_text(field(value, "brand_name"));
  item.generic_name = optional_text(value, "generic_name");
  item.strength = optional_text(value, "strength");
  item.dosage_form = optional_text(value, "dosage_form");
  item.quantity = json_integer(field(value, "quantity"));
  item.expiry_date = optional_text(value, "expiry_date");
  // The price is read here rather than through optional_text because it is a number, not text; a
  // left-out key leaves it empty.
  auto price = value.find("price_retail");
  item.price_retail = price == value.end() ? std::nullopt : json_number_or_null(*price);
  return item;
}

PosSaleLine pos_sale_line_from_json(const Json& value) {
  require_object(value, "struct PosSaleLine");
  return PosSaleLine{json_text(field(value, "inventory_id")),
                     json_integer(field(value, "quantity"))};
}

Ordered pos_inventory_item_json(const PosInventoryItem& item) {
  Ordered out = Ordered::object();
  out["inventory_id"] = item.inventory_id;
  out["medicine_id"] = item.medicine_id;
  out["brand_name"] = item.brand_name;
  out["generic_name"] = text_or_null(item.generic_name);
  out["strength"] = text_or_null(item.strength);
  out["dosage_form"] = text_or_null(item.dosage_form);
  out["quantity"] = item.quantity;
  out["expiry_date"] = text_or_null(item.expiry_date);
  // An empty price is written as JSON null rather than left out, so every key is present in each
  // record sent back.
  out["price_retail"] = item.price_retail ? Ordered(*item.price_retail) : Ordered(nullptr);
  return out;
}

PosInventoryItem row_to_item(const zelnar::db::Statement& row) {
  // Aggregate initialization follows the member order of PosInventoryItem, so columns 0 to 8 line
  // up with its fields only while both orders agree.
  return PosInventoryItem{row.text(0),         row.text(1),         row.text(2),
                          row.text_or_null(3), row.text_or_null(4), row.text_or_null(5),
                          row.int64(6),        row.text_or_null(7), row.real_or_null(8)};
}

}  // namespace zelnar::store
