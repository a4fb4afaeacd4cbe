/*
 * Reduces phone numbers to account keys and masked display forms, checks a bearer header against
 * stored token hashes, and reads a user's public record. The bearer check gives callers the user
 * id that user_json and other lookups take.
 */
#include "devbackend/auth.h"

#include <algorithm>
#include <cctype>

#include "common/time_text.h"
#include "devbackend/crypto.h"

namespace zelnar::backend {

std::string masked_phone(const std::string& phone) {
  std::string digits;
  for (char c : phone) {
    if (c >= '0' && c <= '9') digits += c;
  }
  // Below six digits a fixed mask is returned, since five digits would leave no star at all; six
  // digits give "123*56"-style output, and "+255 712 000 001" gives "255", seven stars, "01".
  if (digits.size() < 6) return "****";
  return digits.substr(0, 3) + std::string(digits.size() - 5, '*') +
         digits.substr(digits.size() - 2);
}

std::string phone_key(const std::string& phone) {
  std::string digits;
  for (char c : phone) {
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  }
  // Fewer than nine digits are kept whole; "+255712000001" and "0712000001" both yield
  // "712000001".
  if (!digits.empty()) return digits.size() > 9 ? digits.substr(digits.size() - 9) : digits;
  // Only without any digit: every whitespace character, not just the ends, is dropped.
  std::string key;
  for (char c : phone) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return key;
}

Json user_json(db::Connection& conn, const std::string& user_id) {
  auto st = conn.prepare(
      "SELECT id, phone, full_name, email, profile_photo_url, created_at FROM users WHERE id = ?");
  st.bind(1, user_id);
  if (!st.step()) throw ApiError(404, "User not found");
  return {{"id", st.text(0)},
          {"phone", st.text(1)},
          {"full_name", st.text(2)},
          {"email", text_or_null(st, 3)},
          {"profile_photo_url", text_or_null(st, 4)},
          {"created_at", st.text(5)}};
}

std::string user_for_bearer(db::Connection& conn, const std::string& authorization) {
  const std::string prefix = "Bearer ";
  // The prefix match is case-sensitive and at least one token character must follow it.
  if (authorization.size() <= prefix.size() ||
      authorization.compare(0, prefix.size(), prefix) != 0) {
    throw ApiError(401, "Not authenticated");
  }
  auto st =
      conn.prepare("SELECT user_id, expires_at, revoked FROM access_tokens WHERE token_hash = ?");
  // Only the hash of the presented token is looked up, matching how tokens are stored.
  st.bind(1, hash_hex(authorization.substr(prefix.size())));
  // A missing row and a revoked one both give the same "Invalid token".
  if (!st.step() || st.int64(2) != 0) throw ApiError(401, "Invalid token");
  // Expiry is kept in whole seconds: a token lasts until the end of its last second, so it
  // never lives shorter than the lifetime it was issued with.
  if (st.int64(1) < static_cast<int64_t>(now_epoch_seconds())) {
    throw ApiError(401, "Token expired");
  }
  return st.text(0);
}

}  // namespace zelnar::backend
