#include "devbackend/api.h"

#include <algorithm>
#include <cstdlib>

namespace zelnar::backend {

bool Membership::has(const std::string& key) const {
  return is_owner || std::find(permissions.begin(), permissions.end(), key) != permissions.end();
}

bool Membership::has_any(const std::vector<std::string>& keys) const {
  if (is_owner || keys.empty()) return true;
  return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return has(k); });
}

Json Membership::to_json() const {
  return {{"pharmacy_id", pharmacy_id},
          {"is_owner", is_owner},
          {"staff_role", staff_role},
          {"permissions", permissions}};
}

std::optional<std::string> Context::query_text(const std::string& name) const {
  // A repeated key keeps its last value, as the pages build their query strings.
  auto [first, last] = query.equal_range(name);
  std::optional<std::string> found;
  for (auto it = first; it != last; ++it) found = it->second;
  if (found && found->empty()) return std::nullopt;
  return found;
}

std::optional<long long> Context::query_int(const std::string& name) const {
  auto text = query_text(name);
  if (!text) return std::nullopt;
  char* end = nullptr;
  long long value = std::strtoll(text->c_str(), &end, 10);
  if (end == text->c_str() || *end != '\0') throw ApiError(400, name + " must be a whole number");
  return value;
}

bool Context::can(const std::string& permission) const {
  return membership && membership->has(permission);
}

Json paginate(const Context& ctx, Json rows) {
  const long long offset = std::max(0LL, ctx.query_int("offset").value_or(0));
  const auto limit = ctx.query_int("limit");
  if (offset == 0 && !limit) return rows;
  Json page = Json::array();
  const long long end =
      limit ? offset + std::max(0LL, *limit) : static_cast<long long>(rows.size());
  for (long long i = offset; i < end && i < static_cast<long long>(rows.size()); ++i) {
    page.push_back(std::move(rows[i]));
  }
  return page;
}

std::string body_text(const Json& body, const char* key) {
  auto value = body_text_or_null(body, key);
  if (!value || value->empty()) throw ApiError(422, std::string(key) + " is required");
  return *value;
}

std::optional<std::string> body_text_or_null(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (it->is_number_integer()) return std::to_string(it->get<long long>());
  throw ApiError(422, std::string(key) + " must be text");
}

std::optional<double> body_number_or_null(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    const std::string& s = it->get_ref<const std::string&>();
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (!s.empty() && end != s.c_str() && *end == '\0') return v;
  }
  throw ApiError(422, std::string(key) + " must be a number");
}

double body_number(const Json& body, const char* key, std::optional<double> fallback) {
  auto value = body_number_or_null(body, key);
  if (value) return *value;
  if (fallback) return *fallback;
  throw ApiError(422, std::string(key) + " is required");
}

Json text_or_null(const db::Statement& st, int col) {
  if (st.is_null(col)) return nullptr;
  return st.text(col);
}

Json real_or_null(const db::Statement& st, int col) {
  if (st.is_null(col)) return nullptr;
  return st.real(col);
}

}  // namespace zelnar::backend
