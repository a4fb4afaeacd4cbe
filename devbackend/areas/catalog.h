#pragma once
// Medicines, their packages (pack name, size in base units, retail, online and wholesale
// prices per pack) and the stock batches of a pharmacy.
#include <optional>
#include <string>

#include "devbackend/api.h"

namespace zelnar::backend {

struct RetailPackage {
  std::string id;
  long long pack_size = 1;
  double retail_price = 0;
};

// The package a counter sale charges: the smallest pack among the active, retail-available
// packages that have a retail price (ties: the first created). The pages choose the same one.
std::optional<RetailPackage> default_retail_package(db::Connection& conn,
                                                    const std::string& pharmacy_id,
                                                    const std::string& medicine_id);

// Every write that sets a package's retail price calls this after the write: a price that
// differs from the old one (or a first price) adds a row to the medicine's price history.
void note_retail_price(db::Connection& conn, const std::string& package_id,
                       std::optional<double> old_price, std::optional<double> new_price,
                       const std::string& at);

// A batch of the pharmacy as the stock answers carry it; 404 when it is not the pharmacy's.
Json load_batch(db::Connection& conn, const std::string& pharmacy_id,
                const std::string& inventory_id);

// The SQL condition (on a packages row aliased "p") that a package may be the default.
const char* retail_package_sql();

}  // namespace zelnar::backend
