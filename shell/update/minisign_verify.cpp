/*
 * Verifies minisign Ed25519 signatures with libsodium. read_public_key turns the Base64 of a
 * public-key file into an 8-byte key id and a 32-byte key. verify_minisign unwraps the signature
 * text, parses its four lines and matches the algorithm and key id. It then checks the signature
 * over the data, or over the data's BLAKE2b-512 hash, and finally the global signature over the
 * signature plus its trusted comment. Every failure throws UpdateError, and both entry points call
 * sodium_init, which libsodium permits to be repeated.
 */
#include "update/minisign_verify.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "update/update_error.h"

namespace zelnar::update {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kAlgorithmSize = 2;
constexpr std::size_t kKeyIdSize = 8;
constexpr std::size_t kSignatureSize = crypto_sign_BYTES;
constexpr std::size_t kHashSize = crypto_generichash_BYTES_MAX;  // BLAKE2b-512

void ensure_sodium() {
  if (sodium_init() < 0) throw UpdateError("libsodium could not start");
}

std::optional<std::vector<std::uint8_t>> try_decode_base64(std::string_view text) {
  // Each 4 Base64 characters decode to at most 3 bytes, plus 3 spare; for example, the
  // 100-character signature line allots 78 bytes and is resized to its 74.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Whitespace is skipped, and decoding that stops before the end of the text, for instance at a
  // stray character, also counts as failure.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

std::vector<std::uint8_t> decode_base64(std::string_view text, const char* failure) {
  auto bytes = try_decode_base64(text);
  if (!bytes) throw UpdateError(failure);
  return *bytes;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A CRLF ending loses its \r, and a trailing newline adds no empty last line, because the loop
    // stops once the rest is empty.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

std::string_view trim_leading_space(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' ||
                           text.front() == '\n')) {
    text.remove_prefix(1);
  }
  return text;
}

// Manifests carry the signature file either verbatim or Base64-encoded as a whole.
std::string signature_file_text(std::string_view signature_text) {
  // Plain text is recognized after leading whitespace. Otherwise the whole original text is
  // Base64-decoded, and the decoded text must itself start with the untrusted comment.
  std::string_view plain = trim_leading_space(signature_text);
  if (starts_with(plain, kUntrustedPrefix)) return std::string(plain);
  auto decoded = try_decode_base64(signature_text);
  std::string text = decoded ? std::string(decoded->begin(), decoded->end()) : std::string();
  if (!starts_with(trim_leading_space(text), kUntrustedPrefix)) {
    throw UpdateError("signature is neither a minisign signature file nor its Base64 text");
  }
  return std::string(trim_leading_space(text));
}

struct SignatureFile {
  std::vector<std::uint8_t> signature_line;  // algorithm, key id, signature
  std::string trusted_comment;
  std::vector<std::uint8_t> global_signature;
};

SignatureFile parse_signature_file(const std::string& text) {
  std::vector<std::string_view> lines = lines_of(text);
  if (lines.size() < 4) throw UpdateError("signature file is incomplete");
  if (!starts_with(lines[2], kTrustedPrefix)) throw UpdateError("signature has no trusted comment");
  SignatureFile file;
  file.signature_line = decode_base64(lines[1], "signature file is malformed");
  file.global_signature = decode_base64(lines[3], "signature file is malformed");
  // The signature line must be 2 + 8 + 64 = 74 bytes, and the global signature 64 bytes.
  if (file.signature_line.size() != kAlgorithmSize + kKeyIdSize + kSignatureSize ||
      file.global_signature.size() != kSignatureSize) {
    throw UpdateError("signature file is malformed");
  }
  // The comment is kept without its prefix, because the global signature covers exactly these
  // bytes.
  file.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  return file;
}

bool ed25519_valid(const std::uint8_t* signature, const std::uint8_t* message, std::size_t size,
                   const MinisignPublicKey& key) {
  return crypto_sign_verify_detached(signature, message, size, key.key.data()) == 0;
}

}  // namespace

MinisignPublicKey read_public_key(std::string_view setting) {
  ensure_sodium();
  std::vector<std::uint8_t> file_bytes =
      decode_base64(setting, "update public key is not Base64 text");
  std::string file(file_bytes.begin(), file_bytes.end());
  std::vector<std::string_view> lines = lines_of(file);
  // Only the first two lines are read; anything after them is ignored.
  if (lines.size() < 2 || !starts_with(lines[0], kUntrustedPrefix)) {
    throw UpdateError("update public key is not a minisign public-key file");
  }
  std::vector<std::uint8_t> key_line =
      decode_base64(lines[1], "update public key line is not Base64 text");
  // 2 algorithm bytes, 8 key-id bytes and the 32-byte key make 42; only "Ed" is accepted for keys.
  if (key_line.size() != kAlgorithmSize + kKeyIdSize + 32 || key_line[0] != 'E' ||
      key_line[1] != 'd') {
    throw UpdateError("update public key is not an Ed25519 minisign key");
  }
  MinisignPublicKey key;
  std::copy_n(key_line.begin() + kAlgorithmSize, kKeyIdSize, key.key_id.begin());
  std::copy_n(key_line.begin() + kAlgorithmSize + kKeyIdSize, key.key.size(), key.key.begin());
  return key;
}

void verify_minisign(const MinisignPublicKey& key, std::string_view signature_text,
                     std::string_view data) {
  ensure_sodium();
  SignatureFile file = parse_signature_file(signature_file_text(signature_text));
  const std::uint8_t* line = file.signature_line.data();
  // The two kinds differ only in the case of the second byte; any other pair is refused below.
  const bool legacy = line[0] == 'E' && line[1] == 'd';
  const bool prehashed = line[0] == 'E' && line[1] == 'D';
  if (!legacy && !prehashed) throw UpdateError("unsupported signature algorithm");
  // The key id is compared before any signature check, so a file signed with another key fails
  // with its own message.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), line + kAlgorithmSize)) {
    throw UpdateError("signature key id does not match the update public key");
  }
  const std::uint8_t* signature = line + kAlgorithmSize + kKeyIdSize;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
  bool valid = false;
  if (prehashed) {
    std::uint8_t hash[kHashSize];
    // Unkeyed BLAKE2b with a 64-byte output; the signature covers this hash, not the data.
    crypto_generichash(hash, sizeof hash, bytes, data.size(), nullptr, 0);
    valid = ed25519_valid(signature, hash, sizeof hash, key);
  } else {
    valid = ed25519_valid(signature, bytes, data.size(), key);
  }
  if (!valid) throw UpdateError("signature does not verify");

  // The global signature binds the trusted comment to this signature.
  std::vector<std::uint8_t> signed_comment(signature, signature + kSignatureSize);
  // The signed message is the 64 signature bytes followed by the trusted comment without its
  // prefix.
  signed_comment.insert(signed_comment.end(), file.trusted_comment.begin(),
                        file.trusted_comment.end());
  if (!ed25519_valid(file.global_signature.data(), signed_comment.data(), signed_comment.size(),
                     key)) {
    throw UpdateError("trusted comment signature does not verify");
  }
}

}  // namespace zelnar::update
