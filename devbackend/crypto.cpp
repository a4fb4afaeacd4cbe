/*
 * Wraps libsodium for random identifiers, URL-safe bearer tokens, unkeyed BLAKE2b hex hashes and
 * Argon2id password strings. init_crypto must succeed before the rest is used.
 */
#include "devbackend/crypto.h"

#include <sodium.h>

#include <stdexcept>

namespace zelnar::backend {

void init_crypto() {
  // sodium_init returns 1 when already started, which is not an error here, so a second call is
  // harmless.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not start");
}

namespace {

std::string to_hex(const unsigned char* bytes, size_t n) {
  // One extra byte for the terminator sodium_bin2hex writes, removed by pop_back: 8 bytes give 16
  // hex digits.
  std::string hex(n * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes, n);
  hex.pop_back();
  return hex;
}

}  // namespace

std::string new_id(std::string_view prefix) {
  unsigned char bytes[8];
  randombytes_buf(bytes, sizeof bytes);
  return std::string(prefix) + "_" + to_hex(bytes, sizeof bytes);
}

std::string new_token() {
  unsigned char bytes[32];
  randombytes_buf(bytes, sizeof bytes);
  const size_t len =
      sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  std::string out(len, '\0');
  sodium_bin2base64(out.data(), len, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
  out.resize(std::char_traits<char>::length(out.c_str()));
  return out;
}

std::string hash_hex(std::string_view text) {
  unsigned char out[32];
  // No key, so equal text always hashes to the same 64 hex digits and can be found by equality.
  crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(text.data()),
                     text.size(), nullptr, 0);
  return to_hex(out, sizeof out);
}

// Argon2id at the library's interactive time cost with a quarter of its memory: every test
// and every fresh demo folder hashes the demo accounts, and that must stay quick.
constexpr size_t kPasswordMemoryBytes = crypto_pwhash_MEMLIMIT_INTERACTIVE / 4;

std::string hash_password(const std::string& password) {
  char out[crypto_pwhash_STRBYTES];
  // The result string carries its salt and cost parameters, which is why verify needs no cost
  // arguments.
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        kPasswordMemoryBytes) != 0) {
    throw std::runtime_error("out of memory while hashing a password");
  }
  return out;
}

bool verify_password(const std::string& hash, const std::string& password) {
  // A malformed stored hash also yields false rather than throwing.
  return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

}  // namespace zelnar::backend
