#pragma once
// Checks a minisign signature (Ed25519) over an update archive against the deployment's
// public key. Both signature kinds minisign writes are accepted: "Ed" signs the file itself
// (legacy), "ED" signs its BLAKE2b-512 hash (the default since minisign 0.8).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace zelnar::update {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// `setting` is the Base64 text of a minisign public-key file (an "untrusted comment:" line
// and the key line). Throws UpdateError when it is not one.
MinisignPublicKey read_public_key(std::string_view setting);

// `signature_text` is a minisign signature file, either as is or Base64-encoded as a whole.
// Checks the algorithm, the key id, the signature over `data` and the global signature over
// the signature and its trusted comment. Throws UpdateError naming the first check that fails.
void verify_minisign(const MinisignPublicKey& key, std::string_view signature_text,
                     std::string_view data);

}  // namespace zelnar::update
