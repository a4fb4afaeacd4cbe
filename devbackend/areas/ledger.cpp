// The customers' ledger as an area: its table and balances only; the money routes of the
// other areas post to it. It comes after every area whose money it sums, so that a data
// folder made before the ledger can post its earlier money when the table is made.
#include "devbackend/ledger.h"

#include "devbackend/areas/areas.h"

namespace zelnar::backend {

Area ledger_area() {
  return {"ledger", create_ledger_schema, nullptr, nullptr, nullptr};
}

}  // namespace zelnar::backend
