#pragma once
// Stored answers of writes sent with "Idempotency-Key", per user, kept 30 days. The lookup
// and the store run inside the write's own transaction, so an answer is stored exactly when
// its write commits.
#include <optional>
#include <string>

#include "devbackend/api.h"

namespace zelnar::backend {

constexpr long long kIdempotencyRetentionSeconds = 30LL * 24 * 3600;

struct StoredAnswer {
  int status;
  std::string body;  // JSON text, empty for 204
};

// The fingerprint a repeat must match: method, path and the body as parsed, so that the
// same JSON with other spacing is still the same request.
std::string request_fingerprint(const std::string& method, const std::string& path,
                                const Json& body);

// The stored answer for (user, key); throws ApiError 422 when the key was used for a
// different request.
std::optional<StoredAnswer> find_stored_answer(db::Connection& conn, const std::string& user_id,
                                               const std::string& key,
                                               const std::string& fingerprint);

void store_answer(db::Connection& conn, const std::string& user_id, const std::string& key,
                  const std::string& fingerprint, const StoredAnswer& answer);

}  // namespace zelnar::backend
