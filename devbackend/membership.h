#pragma once
// Staff roles, their default permission keys and the caller's standing at a pharmacy.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devbackend/api.h"

namespace zelnar::backend {

// Every permission key the pages gate on, in catalogue order.
const std::vector<std::string>& permission_keys();
bool is_permission_key(const std::string& key);

// The roles an owner may give a member, in display order.
const std::vector<std::string>& staff_roles();

// The keys a role has before the member's own overrides.
std::vector<std::string> role_permissions(const std::string& role);

// A member's own changes to their role's keys: key -> granted or withheld.
using PermissionOverrides = std::map<std::string, bool>;
PermissionOverrides overrides_from_text(const std::string& stored_json);

// The role's keys with the overrides applied, in catalogue order; an owner has every key.
std::vector<std::string> effective_permissions(bool is_owner, const std::string& role,
                                               const PermissionOverrides& overrides);

// The caller's standing, or nothing when the caller is not an accepted, active member.
std::optional<Membership> load_membership(db::Connection& conn, const std::string& pharmacy_id,
                                          const std::string& user_id);

// Whether the account owns a pharmacy or is an accepted, active member of one: an account
// with neither has nowhere to work and is not signed in.
bool has_active_place(db::Connection& conn, const std::string& user_id);

bool pharmacy_exists(db::Connection& conn, const std::string& pharmacy_id);

}  // namespace zelnar::backend
