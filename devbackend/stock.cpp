/*
 * Moves a stock batch's quantity by a signed change inside the caller's transaction. apply reads
 * the batch, limited to the given pharmacy, refuses a result below zero, writes the new quantity
 * and appends a movement row. All three statements are prepared once in the constructor and reset
 * before each use, so one service can apply many changes in a row.
 */
#include "devbackend/stock.h"

#include "devbackend/api.h"

namespace zelnar::backend {

StockService::StockService(db::Connection& conn)
    : select_(conn.prepare(
          "SELECT i.medicine_id, i.quantity, m.brand_name FROM inventory i "
          "JOIN medicines m ON m.id = i.medicine_id WHERE i.id = ? AND i.pharmacy_id = ?")),
      update_(conn.prepare("UPDATE inventory SET quantity = ? WHERE id = ?")),
      log_(conn.prepare(
          "INSERT INTO stock_movements (pharmacy_id, inventory_id, medicine_id, change, "
          "quantity_after, reason, ref_type, ref_id, user_id, created_at) "
          "VALUES (?,?,?,?,?,?,?,?,?,?)")) {}

StockMoved StockService::apply(const StockChange& c) {
  select_.reset();
  select_.bind(1, c.inventory_id).bind(2, c.pharmacy_id);
  if (!select_.step()) throw ApiError(404, "Stock batch " + c.inventory_id + " not found");
  // The new quantity is the stored one plus the signed change. For example, 12 in the batch with a
  // change of -5 gives 7, while a change of -15 gives -3, which is refused below.
  StockMoved moved{select_.text(0), select_.int64(1) + c.change};
  const std::string name = select_.text(2);
  const long long before = select_.int64(1);
  // The read is finished before the update and the log insert run on the same connection, and
  // before the refusal can throw.
  select_.reset();
  if (moved.quantity_after < 0) {
    throw ApiError(409, "Not enough stock of " + name + ": " + std::to_string(before) +
                            " left in the batch, " + std::to_string(-c.change) + " asked");
  }
  update_.reset();
  update_.bind(1, static_cast<int64_t>(moved.quantity_after)).bind(2, c.inventory_id);
  update_.run();
  // The log row keeps both the signed change and the quantity it left, so each movement shows
  // where the batch stood after it.
  log_.reset();
  log_.bind(1, c.pharmacy_id).bind(2, c.inventory_id).bind(3, moved.medicine_id);
  log_.bind(4, static_cast<int64_t>(c.change)).bind(5, static_cast<int64_t>(moved.quantity_after));
  log_.bind(6, c.reason).bind(7, c.ref_type).bind(8, c.ref_id).bind(9, c.user_id).bind(10, c.at);
  log_.run();
  return moved;
}

}  // namespace zelnar::backend
