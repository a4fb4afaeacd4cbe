// Signature checks against files signed by the minisign tool itself.
#include "update/minisign_verify.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>

#include "update/update_error.h"
#include "update_test_support.h"

namespace zelnar::update {
namespace {

using testing::base64;

// Splits on newline without keeping it. A trailing newline adds no empty last line, so a, newline,
// b, newline gives {a, b}, and empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Ends every line with a newline, so splitting and joining a file that ends in one returns it
// unchanged.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// Flips one bit of the Ed25519 signature on the signature line (after algorithm and key id).
std::string corrupt_signature(const std::string& signature_file) {
  std::vector<std::string> lines = lines_of(signature_file);
  std::string raw(80, '\0');
  std::size_t length = 0;
  sodium_base642bin(reinterpret_cast<unsigned char*>(raw.data()), raw.size(), lines[1].data(),
                    lines[1].size(), nullptr, &length, nullptr, sodium_base64_VARIANT_ORIGINAL);
  raw.resize(length);
  raw[20] = static_cast<char>(raw[20] ^ 0x01);
  lines[1] = base64(raw);
  return join_lines(lines);
}

// Appends text to the trusted comment line. That leaves the data signature intact but breaks the
// global signature that covers the comment.
std::string alter_trusted_comment(const std::string& signature_file) {
  std::vector<std::string> lines = lines_of(signature_file);
  lines[2] += " version:9.9.9";
  return join_lines(lines);
}

// Keys and the signed archive are made once per suite in a shared temporary directory and freed in
// reverse order. Each test signs afresh from them.
class MinisignVerify : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    key_ = new testing::MinisignKey(testing::make_minisign_key(dir_->path(), "release"));
    other_key_ = new testing::MinisignKey(testing::make_minisign_key(dir_->path(), "other"));
    testing::write_file(dir_->file("archive.bin"), kData);
  }
  static void TearDownTestSuite() {
    delete other_key_;
    delete key_;
    delete dir_;
  }
  // legacy selects the older algorithm; otherwise the prehashed one is used.
  static std::string sign(const testing::MinisignKey& key, bool legacy) {
    return testing::minisign_sign(key, dir_->file("archive.bin"), legacy);
  }

  static constexpr const char* kData = "new zelnar-pro executable bytes";
  static testing::TempDir* dir_;
  static testing::MinisignKey* key_;
  static testing::MinisignKey* other_key_;
};

testing::TempDir* MinisignVerify::dir_ = nullptr;
testing::MinisignKey* MinisignVerify::key_ = nullptr;
testing::MinisignKey* MinisignVerify::other_key_ = nullptr;

TEST_F(MinisignVerify, AcceptsBothAlgorithmsPlainOrBase64Encoded) {
  MinisignPublicKey key = read_public_key(key_->setting());
  // Each signature must also verify when the whole signature file is Base64 encoded.
  for (bool legacy : {false, true}) {
    const std::string signature = sign(*key_, legacy);
    ASSERT_EQ(lines_of(signature)[1].substr(0, 2), legacy ? "RW" : "RU");  // "Ed" / "ED"
    EXPECT_NO_THROW(verify_minisign(key, signature, kData)) << "legacy " << legacy;
    EXPECT_NO_THROW(verify_minisign(key, base64(signature), kData)) << "legacy " << legacy;
  }
}

// Every case must throw UpdateError whose text contains the reason. The truncated case's empty
// reason matches any text, so only the throw is checked there.
TEST_F(MinisignVerify, RejectsEverythingThatIsOff) {
  MinisignPublicKey key = read_public_key(key_->setting());
  struct Case {
    const char* name;
    bool legacy;
    std::function<std::string(const std::string&)> signature;
    std::string data;
    const char* reason;
  };
  auto same = [](const std::string& s) { return s; };
  const std::string other_prehashed = sign(*other_key_, false);
  const std::string other_legacy = sign(*other_key_, true);
  // Signatures from the other key fail on key id. A flipped signature bit, data with one extra
  // byte or an altered trusted comment each fail, in both algorithms.
  const std::vector<Case> cases = {
      {"other key", false, [&](const std::string&) { return other_prehashed; }, kData, "key id"},
      {"other key legacy", true, [&](const std::string&) { return other_legacy; }, kData, "key id"},
      {"corrupted", false, corrupt_signature, kData, "does not verify"},
      {"corrupted legacy", true, corrupt_signature, kData, "does not verify"},
      {"altered data", false, same, std::string(kData) + "!", "signature does not verify"},
      {"altered data legacy", true, same, std::string(kData) + "!", "signature does not verify"},
      {"altered trusted comment", false, alter_trusted_comment, kData, "trusted comment"},
      {"altered trusted comment legacy", true, alter_trusted_comment, kData, "trusted comment"},
      {"base64 of altered comment", false,
       [](const std::string& s) { return base64(alter_trusted_comment(s)); }, kData,
       "trusted comment"},
      {"truncated", false, [](const std::string& s) { return s.substr(0, s.size() / 2); }, kData,
       ""},
      {"not a signature", false, [](const std::string&) { return std::string("hello"); }, kData,
       "neither"},
      {"empty", false, [](const std::string&) { return std::string(); }, kData, "neither"},
  };
  for (const Case& c : cases) {
    const std::string signature = c.signature(sign(*key_, c.legacy));
    try {
      verify_minisign(key, signature, c.data);
      // Reached only when verify_minisign returns normally.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const UpdateError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

// A key must be the whole public key file, Base64 encoded. The bare key line, its Base64, plain
// garbage and a file whose key line is too short are all refused.
TEST_F(MinisignVerify, PublicKeySettingMustBeAMinisignKeyFile) {
  const std::string key_file = testing::read_file(key_->public_key_file);
  const std::string key_line = lines_of(key_file)[1];
  // The documented form, the whole key file in base64, is read. Its length is not fixed:
  // minisign writes the key id in the comment line without leading zeros.
  EXPECT_NO_THROW(read_public_key(key_->setting()));
  EXPECT_EQ(key_line.size(), 56u);  // the signature algorithm, key id and Ed25519 key
  for (const std::string& setting :
       {std::string("not base64 !"), base64("hello"), key_line, base64(key_line),
        base64("untrusted comment: x\n" + base64("Ed12345678"))}) {
    EXPECT_THROW(read_public_key(setting), UpdateError) << setting;
  }
}

}  // namespace
}  // namespace zelnar::update
