/*
 * Lets a keyed write be answered again without running twice. request_fingerprint hashes the
 * method, the path and the body's dump() text; find_stored_answer prunes expired rows, then finds
 * the caller's key and compares fingerprints; store_answer records the answer with the current
 * time, which the prune later reads.
 */
#include "devbackend/idempotency.h"

#include "common/time_text.h"
#include "devbackend/crypto.h"

namespace zelnar::backend {

std::string request_fingerprint(const std::string& method, const std::string& path,
                                const Json& body) {
  return hash_hex(method + " " + path + "\n" + body.dump());
}

std::optional<StoredAnswer> find_stored_answer(db::Connection& conn, const std::string& user_id,
                                               const std::string& key,
                                               const std::string& fingerprint) {
  // Rows older than the retention are deleted for every user before the lookup, so an expired key
  // reads as unused and may then be sent with any request.
  const auto oldest = static_cast<int64_t>(now_epoch_seconds() -
                                           static_cast<uint64_t>(kIdempotencyRetentionSeconds));
  auto prune = conn.prepare("DELETE FROM idempotency_keys WHERE created_at < ?");
  prune.bind(1, oldest);
  prune.run();
  auto st = conn.prepare(
      "SELECT request_hash, status, body FROM idempotency_keys WHERE user_id = ? AND key = ?");
  st.bind(1, user_id).bind(2, key);
  if (!st.step()) return std::nullopt;
  if (st.text(0) != fingerprint) {
    throw ApiError(422, "This Idempotency-Key was already used for a different request");
  }
  return StoredAnswer{static_cast<int>(st.int64(1)), st.text(2)};
}

void store_answer(db::Connection& conn, const std::string& user_id, const std::string& key,
                  const std::string& fingerprint, const StoredAnswer& answer) {
  auto st = conn.prepare(
      "INSERT INTO idempotency_keys (user_id, key, request_hash, status, body, created_at) "
      "VALUES (?,?,?,?,?,?)");
  st.bind(1, user_id).bind(2, key).bind(3, fingerprint).bind(4, answer.status).bind(5, answer.body);
  st.bind(6, static_cast<int64_t>(now_epoch_seconds()));
  st.run();
}

}  // namespace zelnar::backend
