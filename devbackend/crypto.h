#pragma once
// Randomness and hashing over libsodium: fresh identifiers, bearer tokens (only their
// hashes are stored) and password hashes.
#include <string>
#include <string_view>

namespace zelnar::backend {

// Call once before any other function here.
void init_crypto();

// "prefix_" + 16 random hex digits.
std::string new_id(std::string_view prefix);

// A bearer token: 32 random bytes, URL-safe Base64 without padding.
std::string new_token();

// Hex of a 32-byte BLAKE2b hash: how tokens and request bodies are stored and compared.
std::string hash_hex(std::string_view text);

// Argon2id hash string at interactive cost; verify is constant-time in the library.
std::string hash_password(const std::string& password);
bool verify_password(const std::string& hash, const std::string& password);

}  // namespace zelnar::backend
