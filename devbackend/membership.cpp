#include "devbackend/membership.h"

#include <map>

namespace zelnar::backend {

const std::vector<std::string>& permission_keys() {
  static const std::vector<std::string> keys = {
      "pos_sales",         "inventory_edit", "stocktake", "financial_management",
      "financial_reports", "view_wholesale", "rx_review", "cash_reports"};
  return keys;
}

std::vector<std::string> role_permissions(const std::string& role) {
  static const std::map<std::string, std::vector<std::string>> defaults = {
      {"owner", permission_keys()},
      {"manager", permission_keys()},
      {"pharmacist",
       {"pos_sales", "inventory_edit", "stocktake", "view_wholesale", "rx_review", "cash_reports"}},
      {"accountant",
       {"financial_management", "financial_reports", "view_wholesale", "cash_reports"}},
      {"cashier", {"pos_sales", "cash_reports"}},
  };
  auto it = defaults.find(role);
  return it == defaults.end() ? std::vector<std::string>{} : it->second;
}

bool pharmacy_exists(db::Connection& conn, const std::string& pharmacy_id) {
  auto st = conn.prepare("SELECT 1 FROM pharmacies WHERE id = ?");
  st.bind(1, pharmacy_id);
  return st.step();
}

std::optional<Membership> load_membership(db::Connection& conn, const std::string& pharmacy_id,
                                          const std::string& user_id) {
  auto st = conn.prepare(
      "SELECT p.owner_id = m.user_id, m.staff_role, m.permissions_json FROM memberships m "
      "JOIN pharmacies p ON p.id = m.pharmacy_id "
      "WHERE m.pharmacy_id = ? AND m.user_id = ? AND m.is_active = 1");
  st.bind(1, pharmacy_id).bind(2, user_id);
  if (!st.step()) return std::nullopt;
  Membership m;
  m.pharmacy_id = pharmacy_id;
  m.is_owner = st.int64(0) != 0;
  m.staff_role = st.text(1);
  if (m.is_owner) {
    m.permissions = permission_keys();
  } else if (!st.is_null(2)) {
    m.permissions = Json::parse(st.text(2)).get<std::vector<std::string>>();
  } else {
    m.permissions = role_permissions(m.staff_role);
  }
  return m;
}

}  // namespace zelnar::backend
