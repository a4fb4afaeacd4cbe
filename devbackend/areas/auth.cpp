// Sign-in and its tokens: the accounts (users), the access and refresh tokens of each sign-in,
// and the stored answers of idempotency keys that every write of a signed-in user relies on.
#include "common/time_text.h"
#include "devbackend/areas/areas.h"
#include "devbackend/auth.h"
#include "devbackend/crypto.h"
#include "devbackend/demo_seed.h"
#include "devbackend/membership.h"
#include "devbackend/options.h"
#include "devbackend/seed.h"

namespace zelnar::backend {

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
  // A suspended member, or one whose invitation is still open or declined, has nowhere to
  // work: the sign-in is refused rather than left to fail on every page.
  if (!has_active_place(ctx.db, user_id)) {
    throw ApiError(403,
                   "This account has no active pharmacy: its staff access is suspended or not "
                   "yet accepted. Ask the pharmacy owner.");
  }
  auto seen = ctx.db.prepare("UPDATE users SET last_login_at = ? WHERE id = ?");
  seen.bind(1, now_time_text()).bind(2, user_id);
  seen.run();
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

void create_schema(db::Connection& conn) {
  conn.exec(R"sql(
CREATE TABLE IF NOT EXISTS users (
  id TEXT PRIMARY KEY, phone TEXT NOT NULL, phone_key TEXT NOT NULL UNIQUE,
  full_name TEXT NOT NULL, email TEXT, password_hash TEXT NOT NULL,
  profile_photo_url TEXT, created_at TEXT NOT NULL, last_login_at TEXT);
CREATE TABLE IF NOT EXISTS access_tokens (
  token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, family_id TEXT NOT NULL,
  expires_at INTEGER NOT NULL, revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS refresh_tokens (
  token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, family_id TEXT NOT NULL,
  expires_at INTEGER NOT NULL, used_at INTEGER, revoked INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS refresh_family ON refresh_tokens(family_id);
CREATE INDEX IF NOT EXISTS access_family ON access_tokens(family_id);
CREATE TABLE IF NOT EXISTS idempotency_keys (
  user_id TEXT NOT NULL, key TEXT NOT NULL, request_hash TEXT NOT NULL,
  status INTEGER NOT NULL, body TEXT NOT NULL, created_at INTEGER NOT NULL,
  PRIMARY KEY (user_id, key));
)sql");
}

// The demo accounts: owner, pharmacist and cashier, in that order.
void seed(DemoSeed& s) {
  auto st = s.conn.prepare(
      "INSERT INTO users (id, phone, phone_key, full_name, email, password_hash, created_at) "
      "VALUES (?,?,?,?,?,?,?)");
  size_t count = 0;
  const DemoAccount* accounts = demo_accounts(&count);
  for (size_t i = 0; i < count; ++i) {
    const DemoAccount& a = accounts[i];
    s.user_ids.push_back(std::string("usr_") + a.role);
    std::string email = std::string(a.role) + "@demo.zelnar.example";
    st.bind(1, s.user_ids.back()).bind(2, a.phone).bind(3, phone_key(a.phone));
    st.bind(4, a.full_name).bind(5, email).bind(6, hash_password(s.password));
    st.bind(7, demo_time(s.now - 400 * kDay));
    run_and_reset(st);
  }
}

void register_routes(Router& r) {
  r.post("/auth/login", Gate::open(), login);
  r.post("/auth/refresh", Gate::open(), refresh);
  r.post("/auth/logout", Gate::open(), logout);
}

}  // namespace

Area auth_area() {
  return {"auth", create_schema, seed, nullptr, register_routes};
}

}  // namespace zelnar::backend
