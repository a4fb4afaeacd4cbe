#pragma once
// The counter's own routes beyond the sale itself: the retail-credit and customer quick-add
// lookups (duplicate phone, the platform network), a customer's notes and opening balance,
// and the counter-side note on a patient's care record.
// Its routes come before the wholesale customers' in the area list, so that
// ".../customers/lookup" is not taken for a customer id.
#include <string>

#include "devbackend/api.h"

namespace zelnar::backend {

// A customer's notes, newest first, with who added each; the customer detail carries them too.
Json customer_notes(db::Connection& conn, const std::string& pharmacy_id,
                    const std::string& customer_id);

}  // namespace zelnar::backend
