#pragma once
// Who a request comes from: phone keys, the bearer check and the public record of a user.
// Sign-in and token rotation are the auth area (areas/auth.cpp).
#include <string>

#include "devbackend/api.h"

namespace zelnar::backend {

// The account key of a phone: its last nine digits, so "0712000001" and "+255712000001"
// are one account; a phone without digits is matched trimmed and in lower case.
std::string phone_key(const std::string& phone);

// A phone shown to someone who may find the person but not call them: the first three and
// last two digits, the rest as "*".
std::string masked_phone(const std::string& phone);

// The user id of a valid bearer access token; throws ApiError 401 otherwise.
std::string user_for_bearer(db::Connection& conn, const std::string& authorization);

// The public record of a user.
Json user_json(db::Connection& conn, const std::string& user_id);

}  // namespace zelnar::backend
