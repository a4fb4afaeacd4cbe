#pragma once
// Counter sales and the numbering of a pharmacy's invoices.
#include <string>

#include "devbackend/api.h"

namespace zelnar::backend {

// Raises the pharmacy's numbering counter `name` by one and answers its new value.
long long next_counter_value(db::Connection& conn, const std::string& pharmacy_id,
                             const std::string& name);

// The next invoice number of a pharmacy's counter ("POS-" + code + "-" + six digits).
std::string next_invoice_number(db::Connection& conn, const std::string& pharmacy_id,
                                const std::string& counter, const std::string& prefix);

}  // namespace zelnar::backend
