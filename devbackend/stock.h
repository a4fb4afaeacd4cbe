#pragma once
// The one road by which a batch's quantity changes: every sale, receipt, adjustment or
// return goes through StockService, which refuses to go below zero and logs the movement.
#include <optional>
#include <string>

#include "common/sqlite_db.h"

namespace zelnar::backend {

struct StockChange {
  std::string pharmacy_id;
  std::string inventory_id;
  long long change = 0;  // base units; negative lowers the stock
  std::string reason;    // "sale", "receipt", "adjustment", ...
  std::optional<std::string> ref_type;
  std::optional<std::string> ref_id;
  std::optional<std::string> user_id;
  std::string at;  // time text of the movement
};

struct StockMoved {
  std::string medicine_id;
  long long quantity_after = 0;
};

class StockService {
 public:
  // Prepares its statements once; the caller owns the transaction.
  explicit StockService(db::Connection& conn);

  // Throws ApiError 404 for a batch of another pharmacy or none, and 409 when the stock
  // would fall below zero.
  StockMoved apply(const StockChange& change);

 private:
  db::Statement select_;
  db::Statement update_;
  db::Statement log_;
};

}  // namespace zelnar::backend
