#include "devbackend/auth.h"

#include <algorithm>
#include <cctype>

#include "common/time_text.h"
#include "devbackend/crypto.h"
#include "devbackend/options.h"
#include "devbackend/router.h"

namespace zelnar::backend {

std::string masked_phone(const std::string& phone) {
  std::string digits;
  for (char c : phone) {
    if (c >= '0' && c <= '9') digits += c;
  }
  if (digits.size() < 6) return "****";
  return digits.substr(0, 3) + std::string(digits.size() - 5, '*') +
         digits.substr(digits.size() - 2);
}

std::string phone_key(const std::string& phone) {
  std::string digits;
  for (char c : phone) {
    if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
  }
  if (!digits.empty()) return digits.size() > 9 ? digits.substr(digits.size() - 9) : digits;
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
  if (authorization.size() <= prefix.size() ||
      authorization.compare(0, prefix.size(), prefix) != 0) {
    throw ApiError(401, "Not authenticated");
  }
  auto st =
      conn.prepare("SELECT user_id, expires_at, revoked FROM access_tokens WHERE token_hash = ?");
  st.bind(1, hash_hex(authorization.substr(prefix.size())));
  if (!st.step() || st.int64(2) != 0) throw ApiError(401, "Invalid token");
  // Expiry is kept in whole seconds: a token lasts until the end of its last second, so it
  // never lives shorter than the lifetime it was issued with.
  if (st.int64(1) < static_cast<int64_t>(now_epoch_seconds())) {
    throw ApiError(401, "Token expired");
  }
  return st.text(0);
}

namespace {

// Issues a new access and refresh token in the sign-in's token family.
Json issue_tokens(db::Connection& conn, const std::string& user_id, const std::string& family) {
  const auto now = static_cast<int64_t>(now_epoch_seconds());
  const Options& o = current_options();
  const std::string access = new_token();
  const std::string refresh = new_token();
  auto a = conn.prepare(
      "INSERT INTO access_tokens (token_hash, user_id, family_id, expires_at) VALUES (?,?,?,?)");
  a.bind(1, hash_hex(access)).bind(2, user_id).bind(3, family);
  a.bind(4, static_cast<int64_t>(now + o.access_ttl_seconds));
  a.run();
  auto r = conn.prepare(
      "INSERT INTO refresh_tokens (token_hash, user_id, family_id, expires_at) VALUES (?,?,?,?)");
  r.bind(1, hash_hex(refresh)).bind(2, user_id).bind(3, family);
  r.bind(4, static_cast<int64_t>(now + o.refresh_ttl_seconds));
  r.run();
  // Expired rows are of no further use; dropping them keeps the tables small.
  auto prune = conn.prepare("DELETE FROM access_tokens WHERE expires_at < ?");
  prune.bind(1, static_cast<int64_t>(now - 3600));
  prune.run();
  return {{"access_token", access},
          {"refresh_token", refresh},
          {"token_type", "bearer"},
          {"expires_in", o.access_ttl_seconds}};
}

void revoke_family(db::Connection& conn, const std::string& family) {
  for (const char* sql : {"UPDATE refresh_tokens SET revoked = 1 WHERE family_id = ?",
                          "UPDATE access_tokens SET revoked = 1 WHERE family_id = ?"}) {
    auto st = conn.prepare(sql);
    st.bind(1, family);
    st.run();
  }
}

ApiResponse login(Context& ctx) {
  const std::string phone = body_text(ctx.body, "phone");
  const std::string password = body_text(ctx.body, "password");
  auto st = ctx.db.prepare("SELECT id, password_hash FROM users WHERE phone_key = ?");
  st.bind(1, phone_key(phone));
  if (!st.step() || !verify_password(st.text(1), password)) {
    throw ApiError(401, "Invalid phone number or password.");
  }
  const std::string user_id = st.text(0);
  Json answer = issue_tokens(ctx.db, user_id, new_id("fam"));
  answer["user"] = user_json(ctx.db, user_id);
  return ok(answer);
}

// Rotation: each refresh token works once. Presenting one that was already used means it
// was copied, so the whole sign-in (every token of its family) is revoked; the refusal is
// an answer, not an error, so that the revocation commits.
ApiResponse refresh(Context& ctx) {
  const std::string token = body_text(ctx.body, "refresh_token");
  auto st = ctx.db.prepare(
      "SELECT user_id, family_id, expires_at, used_at, revoked FROM refresh_tokens "
      "WHERE token_hash = ?");
  st.bind(1, hash_hex(token));
  if (!st.step()) return {401, {{"detail", "Invalid refresh token"}}};
  const std::string user_id = st.text(0);
  const std::string family = st.text(1);
  const bool expired = st.int64(2) < static_cast<int64_t>(now_epoch_seconds());
  const bool used = !st.is_null(3);
  const bool revoked = st.int64(4) != 0;
  if (used && !revoked) {
    revoke_family(ctx.db, family);
    return {401, {{"detail", "Refresh token already used; please sign in again"}}};
  }
  if (revoked) return {401, {{"detail", "Refresh token revoked; please sign in again"}}};
  if (expired) return {401, {{"detail", "Refresh token expired; please sign in again"}}};
  auto mark = ctx.db.prepare("UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ?");
  mark.bind(1, static_cast<int64_t>(now_epoch_seconds())).bind(2, hash_hex(token));
  mark.run();
  return ok(issue_tokens(ctx.db, user_id, family));
}

ApiResponse logout(Context& ctx) {
  auto token = body_text_or_null(ctx.body, "refresh_token");
  if (token) {
    auto st = ctx.db.prepare("SELECT family_id FROM refresh_tokens WHERE token_hash = ?");
    st.bind(1, hash_hex(*token));
    if (st.step()) revoke_family(ctx.db, st.text(0));
  }
  return no_content();
}

}  // namespace

void register_auth_routes(Router& r) {
  r.post("/auth/login", Gate::open(), login);
  r.post("/auth/refresh", Gate::open(), refresh);
  r.post("/auth/logout", Gate::open(), logout);
}

}  // namespace zelnar::backend
