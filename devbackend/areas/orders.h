#pragma once
// Online orders placed through the consumer channel, with their statuses.
#include <string>
#include <vector>

#include "devbackend/api.h"

namespace zelnar::backend {

// Every status an order can have, in the order an order moves through them.
const std::vector<std::string>& order_statuses();

// SQL list literals of the status groups, for report queries.
const char* pending_status_sql();    // ('pending_prescription', ...)
const char* cancelled_status_sql();  // ('cancelled', 'prescription_rejected')

bool is_order_status(const std::string& status);

}  // namespace zelnar::backend
