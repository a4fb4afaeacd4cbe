/*
 * Maps staff roles to permission keys and works out a caller's standing at a pharmacy from the
 * database. The list in permission_keys fixes the order of every permission list; role_permissions
 * gives a role's defaults, overrides_from_text reads a member's stored changes, and
 * effective_permissions merges the two. load_membership and has_active_place query memberships and
 * pharmacies on each call.
 */
#include "devbackend/membership.h"

#include <algorithm>

namespace zelnar::backend {

const std::vector<std::string>& permission_keys() {
  static const std::vector<std::string> keys = {
      "pos_sales",         "inventory_edit", "stocktake", "financial_management",
      "financial_reports", "view_wholesale", "rx_review", "cash_reports"};
  return keys;
}

bool is_permission_key(const std::string& key) {
  return std::find(permission_keys().begin(), permission_keys().end(), key) !=
         permission_keys().end();
}

const std::vector<std::string>& staff_roles() {
  static const std::vector<std::string> roles = {"owner",      "pharmacist",     "cashier",
                                                 "technician", "delivery_rider", "operator"};
  return roles;
}

std::vector<std::string> role_permissions(const std::string& role) {
  // "manager" and "accountant" are older roles some records still carry.
  static const std::map<std::string, std::vector<std::string>> defaults = {
      {"owner", permission_keys()},
      {"manager", permission_keys()},
      {"pharmacist",
       {"pos_sales", "inventory_edit", "stocktake", "view_wholesale", "rx_review", "cash_reports"}},
      {"cashier", {"pos_sales", "cash_reports"}},
      {"technician", {"pos_sales", "inventory_edit", "stocktake", "rx_review"}},
      {"delivery_rider", {}},
      {"operator", {"inventory_edit", "stocktake", "view_wholesale"}},
      {"accountant",
       {"financial_management", "financial_reports", "view_wholesale", "cash_reports"}},
  };
  // A role missing from the table, an empty one included, yields no keys; the result is a copy.
  auto it = defaults.find(role);
  return it == defaults.end() ? std::vector<std::string>{} : it->second;
}

PermissionOverrides overrides_from_text(const std::string& stored_json) {
  // A member with no stored changes (empty text) has no overrides; otherwise the text must be a
  // JSON object of key to true or false.
  if (stored_json.empty()) return {};
  return Json::parse(stored_json).get<PermissionOverrides>();
}

std::vector<std::string> effective_permissions(bool is_owner, const std::string& role,
                                               const PermissionOverrides& overrides) {
  if (is_owner) return permission_keys();
  const std::vector<std::string> base = role_permissions(role);
  std::vector<std::string> keys;
  // Walks the catalogue rather than the role or the overrides, so output keeps catalogue order and
  // an override naming a key outside it is ignored. An override wins in either direction: a
  // cashier with stocktake true and cash_reports false ends with pos_sales, stocktake.
  for (const std::string& key : permission_keys()) {
    auto it = overrides.find(key);
    const bool granted = it != overrides.end()
                             ? it->second
                             : std::find(base.begin(), base.end(), key) != base.end();
    if (granted) keys.push_back(key);
  }
  return keys;
}

bool pharmacy_exists(db::Connection& conn, const std::string& pharmacy_id) {
  auto st = conn.prepare("SELECT 1 FROM pharmacies WHERE id = ?");
  st.bind(1, pharmacy_id);
  return st.step();
}

std::optional<Membership> load_membership(db::Connection& conn, const std::string& pharmacy_id,
                                          const std::string& user_id) {
  // A pending invitation, a declined one and a suspended member give no standing.
  auto st = conn.prepare(
      "SELECT p.owner_id = m.user_id, m.staff_role, m.overrides_json FROM memberships m "
      "JOIN pharmacies p ON p.id = m.pharmacy_id "
      "WHERE m.pharmacy_id = ? AND m.user_id = ? AND m.status = 'accepted' AND m.is_active = 1");
  st.bind(1, pharmacy_id).bind(2, user_id);
  if (!st.step()) return std::nullopt;
  Membership m;
  m.pharmacy_id = pharmacy_id;
  m.is_owner = st.int64(0) != 0;
  m.staff_role = st.text(1);
  m.permissions = effective_permissions(m.is_owner, m.staff_role,
                                        overrides_from_text(st.is_null(2) ? "" : st.text(2)));
  return m;
}

bool has_active_place(db::Connection& conn, const std::string& user_id) {
  auto st = conn.prepare(
      "SELECT EXISTS (SELECT 1 FROM pharmacies WHERE owner_id = ?1) OR EXISTS (SELECT 1 FROM "
      "memberships WHERE user_id = ?1 AND status = 'accepted' AND is_active = 1)");
  st.bind(1, user_id);
  return st.step() && st.int64(0) != 0;
}

}  // namespace zelnar::backend
