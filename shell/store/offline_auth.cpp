// The offline sign-in record: salt, PBKDF2 hash and iteration count computed by the page,
// plus the last online sign-in answer. The password itself never reaches this side.
#include "common/time_text.h"
#include "store/command_parts.h"

namespace zelnar::store {

namespace {

// One record per identifier: a new save replaces salt, hash, iterations and the sign-in answer
// together, so parts of an older record never mix with a newer one.
const char kSave[] =
    "INSERT INTO offline_auth (identifier, salt, hash, iterations, auth_json, saved_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6) "
    "ON CONFLICT(identifier) DO UPDATE SET salt = excluded.salt, hash = excluded.hash, "
    "iterations = excluded.iterations, auth_json = excluded.auth_json, "
    "saved_at = excluded.saved_at";
const char kGet[] =
    "SELECT salt, hash, iterations, auth_json FROM offline_auth WHERE identifier = ?1";

// iterations comes back as a JSON number, the other fields as stored text; auth_json is not parsed
// here, and saved_at is not returned.
Ordered offline_auth_row(const db::Statement& row) {
  Ordered record = Ordered::object();
  record["salt"] = row.text(0);
  record["hash"] = row.text(1);
  record["iterations"] = row.int64(2);
  record["auth_json"] = row.text(3);
  return record;
}

// Binds by hand rather than through run_once, which binds only texts, because iterations must go
// in as an integer.
Ordered auth_save(const Args& args) {
  const auto identifier = args.text("identifier");
  const auto salt = args.text("salt");
  const auto hash = args.text("hash");
  const auto iterations = args.integer("iterations");
  const auto auth_json = args.text("authJson");
  auto conn = open();
  auto upsert = conn.prepare(kSave);
  upsert.bind(1, identifier).bind(2, salt).bind(3, hash).bind(4, iterations);
  upsert.bind(5, auth_json).bind(6, now_time_text());
  upsert.run();
  return nullptr;
}

// Answers null for an identifier that has no saved record.
Ordered auth_get(const Args& args) {
  return first_row(kGet, args.text("identifier"), offline_auth_row);
}

}  // namespace

void add_offline_auth_commands(CommandTable& table) {
  table.add_ordered("auth_save", Runs::kInline, auth_save);
  table.add_ordered("auth_get", Runs::kInline, auth_get);
}

}  // namespace zelnar::store
