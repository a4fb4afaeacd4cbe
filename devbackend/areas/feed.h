#pragma once
// The pharmacy's notification feed.
#include <string>

#include "devbackend/api.h"

namespace zelnar::backend {

// Adds a notification to the pharmacy's feed, unread by every member; answers its id.
std::string notify_pharmacy(db::Connection& conn, const std::string& pharmacy_id,
                            const std::string& type, const std::string& title,
                            const std::string& body, const Json& payload);

}  // namespace zelnar::backend
