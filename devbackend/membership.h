#pragma once
// Staff roles, their default permission keys and the caller's standing at a pharmacy.
#include <optional>
#include <string>
#include <vector>

#include "devbackend/api.h"

namespace zelnar::backend {

// Every permission key the pages gate on, in catalogue order.
const std::vector<std::string>& permission_keys();

// The keys a role has when the owner has not set the member's own list.
std::vector<std::string> role_permissions(const std::string& role);

// The caller's standing, or nothing when the caller is not an active member.
std::optional<Membership> load_membership(db::Connection& conn, const std::string& pharmacy_id,
                                          const std::string& user_id);

bool pharmacy_exists(db::Connection& conn, const std::string& pharmacy_id);

}  // namespace zelnar::backend
