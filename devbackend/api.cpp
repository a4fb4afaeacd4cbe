/*
 * Implements the helpers every handler shares: permission checks on a Membership, query parsing on
 * a Context, and body readers that refuse a missing, mistyped or out-of-range field with an
 * ApiError naming it. Query errors answer 400 and body errors 422. The number readers chain:
 * body_quantity calls body_number with kMaxQuantity, body_number uses its fallback or refuses, and
 * body_number_or_null treats absent and null alike and hands the rest to checked_number. The
 * column helpers turn SQL NULL into JSON null for answers.
 */
#include "devbackend/api.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zelnar::backend {

bool Membership::has(const std::string& key) const {
  // An owner passes every permission check whatever the list holds.
  return is_owner || std::find(permissions.begin(), permissions.end(), key) != permissions.end();
}

bool Membership::has_any(const std::vector<std::string>& keys) const {
  // An empty key list means the route needs no permission.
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
  // An empty value counts as absent, so "a=1&a=" gives nullopt, not "1".
  if (found && found->empty()) return std::nullopt;
  return found;
}

std::optional<long long> Context::query_int(const std::string& name) const {
  auto text = query_text(name);
  if (!text) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  // errno is cleared first because strtoll never clears it. "12abc" stops at 'a' and is refused;
  // leading spaces are accepted by strtoll.
  long long value = std::strtoll(text->c_str(), &end, 10);
  // strtoll saturates what does not fit and says so only through errno.
  if (end == text->c_str() || *end != '\0' || errno == ERANGE) {
    throw ApiError(400, name + " must be a whole number");
  }
  return value;
}

bool Context::can(const std::string& permission) const {
  // Without a membership (a route with no pharmacy id) every permission is denied.
  return membership && membership->has(permission);
}

const UploadedFile* Context::file(const std::string& field) const {
  auto found = files.find(field);
  // The pointer aims into ctx.files and stays valid only while that map is unchanged.
  return found == files.end() ? nullptr : &found->second;
}

std::string body_text(const Json& body, const char* key) {
  auto value = body_text_or_null(body, key);
  // An empty string counts as missing.
  if (!value || value->empty()) throw ApiError(422, std::string(key) + " is required");
  return *value;
}

std::optional<std::string> body_text_or_null(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  std::string text;
  if (it->is_string()) {
    text = it->get<std::string>();
  } else if (it->is_number_integer()) {
    // A JSON integer becomes its decimal text, so 255700 reads as "255700"; floats and booleans
    // are refused.
    text = it->dump();
  } else {
    throw ApiError(422, std::string(key) + " must be text");
  }
  // The limit counts bytes, not characters.
  if (text.size() > kMaxTextBytes) throw ApiError(422, std::string(key) + " is too long");
  return text;
}

namespace {

// Numbers come as JSON numbers or as their text. The text may not spell "nan" or "inf",
// which the C library would read, and nothing may be non-finite or beyond the range.
double checked_number(const Json& value, const char* key, double max_magnitude) {
  std::optional<double> v;
  if (value.is_number()) {
    v = value.get<double>();
  } else if (value.is_string()) {
    const std::string& s = value.get_ref<const std::string&>();
    // The character check keeps "nan", "inf", hex and leading spaces away from strtod. "1e400"
    // passes it, but strtod returns infinity, so isfinite refuses it as not a number. Booleans and
    // other types leave v empty.
    const bool plain = !s.empty() && s.find_first_not_of("0123456789+-.eE") == std::string::npos;
    char* end = nullptr;
    const double parsed = plain ? std::strtod(s.c_str(), &end) : 0;
    if (plain && end != s.c_str() && *end == '\0') v = parsed;
  }
  if (!v || !std::isfinite(*v)) throw ApiError(422, std::string(key) + " must be a number");
  if (std::fabs(*v) > max_magnitude) {
    char limit[32];
    // %.0f prints kMaxMoney as "1000000000000", not in exponent form.
    std::snprintf(limit, sizeof limit, "%.0f", max_magnitude);
    throw ApiError(422, std::string(key) + " must be at most " + limit);
  }
  return *v;
}

}  // namespace

std::optional<double> body_number_or_null(const Json& body, const char* key,
                                          double max_magnitude) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  return checked_number(*it, key, max_magnitude);
}

double body_number(const Json& body, const char* key, std::optional<double> fallback,
                   double max_magnitude) {
  auto value = body_number_or_null(body, key, max_magnitude);
  if (value) return *value;
  // The fallback covers only an absent or null field; a present but bad value has already thrown.
  if (fallback) return *fallback;
  throw ApiError(422, std::string(key) + " is required");
}

double body_quantity(const Json& body, const char* key) {
  return body_number(body, key, std::nullopt, kMaxQuantity);
}

Json text_or_null(const db::Statement& st, int col) {
  // The raw getters would give "" or 0 for NULL; answers keep the difference.
  if (st.is_null(col)) return nullptr;
  return st.text(col);
}

Json real_or_null(const db::Statement& st, int col) {
  if (st.is_null(col)) return nullptr;
  return st.real(col);
}

Json int_or_null(const db::Statement& st, int col) {
  if (st.is_null(col)) return nullptr;
  return st.int64(col);
}

}  // namespace zelnar::backend
