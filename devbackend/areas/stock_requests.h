#pragma once
// Requests a pharmacy makes about one of its batches and the platform decides: a label to show
// on the medicine ("Hot Sale") and a check of the medicine's catalogue details.
#include <optional>
#include <string>

#include "devbackend/api.h"

namespace zelnar::backend {

// The platform's decision on a pending request of `kind` ("label" or "verification"): status
// "approved" or "rejected" with an optional response. 404 for no such request, 409 when it was
// already decided. Answers the request. A verification decision is a record of its own: the
// catalogue's flags are the catalogue's to change.
Json decide_stock_request(db::Connection& conn, const std::string& kind, const std::string& id,
                          const std::string& status, const std::optional<std::string>& response);

}  // namespace zelnar::backend
