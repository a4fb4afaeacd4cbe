#pragma once
// The two records of the offline sale stock as the pages send them: one sellable batch
// (PosInventoryItem) and one line of a local sale (PosSaleLine).
#include <cstdint>
#include <optional>
#include <string>

#include "core/command_table.h"
#include "common/sqlite_db.h"
#include "store/command_parts.h"

namespace zelnar::store {

struct PosInventoryItem {
  std::string inventory_id;
  std::string medicine_id;
  std::string brand_name;
  std::optional<std::string> generic_name;
  std::optional<std::string> strength;
  std::optional<std::string> dosage_form;
  int64_t quantity = 0;
  std::optional<std::string> expiry_date;
  std::optional<double> price_retail;
};

struct PosSaleLine {
  std::string inventory_id;
  int64_t quantity = 0;
};

// The first three keys and "quantity" are required, the rest may be null or left out, other
// keys are ignored; "quantity" must be whole, "price_retail" may have a fraction. Throws
// TypeMismatch with the reason.
PosInventoryItem pos_inventory_item_from_json(const Json& value);
PosSaleLine pos_sale_line_from_json(const Json& value);

// The record with its keys in the order the pages know it by.
Ordered pos_inventory_item_json(const PosInventoryItem& item);

// Maps one selected row whose columns are, in order: inventory_id, medicine_id, brand_name,
// generic_name, strength, dosage_form, quantity, expiry_date, price_retail.
PosInventoryItem row_to_item(const zelnar::db::Statement& row);

}  // namespace zelnar::store
