// What a wholesale customer's own shelves say, for the seller deciding what to offer: read
// only when the customer is itself a pharmacy on the platform, from that pharmacy's stock.
// The buyer's exact quantities are its own business, so each signal says how widespread a
// condition is in words, never a count.
#include "common/time_text.h"
#include "devbackend/areas/wholesale_customers.h"
#include "devbackend/demo_seed.h"

namespace zelnar::backend {

namespace {

constexpr long long kExpirySoonDays = 90;

// How many medicines a condition touches, in words.
std::string how_many(long long medicines) {
  if (medicines == 1) return "One medicine";
  if (medicines <= 3) return "A few medicines";
  if (medicines <= 10) return "Several medicines";
  return "Many medicines";
}

struct Signal {
  const char* severity;
  const char* icon;
  const char* title;
  const char* message;  // follows the "how many" words
  // Counts the medicines it touches: ?1 the pharmacy, ?2 today, ?3 the end of the expiry
  // window; a statement that has no use for a date still names it, so all bind alike.
  const char* sql;
};

// Per medicine, only active batches count, as on the buyer's own stock list.
const Signal kSignals[] = {
    {"red", "package", "Out of stock on some lines",
     " they carry are out of stock. A good moment to offer a restock.",
     "SELECT COUNT(*) FROM (SELECT medicine_id FROM inventory WHERE pharmacy_id = ?1 "
     "AND is_active = 1 AND ?2 <= ?3 GROUP BY medicine_id HAVING SUM(quantity) = 0)"},
    {"amber", "trend-down", "Running low", " are below the reorder level they set themselves.",
     "SELECT COUNT(*) FROM (SELECT medicine_id FROM inventory WHERE pharmacy_id = ?1 "
     "AND is_active = 1 AND ?2 <= ?3 GROUP BY medicine_id "
     "HAVING SUM(quantity) > 0 AND SUM(quantity) <= MAX(min_threshold))"},
    {"amber", "hourglass-medium", "Stock nearing expiry",
     " on their shelves expire within three months. They may want fresher stock soon.",
     "SELECT COUNT(DISTINCT medicine_id) FROM inventory WHERE pharmacy_id = ?1 AND is_active = 1 "
     "AND quantity > 0 AND expiry_date >= ?2 AND expiry_date <= ?3"},
    {"red", "calendar-x", "Expired stock on the shelf",
     " still hold expired batches. Replacements may be needed.",
     "SELECT COUNT(DISTINCT medicine_id) FROM inventory WHERE pharmacy_id = ?1 AND is_active = 1 "
     "AND quantity > 0 AND expiry_date < ?2 AND ?2 <= ?3"},
};

}  // namespace

ApiResponse customer_store_insights(Context& ctx) {
  const Json customer = load_wholesale_customer(ctx, ctx.param("customer_id"));
  const Json& buyer = customer["buyer_pharmacy_id"];
  if (!buyer.is_string()) return ok({{"available", false}, {"insights", Json::array()}});
  const uint64_t now = now_epoch_seconds();
  const std::string today = time_from_epoch(now).substr(0, 10);
  const std::string soon =
      time_from_epoch(now + static_cast<uint64_t>(kExpirySoonDays * kDay)).substr(0, 10);
  Json insights = Json::array();
  for (const Signal& signal : kSignals) {
    auto st = ctx.db.prepare(signal.sql);
    st.bind(1, buyer.get<std::string>()).bind(2, today).bind(3, soon);
    st.step();
    const long long medicines = st.int64(0);
    if (medicines == 0) continue;
    insights.push_back({{"severity", signal.severity},
                        {"icon", signal.icon},
                        {"title", signal.title},
                        {"message", how_many(medicines) + signal.message}});
  }
  return ok({{"available", true}, {"insights", insights}});
}

}  // namespace zelnar::backend
