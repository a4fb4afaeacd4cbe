#pragma once
// Wholesale and retail-credit customers of a pharmacy.
#include <string>

#include "devbackend/api.h"

namespace zelnar::backend {

// The customer of the pharmacy in the path, with its figures; 404 when it has none such.
Json load_wholesale_customer(Context& ctx, const std::string& customer_id);

// GET .../customers/{customer_id}/store-insights: signals from the customer's own stock when
// it is a pharmacy on the platform, else {"available": false}.
ApiResponse customer_store_insights(Context& ctx);

}  // namespace zelnar::backend
