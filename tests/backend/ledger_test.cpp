// The customers' ledger service on its own: one entry per source and kind, and a void that
// undoes exactly what was posted, once.
#include <gtest/gtest.h>

#include <functional>

#include "common/sqlite_db.h"
#include "devbackend/api.h"
#include "devbackend/ledger.h"
#include "devbackend/schema.h"

namespace zelnar::backend {
namespace {

int status_of(const std::function<void()>& write) {
  try {
    write();
  } catch (const ApiError& e) {
    return e.status;
  }
  return 0;
}

TEST(Ledger, PostsOncePerSourceAndVoidsReverseExactlyOnce) {
  auto conn = db::Connection::open(":memory:");
  create_schema(conn);
  conn.exec(
      "INSERT INTO wholesale_customers (id, pharmacy_id, name, customer_type, created_at) "
      "VALUES ('whc_1', 'ph_dar', 'Afya Bora', 'wholesale', '2026-03-01T08:00:00Z')");
  LedgerService ledger(conn);
  const std::string at = "2026-03-02T08:00:00Z";
  ledger.post({"ph_dar", "whc_1", ledger_kind::kInvoice, "winv_1", 30000, "INV-1", at});
  ledger.post({"ph_dar", "whc_1", ledger_kind::kPayment, "wpay_1", -12000, "cash", at});
  ledger.post({"ph_dar", "whc_1", ledger_kind::kReturn, "wret_1", -3000, "RET-1", at});
  EXPECT_DOUBLE_EQ(ledger.balance("whc_1"), 15000);

  // The same source posting its kind again is refused; another kind of it is not the same.
  EXPECT_EQ(status_of([&] {
              ledger.post({"ph_dar", "whc_1", ledger_kind::kInvoice, "winv_1", 30000, "x", at});
            }),
            409);

  ledger.post_void(ledger_kind::kPayment, "wpay_1", at);
  EXPECT_DOUBLE_EQ(ledger.balance("whc_1"), 27000);
  EXPECT_EQ(status_of([&] { ledger.post_void(ledger_kind::kPayment, "wpay_1", at); }), 409);
  EXPECT_EQ(status_of([&] { ledger.post_void(ledger_kind::kInvoice, "winv_9", at); }), 404);

  // The balances the readers join on say the same, split into its parts: a voided payment is
  // no longer paid.
  auto st = conn.prepare(
      "SELECT opening_balance, charged, paid, outstanding FROM customer_balances "
      "WHERE customer_id = 'whc_1'");
  ASSERT_TRUE(st.step());
  EXPECT_DOUBLE_EQ(st.real(0), 0);
  EXPECT_DOUBLE_EQ(st.real(1), 30000 - 3000);
  EXPECT_DOUBLE_EQ(st.real(2), 0);
  EXPECT_DOUBLE_EQ(st.real(3), 27000);
}

}  // namespace
}  // namespace zelnar::backend
